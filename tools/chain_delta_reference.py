#!/usr/bin/python3
# Reference values for the delta method along a chain of links and through Haberman's simultaneous
# linking, computed apart from vordex: writes a generated four-form network with every form's item
# covariance under tests/chain/data/delta/, and,
# read back from those files, each form's composed constants' se_A, se_K and cov_AK (shortest path
# and the average of paths) and the Wald tests of paths and of the ring, by central differences of
# the whole computation (every link solved afresh, then composed) in each item parameter of each
# form, then J S J' with the forms' covariances (a form used by several links enters them all).
# Run from the repository root: /usr/bin/python3 tools/chain_delta_reference.py (numpy, scipy).
#
# Conventions: tools/delta_reference.py (parameters, derivatives) and tools/chain_reference.py
# (paths depth first over the plan's rows, compose, the shortest path: fewest links, the first
# enumerated among equals; an HB or SL row a path to the base takes backward estimated again with
# its files swapped, any other backward step inverted; the bisector's weights (1 + A^2)^(-1/2)). Rings: for each plan row in turn, that row forward and every
# simple path back from its TO form to its FROM form over later rows only, so that each closed ring
# is met once.
# - Path test of a form with paths 1..k: d = (c_2 - c_1, ..., c_k - c_1) stacked (A, K), V_d its
#   covariance, W = d' V_d^+ d with the pseudo-inverse on the eigenvalues above 1e-10 of the largest,
#   df their number, p the chi-square upper tail. Ring test: d = (A - 1, K) of the constants round it.
# - Weighted bisector: the paths' constants weighted by omega = M^+ 1 / (1' M^+ 1) with
#   M_jl = cov(A_j, A_l) + cov(K_j, K_l) (the weights that minimise the trace of the weighted mean's
#   covariance); its standard errors with the weights held at their values.
#
# Files written (tests/chain/data/delta/): P.csv, Q.csv, R.csv, B.csv (mixed layout, 2pl), their
# covariances P-cov.csv ..., plan.csv (from,to,from_file,to_file,from_cov,to_cov), reference.csv
# (method,rule,form,se_A,se_K,cov_AK; rule shortest, average, bisector or weighted-bisector),
# weighted.csv (method,form,A,K: the weighted bisector's constants), tests.csv (method,test,form,ring,statistic,df,p_value);
# plan-rank.csv with Q-cov-rank.csv (form Q's covariance alone, two parameters: the tests' rank-deficient
# branch) and its tests-rank.csv (as tests.csv; a test without any variance: statistic and p nan, df 0);
# haberman.csv (method,form,A,K,se_A,se_K,cov_AK: the simultaneous fits and their delta errors, the
# section "Haberman's simultaneous linking" below). Under tests/chain/data/delta-3pl/: a second network
# for the simultaneous fits, X.csv, Y.csv, Z.csv, X-cov.csv, Z-cov.csv, plan.csv and haberman.csv.
import csv
import os
import sys

import numpy as np
from scipy.stats import chi2

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import irt_models as im  # noqa: E402
import mixed_reference as mr  # noqa: E402
import chain_reference as cr  # noqa: E402
import delta_reference as dr  # noqa: E402

OUT = os.path.join('tests', 'chain', 'data', 'delta')
G = lambda x: f'{x:.17g}'
FORMS = ['P', 'Q', 'R', 'B']
SCALES = {'P': (0.9, 0.3), 'Q': (1.15, -0.2), 'R': (1.05, 0.45), 'B': (1.0, 0.0)}
# Items of each form by their number in the pool: P and Q share 0-5, Q and B 6-11, P and B 12-17,
# R and Q 18-23, R and B 21-23 and 24-26 (so that P and R have three paths each, and three rings).
HOLDS = {'P': list(range(0, 6)) + list(range(12, 18)), 'Q': list(range(0, 12)) + list(range(18, 24)),
         'B': list(range(6, 18)) + list(range(21, 27)), 'R': list(range(18, 27))}
PLAN = [('P', 'Q'), ('Q', 'B'), ('P', 'B'), ('R', 'Q'), ('R', 'B')]
BASE = 'B'


def generate():
    rng = np.random.default_rng(4101)
    pool = [mr.rounded(mr.gen_item(rng, '2pl', 2, f'I{i + 1:02d}')) for i in range(27)]
    forms = {}
    for f in FORMS:
        A, K = SCALES[f]
        # theta_f = (theta_B - K) / A: the item on form f's scale, then its own calibration's noise
        forms[f] = [mr.rounded(mr.noisy(rng, im.transform(pool[i], 1 / A, -K / A), 1.0, 0.0, sd=0.04)) for i in HOLDS[f]]
        for it in forms[f]:
            it['model'] = '2pl'
    return forms, rng


def link_pairs(forms, frm, to):
    names = {it['name']: it for it in forms[to]}
    return [(it, names[it['name']]) for it in forms[frm] if it['name'] in names]


def everything(forms, method, gr, starts=None, backward='estimate'):
    """Each link's constants (and, for HB and SL rows a path to the base takes backward, the link
    estimated with its files swapped), then per form the shortest path's, the average's, the
    bisector's and every path's constants, and the constants round each ring."""
    plan = [{'from': f, 'to': t} for f, t in PLAN]
    consts, reverse = [], []
    used_back = {i for f in FORMS for p in cr.paths(plan, f, BASE) for i, fwd in p if not fwd}
    for i, (f, t) in enumerate(PLAN):
        pairs = link_pairs(forms, f, t)
        start = None if starts is None else starts[0][i]
        consts.append(tuple(dr.linking(pairs, gr, method, False, start)))
        if backward == 'estimate' and method in ('HB', 'SL') and i in used_back:
            back = [(b, a) for a, b in pairs]
            start = None if starts is None else starts[1][i]
            reverse.append(tuple(dr.linking(back, gr, method, False, start)))
        else:
            reverse.append(cr.backward(consts[-1]))
    out = {'links': (consts, reverse)}
    for f in FORMS:
        ps = cr.paths(plan, f, BASE)
        each = [cr.along(p, consts, reverse) for p in ps]
        short = min(range(len(ps)), key=lambda k: len(ps[k]))
        out[f] = (each[short], tuple(np.mean(each, axis=0)), bisector(each), each)
    out['rings'] = [cr.along(r, consts, reverse) for _, r in rings(plan)]
    return out


def bisector(lines):
    """Holland and Strawderman's bisector: weights (1 + A^2)^(-1/2)."""
    w = np.array([1 / np.sqrt(1 + A * A) for A, _ in lines])
    A = np.array([A for A, _ in lines])
    K = np.array([K for _, K in lines])
    return (float(w @ A / w.sum()), float(w @ K / w.sum()))


def rings(plan):
    """(start form, ring) of every ring: row e forward, then every path back over later rows."""
    out = []
    for e, row in enumerate(plan):
        later = plan[e + 1:]
        for back in cr.paths(later, row['to'], row['from']):
            out.append((row['from'], [(e, True)] + [(i + e + 1, fwd) for i, fwd in back]))
    return out


def flat(o):
    v = []
    for f in FORMS:
        short, avg, bis, each = o[f]
        v += list(short) + list(avg) + list(bis)
        for c in each:
            v += list(c)
    for c in o['rings']:
        v += list(c)
    return np.array(v)


def main():
    os.makedirs(OUT, exist_ok=True)
    forms, rng = generate()
    covs = {}
    for f in FORMS:
        im.write_items(os.path.join(OUT, f'{f}.csv'), forms[f])
        forms[f] = im.read_items(os.path.join(OUT, f'{f}.csv'))
        labels = dr.labels_of(forms[f])
        dr.write_cov(os.path.join(OUT, f'{f}-cov.csv'), labels, dr.covariance(rng, labels), rng)
        covs[f] = dr.read_cov(os.path.join(OUT, f'{f}-cov.csv'))
    with open(os.path.join(OUT, 'plan.csv'), 'w', newline='') as fh:
        w = csv.writer(fh, lineterminator='\n')
        w.writerow(['from', 'to', 'from_file', 'to_file', 'from_cov', 'to_cov'])
        for f, t in PLAN:
            w.writerow([f, t, f'{f}.csv', f'{t}.csv', f'{f}-cov.csv', f'{t}-cov.csv'])
    gr = mr.grid()
    ref, tests, weighted = [], [], []
    h = 1e-5
    for method in ('MM', 'MS', 'HB', 'SL'):
        base = everything(forms, method, gr)
        v0 = flat(base)
        # J over every form's parameters, in the order of its covariance labels
        Js = {}
        for f in FORMS:
            labels, S = covs[f]
            Js[f] = dr.label_jacobian(forms[f], labels,
                                      lambda m, f=f: flat(everything({**forms, f: m}, method, gr, base['links'])),
                                      len(v0), h)
        V = sum(Js[f] @ covs[f][1] @ Js[f].T for f in FORMS)
        at = 0
        layout = {}
        for f in FORMS:
            short, avg, bis, each = base[f]
            layout[f] = (at, at + 2, at + 4, [at + 6 + 2 * k for k in range(len(each))])
            at += 6 + 2 * len(each)
        ring_at = at
        for f in FORMS:
            s, a, b, each = layout[f]
            for rule, i in (('shortest', s), ('average', a), ('bisector', b)):
                ref.append((method, rule, f, G(np.sqrt(V[i, i])), G(np.sqrt(V[i + 1, i + 1])), G(V[i, i + 1])))
            # The weighted bisector: omega = M^+ 1 / 1'M^+ 1, M_jl = cov(A_j, A_l) + cov(K_j, K_l);
            # its covariance with the weights held at their values.
            k = len(each)
            M = np.array([[V[each[j], each[l]] + V[each[j] + 1, each[l] + 1] for l in range(k)] for j in range(k)])
            w, U = np.linalg.eigh(M)
            keep = w > 1e-10 * w.max() if w.max() > 0 else np.zeros(k, bool)
            omega = (U[:, keep] / w[keep]) @ (U[:, keep].T @ np.ones(k)) if keep.any() else np.ones(k)
            omega = omega / omega.sum()
            Om = np.zeros((len(v0), 2))
            for j in range(k):
                Om[each[j], 0] = Om[each[j] + 1, 1] = omega[j]
            Vw = Om.T @ V @ Om
            value = Om.T @ v0
            ref.append((method, 'weighted-bisector', f, G(np.sqrt(Vw[0, 0])), G(np.sqrt(Vw[1, 1])), G(Vw[0, 1])))
            weighted.append((method, f, G(value[0]), G(value[1])))
            if len(each) >= 2:
                L = np.zeros((2 * (len(each) - 1), len(v0)))
                d = []
                for k in range(1, len(each)):
                    for c in range(2):
                        L[2 * (k - 1) + c, each[k] + c] = 1
                        L[2 * (k - 1) + c, each[0] + c] = -1
                        d.append(v0[each[k] + c] - v0[each[0] + c])
                tests.append((method, 'paths', f, '') + wald(np.array(d), L @ V @ L.T))
        plan = [{'from': f, 'to': t} for f, t in PLAN]
        for k, (start, ring) in enumerate(rings(plan)):
            at = ring_at + 2 * k
            d = np.array([v0[at] - 1, v0[at + 1]])
            forms_round = start + ''.join('>' + (PLAN[i][1] if fwd else PLAN[i][0]) for i, fwd in ring)
            tests.append((method, 'identity', start, forms_round) + wald(d, V[at:at + 2, at:at + 2]))
        print(method, 'links', [f'{A:.4f},{K:.4f}' for A, K in base['links'][0]], flush=True)
    with open(os.path.join(OUT, 'reference.csv'), 'w', newline='') as fh:
        w = csv.writer(fh, lineterminator='\n')
        w.writerow(['method', 'rule', 'form', 'se_A', 'se_K', 'cov_AK'])
        w.writerows(ref)
    with open(os.path.join(OUT, 'weighted.csv'), 'w', newline='') as fh:
        w = csv.writer(fh, lineterminator='\n')
        w.writerow(['method', 'form', 'A', 'K'])
        w.writerows(weighted)
    with open(os.path.join(OUT, 'tests.csv'), 'w', newline='') as fh:
        w = csv.writer(fh, lineterminator='\n')
        w.writerow(['method', 'test', 'form', 'ring', 'statistic', 'df', 'p_value'])
        w.writerows(tests)
    for t in tests:
        print(t)
    rank_deficient(forms, gr)
    write_haberman(OUT, haberman_delta(forms, FORMS, PLAN, covs, BASE))
    network_3pl()


# The tests' pseudo-inverse where the differences' covariance is rank-deficient: the network again
# with a covariance for form Q alone, listing two of its parameters, I01:b (on the link P>Q) and I07:a
# (on Q>B). Every difference then moves with those two parameters only: a form's four path
# differences have a covariance of rank 2 at most (the other eigenvalues at rounding level, dropped),
# a ring through one of the two links rank 1, and mean/sigma, which takes no slope, rank 1 or none.
RANK_COV = (["I01:b", "I07:a"], np.array([[2.5e-2, 4e-3], [4e-3, 1.6e-2]]))


def rank_deficient(forms, gr):
    labels, S = RANK_COV
    with open(os.path.join(OUT, 'Q-cov-rank.csv'), 'w', newline='') as fh:
        w = csv.writer(fh, lineterminator='\n')
        w.writerow(['param'] + labels)
        for i, l in enumerate(labels):
            w.writerow([l] + [G(x) for x in S[i]])
    with open(os.path.join(OUT, 'plan-rank.csv'), 'w', newline='') as fh:
        w = csv.writer(fh, lineterminator='\n')
        w.writerow(['from', 'to', 'from_file', 'to_file', 'from_cov', 'to_cov'])
        for f, t in PLAN:
            w.writerow([f, t, f'{f}.csv', f'{t}.csv', 'Q-cov-rank.csv' if f == 'Q' else '',
                        'Q-cov-rank.csv' if t == 'Q' else ''])
    index = dr.label_index(forms['Q'])
    plan = [{'from': f, 'to': t} for f, t in PLAN]
    tests = []
    h = 1e-5
    for method in ('MM', 'MS', 'HB', 'SL'):
        base = everything(forms, method, gr)
        v0 = flat(base)
        J = np.zeros((len(v0), len(labels)))
        for c, l in enumerate(labels):
            j, key, idx = index[l]
            vals = []
            for sign in (1, -1):
                g = dict(forms)
                g['Q'] = list(forms['Q'])
                g['Q'][j] = dr.moved(forms['Q'][j], key, idx, sign * h)
                vals.append(flat(everything(g, method, gr, base['links'])))
            J[:, c] = (vals[0] - vals[1]) / (2 * h)
        V = J @ S @ J.T
        at = 0
        for f in FORMS:
            each = base[f][3]
            first = at + 6
            at += 6 + 2 * len(each)
            if len(each) < 2:
                continue
            n = 2 * (len(each) - 1)
            L = np.zeros((n, len(v0)))
            d = []
            for k in range(1, len(each)):
                for c in range(2):
                    L[2 * (k - 1) + c, first + 2 * k + c] = 1
                    L[2 * (k - 1) + c, first + c] = -1
                    d.append(v0[first + 2 * k + c] - v0[first + c])
            Vd = L @ V @ L.T
            tests.append((method, 'paths', f, '') + wald(np.array(d), Vd))
        for k, (start, ring) in enumerate(rings(plan)):
            r = at + 2 * k
            d = np.array([v0[r] - 1, v0[r + 1]])
            forms_round = start + ''.join('>' + (PLAN[i][1] if fwd else PLAN[i][0]) for i, fwd in ring)
            tests.append((method, 'identity', start, forms_round) + wald(d, V[r:r + 2, r:r + 2]))
    with open(os.path.join(OUT, 'tests-rank.csv'), 'w', newline='') as fh:
        w = csv.writer(fh, lineterminator='\n')
        w.writerow(['method', 'test', 'form', 'ring', 'statistic', 'df', 'p_value'])
        w.writerows(tests)
    for t in tests:
        print(t)


# ---------------------------------------------------------------------------------------------------
# Haberman's simultaneous linking and its delta standard errors.
#
# The fit, from the published method (Haberman 2009): the forms' items joined into common items by
# the plan rows' anchor pairs (the items of one name on both forms), a common item being a connected
# group of two or more (form, item); step 1 regresses every member's log(D a) (2pl, 3pl, graded, gpcm) on
# common-item effects and form effects log A_f (the base's 0) by weighted least squares; step 2
# regresses every member's A_f b (each location value, 1-3pl b, graded threshold or gpcm step k, a unit of its
# own) on unit effects and form effects -K_f. The robust fit reweights each step with Huber's weights
# (1.345) on the residuals over their median absolute deviation / 0.6745, from the least-squares fit,
# until no form effect moves by more than 1e-12 (at most 500 passes; a scale of 0 stops it).
# Its delta standard errors hold each step's weights at those of its last fit: both steps are made
# again, with those weights, with each parameter of each form with a covariance moved by +-h
# (central differences: step 1's A_f moves step 2's z), and var = sum_g J_g S_g J_g'. The base: 0.
HAB_FREE_SLOPE = ('2pl', '3pl', 'graded', 'gpcm')


def common_items(forms, plan):
    """The connected groups (two or more) of (form, position) joined by the rows' same-name pairs."""
    parent = {}

    def find(x):
        parent.setdefault(x, x)
        while parent[x] != x:
            x = parent[x]
        return x
    for f, t in plan:
        at = {it['name']: q for q, it in enumerate(forms[t])}
        for p, it in enumerate(forms[f]):
            if it['name'] in at:
                a, b = find((f, p)), find((t, at[it['name']]))
                if a != b:
                    parent[a] = b
    groups = {}
    for node in list(parent):
        groups.setdefault(find(node), []).append(node)
    return [sorted(g) for g in sorted(groups.values()) if len(g) > 1]


def regression(obs, names, base, w):
    """Weighted least squares of y on unit and form effects (the base's 0), by the design matrix.
    obs: (unit, form, y). Returns the form effects and the residuals."""
    units = sorted({o[0] for o in obs}, key=repr)
    free = [f for f in names if f != base]
    X = np.zeros((len(obs), len(units) + len(free)))
    for r, (u, f, _) in enumerate(obs):
        X[r, units.index(u)] = 1
        if f != base:
            X[r, len(units) + free.index(f)] = 1
    y = np.array([o[2] for o in obs])
    sw = np.sqrt(w)
    beta = np.linalg.lstsq(X * sw[:, None], y * sw, rcond=None)[0]
    effect = {f: (0.0 if f == base else beta[len(units) + free.index(f)]) for f in names}
    return effect, y - X @ beta


def huber_step(obs, names, base, robust, w=None):
    """One step: with weights w given, that weighted fit; else least squares, reweighted if robust.
    Returns the form effects and the weights of the last fit."""
    if w is not None:
        return regression(obs, names, base, w)[0], w
    w = np.ones(len(obs))
    effect, e = regression(obs, names, base, w)
    for _ in range(500 if robust else 0):
        s = np.median(np.abs(e - np.median(e))) / 0.6745
        if s == 0:
            break
        z = np.abs(e) / s
        w = np.where(z <= 1.345, 1.0, 1.345 / z)
        new, e = regression(obs, names, base, w)
        moved = max(abs(new[f] - effect[f]) for f in names)
        effect = new
        if moved <= 1e-12:
            break
    return effect, w


def simultaneous(forms, names, groups, base, robust, weights=None):
    """A_f and K_f by form, and the two steps' weights (given: held; None: the fit's own)."""
    slope = [(g, f, np.log(v)) for g, group in enumerate(groups) for f, p in group
             for v in (im.slope_values(forms[f][p]) if forms[f][p]['model'] in HAB_FREE_SLOPE else [])]
    v, w1 = huber_step(slope, names, base, robust, None if weights is None else weights[0])
    A = {f: np.exp(v[f]) for f in names}
    location = [((g, k), f, A[f] * b) for g, group in enumerate(groups) for f, p in group
                for k, b in enumerate(im.location_values(forms[f][p]))]
    minus_K, w2 = huber_step(location, names, base, robust, None if weights is None else weights[1])
    return A, {f: -minus_K[f] for f in names}, (w1, w2)


def haberman_delta(forms, names, plan, covs, base, h=1e-5):
    """Rows method,form,A,K,se_A,se_K,cov_AK of both fits; covs[f] None: form f is known."""
    groups = common_items(forms, plan)
    rows = []
    for robust in (False, True):
        A, K, weights = simultaneous(forms, names, groups, base, robust)
        # the fit against tools/chain_reference.py's, made apart
        items = {f: forms[f] for f in names}
        cplan = [{'from': f, 'to': t} for f, t in plan]
        pairs = []
        for f, t in plan:
            at = {it['name']: q for q, it in enumerate(forms[t])}
            pairs.append([(p + 1, at[it['name']] + 1) for p, it in enumerate(forms[f]) if it['name'] in at])
        cA, cK = cr.haberman(names, items, cplan, pairs, base, robust)[:2]
        assert max(abs(cA[f] - A[f]) + abs(cK[f] - K[f]) for f in names) < 1e-9, 'the fits disagree'
        v0 = np.array([x for f in names for x in (A[f], K[f])])
        V = np.zeros((len(v0), len(v0)))
        for g in names:
            if covs.get(g) is None:
                continue
            labels, S = covs[g]

            def value(m, g=g):
                mA, mK, _ = simultaneous({**forms, g: m}, names, groups, base, robust, weights)
                return [x for f in names for x in (mA[f], mK[f])]
            J = dr.label_jacobian(forms[g], labels, value, len(v0), h)
            V += J @ S @ J.T
        method = 'haberman-robust' if robust else 'haberman'
        print(method, 'weights below 1:', int(np.sum(weights[0] < 1)), int(np.sum(weights[1] < 1)), flush=True)
        for i, f in enumerate(names):
            rows.append((method, f, G(A[f]), G(K[f]), G(np.sqrt(V[2 * i, 2 * i])), G(np.sqrt(V[2 * i + 1, 2 * i + 1])),
                         G(V[2 * i, 2 * i + 1])))
    return rows


def write_haberman(folder, rows):
    with open(os.path.join(folder, 'haberman.csv'), 'w', newline='') as fh:
        w = csv.writer(fh, lineterminator='\n')
        w.writerow(['method', 'form', 'A', 'K', 'se_A', 'se_K', 'cov_AK'])
        w.writerows(rows)
    for r in rows:
        print(r)


# A second network for the simultaneous fits: three forms of 3pl items with two graded ones and a gpcm
# one in the location form (b, d1..dm; its steps b - d_v), every
# pair of forms linked (X>Y, Y>Z, X>Z; base Z) and one item common to all three; form Y's calibration
# has no covariance (known), and one of its items drifted.
OUT3 = os.path.join('tests', 'chain', 'data', 'delta-3pl')
SCALES3 = {'X': (0.85, 0.25), 'Y': (1.2, -0.3), 'Z': (1.0, 0.0)}
HOLDS3 = {'X': list(range(0, 12)), 'Y': list(range(6, 18)), 'Z': list(range(0, 6)) + [9] + list(range(12, 24))}
PLAN3 = [('X', 'Y'), ('Y', 'Z'), ('X', 'Z')]


def network_3pl():
    rng = np.random.default_rng(4102)
    model = lambda i: 'graded' if i in (4, 14) else 'gpcm' if i == 2 else '3pl'
    pool = [mr.rounded(mr.gen_item(rng, model(i), 4, f'J{i + 1:02d}', location_form=i == 2)) for i in range(24)]
    forms = {}
    for f in ('X', 'Y', 'Z'):
        A, K = SCALES3[f]
        forms[f] = []
        for i in HOLDS3[f]:
            it = mr.noisy(rng, im.transform(pool[i], 1 / A, -K / A), 1.0, 0.0, sd=0.04)
            it['model'] = pool[i]['model']
            if f == 'Y' and i == 15:  # drifted
                it['b'] = it['b'] + 0.6
            forms[f].append(mr.rounded(it))
    os.makedirs(OUT3, exist_ok=True)
    covs = {}
    for f in ('X', 'Y', 'Z'):
        im.write_items(os.path.join(OUT3, f'{f}.csv'), forms[f])
        forms[f] = im.read_items(os.path.join(OUT3, f'{f}.csv'))
        if f == 'Y':
            covs[f] = None
            continue
        labels = dr.labels_of(forms[f])
        dr.write_cov(os.path.join(OUT3, f'{f}-cov.csv'), labels, dr.covariance(rng, labels), rng)
        covs[f] = dr.read_cov(os.path.join(OUT3, f'{f}-cov.csv'))
    cov_file = lambda f: '' if covs[f] is None else f'{f}-cov.csv'
    with open(os.path.join(OUT3, 'plan.csv'), 'w', newline='') as fh:
        w = csv.writer(fh, lineterminator='\n')
        w.writerow(['from', 'to', 'from_file', 'to_file', 'from_cov', 'to_cov'])
        for f, t in PLAN3:
            w.writerow([f, t, f'{f}.csv', f'{t}.csv', cov_file(f), cov_file(t)])
    write_haberman(OUT3, haberman_delta(forms, ['X', 'Y', 'Z'], PLAN3, covs, 'Z'))


def wald(d, Vd):
    w, U = np.linalg.eigh(Vd)
    if not w.max() > 0:  # no variance at all: no test
        return 'nan', 0, 'nan'
    keep = w > 1e-10 * w.max()
    proj = U[:, keep].T @ d
    stat = float(np.sum(proj ** 2 / w[keep]))
    df = int(keep.sum())
    return G(stat), df, G(chi2.sf(stat, df))


if __name__ == '__main__':
    main()
