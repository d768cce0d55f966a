#!/usr/bin/python3
# Reference values for linking many forms onto one base, computed apart from vordex: writes generated
# networks of forms under tests/chain/data/ and, read back from those files, every link's constants, the
# constants composed along every path, and Haberman's simultaneous linking, plain and robust.
# Run from the repository root: /usr/bin/python3 tools/chain_reference.py (numpy, scipy).
#
# Conventions
# - A form's constants (A_f, K_f) put it on the base scale: theta_base = A_f theta_f + K_f; the base has
#   (1, 0). A link (A, K) of a plan row carries its FROM form onto its TO form (tools/mixed_reference.py
#   computes it with every method: MM, MS, HB, SL, HB and SL symmetric, 41 uniform points on [-4, 4]).
# - Composition: a link used forward is (A, K); (A2, K2) after (A1, K1) is (A2 A1, A2 K1 + K2). A path
#   is the list of links from the form to the base, composed in that order. A link used backward
#   (against its plan row, from its TO form onto its FROM form): `estimate` (the default) links an HB
#   or SL row again with its files swapped (the anchor pairs' TO items as FROM; reverse_links.csv)
#   and takes those constants; MM and MS are inverted, (1/A, -K/A), which is the moment link the
#   other way round. `invert` inverts every method's link.
# - Paths: every simple path from the form to the base (no form visited twice; two rows joining the
#   same forms are two paths). They are enumerated depth first, at each form trying the plan's rows in
#   order, so they come in the lexicographic order of their row numbers. `shortest`: the fewest links,
#   the first so enumerated among equals. `average`: A = the equal-weight arithmetic mean of the
#   paths' composed A, K = the equal-weight mean of their composed K (each path's line once, whatever
#   its length; not the composition of averaged links). `bisector` (Holland and Strawderman): weights
#   w_j = (1 + A_j^2)^(-1/2), A = sum w_j A_j / sum w_j, K = sum w_j K_j / sum w_j.
#   Spread: max - min of the paths' A, and of their K.
# - Haberman's simultaneous linking. Items: the connected components of the (form, item) nodes joined
#   by every link's anchor pairs; a component with one node is no common item and takes no part. Models
#   with a free slope (2pl, 3pl, graded, gpcm) give a slope observation, every 1-3pl b, graded threshold
#   and gpcm or pcm step a location observation; nominal and mcm items take no part. Slope values are
#   D*a (the logistic metric).
#   Our definition theta_base = A_f theta_f + K_f carries slopes as a/A_f, so a_jf = A_f alpha_j and
#       log a_jf = log alpha_j + log A_f + e
#   (written "- log A_f" where A_f is taken the other way round; with our A_f it is "+"), and
#       A_f b_jf + K_f = beta_j + e.
#   Step 1, unit j = a common item, y_jf = log(D a_jf), weights w_jf (1 for least squares, 0 where
#   form f does not hold j); unknowns u_j = log alpha_j, v_f = log A_f, v_base = 0;
#   minimise S1 = sum w_jf (y_jf - u_j - v_f)^2. Normal equations:
#       u_j = sum_f w_jf (y_jf - v_f) / W_j,                W_j = sum_f w_jf,
#       sum_{g != base} M_fg v_g = r_f  (f != base),
#       M_fg = delta_fg W_f - sum_j w_jf w_jg / W_j,         W_f = sum_j w_jf,
#       r_f  = sum_j w_jf (y_jf - ybar_j),                   ybar_j = sum_g w_jg y_jg / W_j,
#   and A_f = exp(v_f).
#   Step 2, unit j = (common item, location index), z_jf = A_f b_jf with step 1's A_f; unknowns
#   beta_j and K_f, K_base = 0; minimise S2 = sum w_jf (A_f b_jf + K_f - beta_j)^2. Normal equations:
#       beta_j = sum_f w_jf (z_jf + K_f) / W_j,
#       sum_{g != base} M_fg K_g = -r'_f,  r'_f = sum_j w_jf (z_jf - zbar_j),
#   M, W_j, W_f as in step 1 but over the step's own units and weights.
#   Residuals: step 1 y_jf - u_j - v_f (log scale), step 2 A_f b_jf + K_f - beta_j (base scale).
# - Robust variant: each step by iteratively reweighted least squares with Huber weights. Start from
#   the least-squares fit; then repeat: residuals e of the current fit, scale s = median_k |e_k -
#   median(e)| / 0.6745 over the step's observations, weights w = 1 where |e/s| <= 1.345, else
#   1.345 / |e/s|, and the weighted fit. Stop when no form constant (v_f in step 1, K_f in step 2)
#   moved by more than 1e-12, or when s = 0 (the fit so far stands: on the first pass the least-squares
#   fit, weights 1), at most 500 passes. Step 2 uses step 1's
#   robust A_f. The weights reported are those of the last fit.
# - The choice of base changes neither fit: with base g every A_f and K_f is the base-f solution
#   carried by form g's constants (the script checks it).
#
# Files written per network (tests/chain/data/triangle, tests/chain/data/six-forms, tests/chain/data/bridge):
# - FORM.csv: the forms' item files (the mixed layout of tools/irt_models.py).
# - plan.csv: from,to,from_file,to_file,anchors,to_anchors. Empty anchor cells: the items whose names
#   both files hold; filled: positions (data rows from 1), paired in order.
# - pairs.csv: row,from,to,from_item,to_item,from_position,to_position: every link's anchor pairs.
# - truth.csv: form,true_A,true_K: the constants onto the default base the forms were generated by
#   (before noise; some items of the six forms were moved on purpose: drift.csv, form,item,what).
# - links.csv: row,from,to,method,symmetric,A,K,criterion,anchors_used (row numbers from 1).
# - reverse_links.csv: the same for every HB and SL row estimated with its files swapped (from and to
#   as estimated: the row's TO form onto its FROM form).
# - paths.csv: backward,base,form,method,symmetric,path,rows,links,A,K,shortest: every path (forms
#   joined by '>', its plan rows with + forward and - backward, e.g. "3+;1-"), under either backward
#   convention (estimate, invert).
# - forms.csv: backward,base,form,method,symmetric,paths,shortest_A,shortest_K,shortest_path,average_A,
#   average_K,bisector_A,bisector_K,spread_A,spread_K.
# - haberman.csv: base,method,form,A,K,passes_slope,passes_location,scale_slope,scale_location (method
#   haberman or haberman-robust; passes are 0 for least squares; scale: the robust scale s of the
#   step's residuals of the final fit, median |e - median e| / 0.6745).
# - haberman_residuals.csv: base,method,step,form,item,unit,parameter,observed,fitted,residual,weight,z:
#   step slope (observed log(D a)) or location (observed b of that form; fitted and residual on the
#   base scale), unit the component's first node "FORM:ITEM" (least form name, then least position),
#   parameter a (observed log(D a)), b (1-3pl) or b1..bm (graded thresholds, gpcm and pcm steps);
#   z = residual / its step's scale (0 where the scale is 0).
# - haberman_se.csv: base,method,se,samples,seed,form,se_A,se_K,replicates,failed: the standard errors
#   of each fit (the section "Standard errors of the simultaneous fits" below), se bootstrap (samples
#   and seed of the run) or jackknife; empty where there is none; replicates: the usable refits,
#   failed: those that gave no fit.
# Numbers with 17 significant digits.
import csv
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import irt_models as im  # noqa: E402
from bootstrap_reference import SplitMix64  # noqa: E402
import mixed_reference as mr  # noqa: E402

OUT = os.path.join('tests', 'chain', 'data')
G = lambda x: f'{x:.17g}'
HUBER = 1.345
MAD_NORMAL = 0.6745
ROBUST_TOL = 1e-12
ROBUST_PASSES = 500
SE_SAMPLES, SE_SEED = 50, 11  # the bootstrap of the simultaneous fits' standard errors


# ---------------------------------------------------------------------------------------------------
# Composition along paths.

def compose(first, then):
    """`then` after `first`."""
    (A1, K1), (A2, K2) = first, then
    return A2 * A1, A2 * K1 + K2


def backward(c):
    A, K = c
    return 1 / A, -K / A


def paths(plan, start, base):
    """Every simple path from start to base: lists of (row index, forward)."""
    out = []

    def walk(form, seen, steps):
        if form == base:
            out.append(list(steps))
            return
        for i, row in enumerate(plan):
            for fwd, here, there in ((True, row['from'], row['to']), (False, row['to'], row['from'])):
                if here == form and there not in seen:
                    walk(there, seen | {there}, steps + [(i, fwd)])
    walk(start, {start}, [])
    return out


def along(path, consts, reverse=None):
    """reverse: each row's constants estimated with its files swapped (None: inverted)."""
    c = (1.0, 0.0)
    for i, fwd in path:
        c = compose(c, consts[i] if fwd else backward(consts[i]) if reverse is None else reverse[i])
    return c


def bisector(lines):
    w = np.array([1 / np.sqrt(1 + A * A) for A, _ in lines])
    return (float(np.sum(w * np.array([A for A, _ in lines])) / np.sum(w)),
            float(np.sum(w * np.array([K for _, K in lines])) / np.sum(w)))


# ---------------------------------------------------------------------------------------------------
# Haberman's simultaneous linking.

def components(plan, pairs, counts=None):
    """Union-find over (form, position) nodes joined by the pairs the counts keep (every pair without
    counts); returns the lists of nodes with two or more members and, by node, how many times it counts:
    the largest count of the kept pairs it takes part in."""
    parent, times = {}, {}

    def find(x):
        parent.setdefault(x, x)
        while parent[x] != x:
            parent[x] = parent[parent[x]]
            x = parent[x]
        return x
    for i, row in enumerate(plan):
        for k, (p, q) in enumerate(pairs[i]):
            c = 1 if counts is None else counts[i][k]
            if c == 0:
                continue
            for node in ((row['from'], p), (row['to'], q)):
                times[node] = max(times.get(node, 0), c)
            a, b = find((row['from'], p)), find((row['to'], q))
            if a != b:
                parent[max(a, b)] = min(a, b)
    groups = {}
    for node in list(parent):
        groups.setdefault(find(node), []).append(node)
    return [sorted(g, key=lambda n: (n[0], n[1])) for g in groups.values() if len(g) > 1], times


class NoFit(Exception):
    """A fit that cannot be made: a form no common item joins to the base, or no slope to fit."""


def joined(obs, forms, base):
    """Every form joined to the base through the units the observations share."""
    parent = {('f', f): ('f', f) for f in forms}

    def find(x):
        parent.setdefault(x, x)
        while parent[x] != x:
            x = parent[x]
        return x
    for j, f, _ in obs:
        a, b = find(('f', f)), find(('u', j))
        if a != b:
            parent[a] = b
    loose = [f for f in forms if find(('f', f)) != find(('f', base))]
    if loose:
        raise NoFit('no chain of common items joins ' + ', '.join(loose) + ' to the base ' + base)


def wls(obs, forms, base, w):
    """obs: (unit, form, y). Fit y = u_unit + v_form, v_base = 0, weights w, by the design matrix;
    checked against the reduced normal equations. Returns (v by form, u by unit)."""
    units = sorted({o[0] for o in obs})
    free = [f for f in forms if f != base]
    col = {('v', f): i for i, f in enumerate(free)}
    col.update({('u', j): len(free) + i for i, j in enumerate(units)})
    X = np.zeros((len(obs), len(col)))
    y = np.array([o[2] for o in obs])
    for r, (j, f, _) in enumerate(obs):
        X[r, col[('u', j)]] = 1
        if f != base:
            X[r, col[('v', f)]] = 1
    sw = np.sqrt(w)
    sol, *_ = np.linalg.lstsq(X * sw[:, None], y * sw, rcond=None)
    v = {f: sol[col[('v', f)]] for f in free}
    v[base] = 0.0
    u = {j: sol[col[('u', j)]] for j in units}
    # the reduced normal equations of the header
    Wj = {j: 0.0 for j in units}
    Sy = {j: 0.0 for j in units}
    for (j, f, yy), ww in zip(obs, w):
        Wj[j] += ww
        Sy[j] += ww * yy
    M = np.zeros((len(free), len(free)))
    r = np.zeros(len(free))
    by_unit = {}
    for (j, f, yy), ww in zip(obs, w):
        by_unit.setdefault(j, []).append((f, ww, yy))
    for j, members in by_unit.items():
        for f, wf, yf in members:
            if f == base:
                continue
            fi = free.index(f)
            M[fi, fi] += wf
            r[fi] += wf * (yf - Sy[j] / Wj[j])
            for g, wg, _ in members:
                if g != base:
                    M[fi, free.index(g)] -= wf * wg / Wj[j]
    vv = np.linalg.solve(M, r)
    assert np.max(np.abs(vv - sol[:len(free)])) < 1e-10, 'normal equations disagree with the design'
    return v, u


def mad_scale(e, times):
    """The robust scale of residuals each counted `times` times: the median absolute deviation of the
    list they make repeated, over that of a standard normal."""
    rep = np.repeat(e, times)
    return np.median(np.abs(rep - np.median(rep))) / MAD_NORMAL


def huber_fit(obs, forms, base, robust, times=None):
    """The (robust) fit of one step; `times`: how many times each observation counts (1 each without).
    Returns v, u, the Huber weights, the passes and the final residuals' robust scale."""
    times = np.ones(len(obs), dtype=int) if times is None else np.asarray(times, dtype=int)
    joined(obs, forms, base)
    w = np.ones(len(obs))
    v, u = wls(obs, forms, base, times * w)
    passes = 0
    resid = lambda v, u: np.array([y - u[j] - v[f] for j, f, y in obs])
    while robust and passes < ROBUST_PASSES:
        e = resid(v, u)
        s = mad_scale(e, times)
        if s == 0:  # the fit so far stands: least squares (weights 1) when it is the first
            break
        z = np.abs(e / s)
        w = np.where(z <= HUBER, 1.0, HUBER / np.maximum(z, 1e-300))
        nv, nu = wls(obs, forms, base, times * w)
        passes += 1
        moved = max(abs(nv[f] - v[f]) for f in forms)
        v, u = nv, nu
        if moved <= ROBUST_TOL:
            break
    return v, u, w, passes, mad_scale(resid(v, u), times)


def haberman(forms, items, plan, pairs, base, robust, counts=None):
    """The fit on the pairs the counts keep (None: every pair once). Returns A, K, the passes of both
    steps, the residual rows and the steps' robust scales; NoFit where no fit can be made."""
    comps, times = components(plan, pairs, counts)
    label = {}
    for c in comps:
        f, p = c[0]
        label[tuple(c)] = f'{f}:{items[f][p - 1]["name"]}'
    slope_obs, slope_meta, slope_times = [], [], []
    for c in comps:
        for f, p in c:
            it = items[f][p - 1]
            for val in im.slope_values(it):
                slope_obs.append((label[tuple(c)], f, np.log(val)))
                slope_meta.append((f, it['name'], label[tuple(c)], 'a', np.log(val)))
                slope_times.append(times[(f, p)])
    if not slope_obs:
        raise NoFit('the forms share no common item with a slope to fit')
    v, u, w1, n1, s1 = huber_fit(slope_obs, forms, base, robust, slope_times)
    A = {f: np.exp(v[f]) for f in forms}
    loc_obs, loc_meta, loc_times = [], [], []
    for c in comps:
        for f, p in c:
            it = items[f][p - 1]
            vals = im.location_values(it)
            for k, b in enumerate(vals):
                par = 'b' if it['model'] in im.DICHOTOMOUS else f'b{k + 1}'
                loc_obs.append(((label[tuple(c)], k), f, A[f] * b))
                loc_meta.append((f, it['name'], label[tuple(c)], par, b))
                loc_times.append(times[(f, p)])
    nk, beta, w2, n2, s2 = huber_fit(loc_obs, forms, base, robust, loc_times)
    K = {f: 0.0 - nk[f] for f in forms}  # +0 for the base
    resid = []
    for (j, f, y), meta, ww in zip(slope_obs, slope_meta, w1):
        fit = u[j] + v[f]
        e = y - fit
        resid.append(('slope',) + meta[:4] + (meta[4], fit, e, ww, e / s1 if s1 > 0 else 0.0))
    for (j, f, z), meta, ww in zip(loc_obs, loc_meta, w2):
        e = z + K[f] - beta[j]
        resid.append(('location',) + meta[:4] + (meta[4], beta[j], e, ww, e / s2 if s2 > 0 else 0.0))
    return A, K, n1, n2, resid, s1, s2


# ---------------------------------------------------------------------------------------------------
# Standard errors of the simultaneous fits: the fit made again on bootstrap samples of every link's
# anchor pairs, or without each anchor pair of each link in turn.
#
# - Samples: splitmix64 (state += 0x9E3779B97F4A7C15, then the two xor-shift-multiply rounds), a
#   uniform pick below n by rejection of the top 2^64 mod n values. Plan row i (from 1) seeds its
#   samples with the i-th output of splitmix64 seeded by the run's seed S; sample r of a row seeded s
#   takes n picks from a generator seeded by (first output of splitmix64(s)) xor (first output of
#   splitmix64(r)). Replicate r takes every row's sample r.
# - A refit keeps the pairs drawn (or all but the one left out); the common items are the groups the
#   kept pairs join, and each (form, item) observation counts as many times as the most often drawn
#   kept pair that holds it: its least-squares weight is multiplied by that number, and the robust
#   scale is the median absolute deviation of the residuals repeated that many times.
# - A refit fails where a form is no longer joined to the base (in either step), no common item with
#   a slope is left, or the robust fit does not settle in 500 passes. Bootstrap: SE = the standard
#   deviation (divisor R - 1) of the R usable refits' A and K, none with fewer than two. Jackknife:
#   SE^2 = sum over links l of (n_l - 1)/n_l sum_i (c_(l,i) - mean_l)^2, none if any refit failed.
#   The base: 0.

def row_seeds(seed, rows):
    mix = SplitMix64(seed)
    return [mix.next() for _ in range(rows)]


def sample(seed, replicate, n):
    gen = SplitMix64(SplitMix64(seed).next() ^ SplitMix64(replicate).next())
    return [gen.below(n) for _ in range(n)]


def refit(forms, items, plan, pairs, base, robust, counts):
    """A refit's constants by form, or None where it fails."""
    try:
        A, K, n1, n2, *_ = haberman(forms, items, plan, pairs, base, robust, counts)
    except NoFit:
        return None
    if n1 >= ROBUST_PASSES or n2 >= ROBUST_PASSES:
        return None
    if not all(np.isfinite(A[f]) and np.isfinite(K[f]) for f in forms):
        return None
    return {f: (A[f], K[f]) for f in forms}


def standard_errors(forms, items, plan, pairs, base, robust, kind, samples, seed):
    """{form: (se_A or None, se_K or None)}, the usable refits and the failed ones."""
    if kind == 'bootstrap':
        seeds = row_seeds(seed, len(plan))
        fits = []
        for r in range(samples):
            counts = []
            for i in range(len(plan)):
                c = [0] * len(pairs[i])
                for k in sample(seeds[i], r, len(pairs[i])):
                    c[k] += 1
                counts.append(c)
            fits.append(refit(forms, items, plan, pairs, base, robust, counts))
        usable = [x for x in fits if x is not None]
        se = {}
        for f in forms:
            if len(usable) < 2:
                se[f] = (None, None)
            else:
                se[f] = tuple(float(np.std([x[f][t] for x in usable], ddof=1)) for t in (0, 1))
        return se, len(usable), len(fits) - len(usable)
    groups = []
    for i in range(len(plan)):
        group = []
        for k in range(len(pairs[i])):
            counts = [[1] * len(pp) for pp in pairs]
            counts[i][k] = 0
            group.append(refit(forms, items, plan, pairs, base, robust, counts))
        groups.append(group)
    failed = sum(x is None for g in groups for x in g)
    se = {}
    for f in forms:
        if failed:
            se[f] = (None, None)
            continue
        var = [0.0, 0.0]
        for g in groups:
            n = len(g)
            for t in (0, 1):
                vals = np.array([x[f][t] for x in g])
                var[t] += (n - 1) / n * np.sum((vals - vals.mean()) ** 2)
        se[f] = (float(np.sqrt(var[0])), float(np.sqrt(var[1])))
    return se, sum(len(g) for g in groups) - failed, failed


# ---------------------------------------------------------------------------------------------------
# Generated networks.

def carried(rng, bank_item, A, K, sd):
    """The base-scale item as form (A, K) would estimate it: carried by (1/A, -K/A), plus noise."""
    return mr.rounded(mr.noisy(rng, bank_item, 1 / A, -K / A, sd))


def triangle():
    rng = np.random.default_rng(2201)
    truth = {'Z': (1.0, 0.0), 'Y': (1.1, 0.4), 'X': (0.9, -0.3)}
    groups = {'XYZ': 4, 'XY': 10, 'YZ': 10, 'XZ': 10, 'X': 8, 'Y': 8, 'Z': 8}
    forms = {f: [] for f in truth}
    n = 0
    for g, count in groups.items():
        for _ in range(count):
            n += 1
            gpcm = rng.uniform() < 0.25
            it = mr.gen_item(rng, 'gpcm' if gpcm else '3pl', int(rng.integers(3, 6)), f'B{n:02d}')
            for f in g:
                forms[f].append(carried(rng, it, *truth[f], 0.05))
    for f in forms:
        forms[f] = [forms[f][i] for i in rng.permutation(len(forms[f]))]
    plan = [{'from': 'Y', 'to': 'Z', 'positions': True}, {'from': 'X', 'to': 'Y', 'positions': False},
            {'from': 'X', 'to': 'Z', 'positions': False}]
    return forms, truth, plan, [], ['Z', 'X']


def six_forms():
    """Grades 3 to 8 of a vertical scale: the last items of each grade's form are the first of the next
    grade's (as the published grade 3 and 4 forms are), 3pl items on the normal metric and gpcm items."""
    rng = np.random.default_rng(2202)
    names = ['G3', 'G4', 'G5', 'G6', 'G7', 'G8']
    truth = dict(zip(names, [(1.0, 0.0), (1.05, 0.45), (1.08, 0.85), (1.12, 1.2), (1.15, 1.5), (1.2, 1.75)]))
    sizes = [44, 52, 60, 48, 66, 56]
    overlap = [13, 14, 15, 12, 16]
    blocks = []  # per form: (shared with previous, own, shared with next) bank items
    n = 0

    def bank(form, shift, count):
        nonlocal n
        out = []
        for k in range(count):
            n += 1
            gpcm = (k % 5 == 2) or rng.uniform() < 0.1
            it = mr.gen_item(rng, 'gpcm' if gpcm else '3pl', int(rng.integers(3, 6)), f'I{n:03d}',
                             D=1.0 if gpcm else 1.702)
            if it['model'] == '3pl':
                it['b'] = it['b'] + shift
            else:
                it['b'] = it['b'] + shift
            out.append(im.transform(it, *truth[form]))  # onto the base scale
        return out
    shared = [bank(names[g], 0.6, overlap[g]) for g in range(5)]
    forms, drift = {}, []
    for g, f in enumerate(names):
        before = shared[g - 1] if g > 0 else []
        after = shared[g] if g < 5 else []
        own = bank(f, 0.0, sizes[g] - len(before) - len(after))
        forms[f] = [carried(rng, it, *truth[f], 0.03) for it in before + own + after]
    # drift: one common item moved in a later form
    for f, pos, what in (('G6', 2, 'b + 0.6'), ('G8', 4, 'a * 1.4')):
        it = forms[f][pos]
        if what.startswith('b'):
            it['b'] = it['b'] + 0.6
        else:
            it['a'] = round(it['a'] * 1.4, 5)
        drift.append((f, it['name'], what))
    plan = [{'from': names[g + 1], 'to': names[g], 'positions': False} for g in range(5)]
    return forms, truth, plan, drift, ['G3', 'G5', 'G8']


def bridge():
    """Three forms in a line, R -> Q -> P: Q and P share twelve 3pl items, R and Q three, of which two
    are 1pl (no free slope). A refit whose pairs of the second link keep no 3pl item leaves R without a
    common slope, so it fails: a bootstrap sample that draws the two 1pl pairs alone, the leave-one-out
    fit without the 3pl pair."""
    rng = np.random.default_rng(2204)
    truth = {'P': (1.0, 0.0), 'Q': (1.1, 0.3), 'R': (0.95, -0.2)}
    groups = [('PQ', '3pl', 12), ('QR', '3pl', 1), ('QR', '1pl', 2), ('P', '3pl', 6), ('Q', '3pl', 6), ('R', '3pl', 6)]
    forms = {f: [] for f in truth}
    n = 0
    for g, model, count in groups:
        for _ in range(count):
            n += 1
            it = mr.gen_item(rng, model, 2, f'C{n:02d}')
            for f in g:
                forms[f].append(carried(rng, it, *truth[f], 0.05))
    for f in forms:
        forms[f] = [forms[f][i] for i in rng.permutation(len(forms[f]))]
    plan = [{'from': 'Q', 'to': 'P', 'positions': False}, {'from': 'R', 'to': 'Q', 'positions': False}]
    return forms, truth, plan, [], ['P']


def write_csv(path, header, rows):
    with open(path, 'w', newline='') as f:
        w = csv.writer(f, lineterminator='\n')
        w.writerow(header)
        w.writerows(rows)


def build(name, network):
    forms, truth, plan, drift, bases = network
    folder = os.path.join(OUT, name)
    os.makedirs(folder, exist_ok=True)
    files = {f: f'{f.lower()}.csv' for f in forms}
    for f, its in forms.items():
        im.write_items(os.path.join(folder, files[f]), its)
    items = {f: im.read_items(os.path.join(folder, files[f])) for f in forms}
    # the anchor pairs of each link
    pairs, prow = [], []
    for i, row in enumerate(plan):
        F, T = items[row['from']], items[row['to']]
        where = {it['name']: k + 1 for k, it in enumerate(T)}
        pp = [(k + 1, where[it['name']]) for k, it in enumerate(F) if it['name'] in where]
        pairs.append(pp)
        row['anchors'] = ','.join(str(p) for p, _ in pp) if row['positions'] else ''
        row['to_anchors'] = ','.join(str(q) for _, q in pp) if row['positions'] else ''
        prow += [(i + 1, row['from'], row['to'], F[p - 1]['name'], T[q - 1]['name'], p, q) for p, q in pp]
    write_csv(os.path.join(folder, 'plan.csv'), ['from', 'to', 'from_file', 'to_file', 'anchors', 'to_anchors'],
              [(r['from'], r['to'], files[r['from']], files[r['to']], r['anchors'], r['to_anchors']) for r in plan])
    write_csv(os.path.join(folder, 'pairs.csv'),
              ['row', 'from', 'to', 'from_item', 'to_item', 'from_position', 'to_position'], prow)
    write_csv(os.path.join(folder, 'truth.csv'), ['form', 'true_A', 'true_K'],
              [(f, repr(a), repr(k)) for f, (a, k) in truth.items()])
    if drift:
        write_csv(os.path.join(folder, 'drift.csv'), ['form', 'item', 'what'], drift)
    references(folder, name, list(forms), items, plan, pairs, bases)


def references(folder, name, forms, items, plan, pairs, bases):
    """Every reference file of a network in `folder`: its links by every method (links.csv), every
    form's paths onto every base (paths.csv, forms.csv), both simultaneous fits (haberman.csv,
    haberman_residuals.csv) and their standard errors (haberman_se.csv). forms: the form names;
    items: each form's items as read; plan: rows with 'from' and 'to'; pairs: each row's (FROM
    position, TO position) anchor pairs."""
    # every link with every method
    consts, lrow = {}, []
    gr = mr.grid()
    for i, row in enumerate(plan):
        ap = [(items[row['from']][p - 1], items[row['to']][q - 1]) for p, q in pairs[i]]
        for method, sym, A, K, crit, used, out, g in mr.link_all(ap, gr):
            consts.setdefault((method, sym), {})[i] = (A, K)
            lrow.append((i + 1, row['from'], row['to'], method, str(sym).lower(), G(A), G(K),
                         '' if crit is None else G(crit), used))
            print(f'{name} row {i + 1} {method} {sym!s:5} A {A:.12f} K {K:.12f} |g| {g}')
    write_csv(os.path.join(folder, 'links.csv'),
              ['row', 'from', 'to', 'method', 'symmetric', 'A', 'K', 'criterion', 'anchors_used'], lrow)
    # every HB and SL link the other way round: the files swapped
    rconsts, rrow = {}, []
    for i, row in enumerate(plan):
        ap = [(items[row['to']][q - 1], items[row['from']][p - 1]) for p, q in pairs[i]]
        for method, sym, A, K, crit, used, out, g in mr.link_all(ap, gr):
            if method in ('MM', 'MS'):
                continue
            rconsts.setdefault((method, sym), {})[i] = (A, K)
            rrow.append((i + 1, row['to'], row['from'], method, str(sym).lower(), G(A), G(K),
                         '' if crit is None else G(crit), used))
            print(f'{name} row {i + 1} swapped {method} {sym!s:5} A {A:.12f} K {K:.12f} |g| {g}')
    write_csv(os.path.join(folder, 'reverse_links.csv'),
              ['row', 'from', 'to', 'method', 'symmetric', 'A', 'K', 'criterion', 'anchors_used'], rrow)
    # paths
    path_rows, form_rows = [], []
    for rule in ('estimate', 'invert'):
        for base in bases:
            for f in forms:
                ps = paths(plan, f, base) if f != base else [[]]
                lens = [len(p) for p in ps]
                best = lens.index(min(lens))
                for (method, sym), c in consts.items():
                    rev = rconsts.get((method, sym)) if rule == 'estimate' else None
                    vals = [along(p, c, rev) for p in ps]
                    for k, (p, (A, K)) in enumerate(zip(ps, vals)):
                        seq = [f] + [plan[i]['to'] if fwd else plan[i]['from'] for i, fwd in p]
                        path_rows.append((rule, base, f, method, str(sym).lower(), '>'.join(seq),
                                          ';'.join(f'{i + 1}{"+" if fwd else "-"}' for i, fwd in p), len(p),
                                          G(A), G(K), str(k == best).lower()))
                    As, Ks = np.array([v[0] for v in vals]), np.array([v[1] for v in vals])
                    bA, bK = bisector(vals)
                    seq = [f] + [plan[i]['to'] if fwd else plan[i]['from'] for i, fwd in ps[best]]
                    form_rows.append((rule, base, f, method, str(sym).lower(), len(ps), G(As[best]), G(Ks[best]),
                                      '>'.join(seq), G(As.mean()), G(Ks.mean()), G(bA), G(bK),
                                      G(As.max() - As.min()), G(Ks.max() - Ks.min())))
    write_csv(os.path.join(folder, 'paths.csv'),
              ['backward', 'base', 'form', 'method', 'symmetric', 'path', 'rows', 'links', 'A', 'K', 'shortest'],
              path_rows)
    write_csv(os.path.join(folder, 'forms.csv'),
              ['backward', 'base', 'form', 'method', 'symmetric', 'paths', 'shortest_A', 'shortest_K',
               'shortest_path', 'average_A', 'average_K', 'bisector_A', 'bisector_K', 'spread_A', 'spread_K'],
              form_rows)
    # Haberman
    hrow, rrow, fits = [], [], {}
    for base in bases:
        for robust in (False, True):
            mname = 'haberman-robust' if robust else 'haberman'
            A, K, n1, n2, resid, s1, s2 = haberman(list(forms), items, plan, pairs, base, robust)
            fits[(base, robust)] = (A, K)
            for f in forms:
                hrow.append((base, mname, f, G(A[f]), G(K[f]), n1, n2, G(s1), G(s2)))
                print(f'{name} {mname} base {base} {f} A {A[f]:.12f} K {K[f]:.12f} passes {n1} {n2}')
            for r in resid:
                rrow.append((base, mname) + r[:5] + tuple(G(x) for x in r[5:]))
    for robust in (False, True):  # another base: the same fit, carried
        A0, K0 = fits[(bases[0], robust)]
        for base in bases[1:]:
            A, K = fits[(base, robust)]
            for f in forms:
                cA, cK = compose((A0[f], K0[f]), backward((A0[base], K0[base])))
                assert abs(cA - A[f]) < 1e-9 and abs(cK - K[f]) < 1e-9, (base, f, robust)
    write_csv(os.path.join(folder, 'haberman.csv'),
              ['base', 'method', 'form', 'A', 'K', 'passes_slope', 'passes_location', 'scale_slope',
               'scale_location'], hrow)
    write_csv(os.path.join(folder, 'haberman_residuals.csv'),
              ['base', 'method', 'step', 'form', 'item', 'unit', 'parameter', 'observed', 'fitted', 'residual',
               'weight', 'z'], rrow)
    # the simultaneous fits' standard errors
    serow = []
    for base in bases:
        for robust in (False, True):
            mname = 'haberman-robust' if robust else 'haberman'
            for kind in ('bootstrap', 'jackknife'):
                samples, seed = (SE_SAMPLES, SE_SEED) if kind == 'bootstrap' else ('', '')
                se, usable, failed = standard_errors(list(forms), items, plan, pairs, base, robust, kind,
                                                     SE_SAMPLES, SE_SEED)
                for f in forms:
                    sa, sk = (0.0, 0.0) if f == base else se[f]
                    serow.append((base, mname, kind, samples, seed, f, '' if sa is None else G(sa),
                                  '' if sk is None else G(sk), usable, failed))
                print(f'{name} {mname} base {base} {kind}: {usable} refits, {failed} failed')
    write_csv(os.path.join(folder, 'haberman_se.csv'),
              ['base', 'method', 'se', 'samples', 'seed', 'form', 'se_A', 'se_K', 'replicates', 'failed'], serow)


def _self_test():
    # composition: forward then back is the identity; a path and its reverse are inverse
    c1, c2 = (1.3, -0.4), (0.8, 0.25)
    A, K = compose(compose(c1, c2), backward(compose(c1, c2)))
    assert abs(A - 1) < 1e-15 and abs(K) < 1e-15
    t = 0.7  # (A2,K2) after (A1,K1) maps t as A2 (A1 t + K1) + K2
    A, K = compose(c1, c2)
    assert abs(A * t + K - (c2[0] * (c1[0] * t + c1[1]) + c2[1])) < 1e-15


if __name__ == '__main__':
    _self_test()
    build('triangle', triangle())
    build('six-forms', six_forms())
    build('bridge', bridge())
