#!/usr/bin/python3
# Reference values for the delta method's standard errors of a linking, computed apart from vordex:
# writes generated test pairs with covariance files of their item parameters under
# tests/link/data/delta/, and, read back from those files, every method's se_A, se_K and cov_AK by
# central differences of the whole linking in each item parameter, then J S J'.
# Run from the repository root: /usr/bin/python3 tools/delta_reference.py (numpy, scipy);
# with --blocks it writes the 3pl and graded cases' covariances cut to each item's block (a sparse
# layout) and prints every method's standard errors with them; with --simulate it also draws 500 replications of the calibration noise from the covariances,
# links each and compares the standard deviation of A and K with the delta SEs (docs/behaviour.md).
#
# Conventions:
# - Models, files and criteria: tools/irt_models.py and tools/mixed_reference.py (the criteria, the
#   moments, the fixed A of 1pl and pcm anchors).
# - An item's parameters as the covariance names them (ITEM:PARAM): 1pl b; 2pl a, b; 3pl a, b, c;
#   graded a, b1..bm; gpcm a, b1..bm, or a, b, d1..dm in the location form; pcm the same without a;
#   nominal a1..ak, c1..ck; mcm a0..am, c0..cm, d1..dm. Slopes as the file holds them (before D).
# - The FROM and TO calibrations are independent: var = J_F S_F J_F' + J_T S_T J_T'.
# - Derivatives: central differences with step 1e-5 of the linking solved afresh (Newton steps on
#   complex-step gradients from the unperturbed minimum, to a step below 1e-14); the moment methods
#   by their formulas.
# - The covariance files: vordex's square CSV, the first header cell `param`, the labels in a shuffled
#   order, one item that is no anchor listed too (it changes nothing); 17 significant digits.
# - The 3pl and graded cases also write their covariances on the slope-intercept parameterisation
#   a theta + d (graded d1..dm), g = logit c: a_si = D a, d = -D a b, g = log(c / (1 - c)), by the
#   inverse Jacobian, so that converted back they give the same standard errors.
#
# Files written (tests/link/data/delta/):
# - CASE/from.csv, CASE/to.csv (mixed layout), CASE/from-cov.csv, CASE/to-cov.csv;
#   3pl/ and graded/ from-cov-si.csv, to-cov-si.csv (the slope-intercept forms).
# - reference.csv: case,method,symmetric,se_A,se_K,cov_AK.
import csv
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import irt_models as im  # noqa: E402
import mixed_reference as mr  # noqa: E402

OUT = os.path.join('tests', 'link', 'data', 'delta')
G = lambda x: f'{x:.17g}'
GRID = (41, -4.0, 4.0, 'uniform')


def param_keys(it):
    """(label, key, index or None) of the item's parameters, in vordex's order."""
    m = it['model']
    if m == '1pl':
        return [('b', 'b', 0)]
    if m in ('2pl', '3pl'):
        return [('a', 'a', None), ('b', 'b', 0)] + ([('c', 'c', None)] if m == '3pl' else [])
    if m in ('graded', 'gpcm', 'pcm'):
        out = [('a', 'a', None)] if m != 'pcm' else []
        if it.get('form') == 'location':
            return out + [('b', 'b0', None)] + [(f'd{k + 1}', 'd', k) for k in range(len(it['d']))]
        return out + [(f'b{k + 1}', 'b', k) for k in range(len(it['b']))]
    if m == 'nominal':
        k = len(it['a'])
        return [(f'a{i + 1}', 'a', i) for i in range(k)] + [(f'c{i + 1}', 'c', i) for i in range(k)]
    h = len(it['a'])
    return [(f'a{i}', 'a', i) for i in range(h)] + [(f'c{i}', 'c', i) for i in range(h)] + \
        [(f'd{i + 1}', 'd', i) for i in range(h - 1)]


def get(it, key, idx):
    return it[key] if idx is None else it[key][idx]


def moved(it, key, idx, h):
    out = dict(it)
    if idx is None:
        out[key] = it[key] + h
    else:
        v = np.array(it[key], dtype=float)
        v[idx] += h
        out[key] = v
    return out


def label_index(items):
    """Where each covariance label ITEM:PARAM of a form's items points: (item position, key, index)."""
    return {f"{it['name']}:{label}": (j, key, idx) for j, it in enumerate(items) for label, key, idx in param_keys(it)}


def label_jacobian(items, labels, value, size, h=1e-5):
    """Central differences of value(items), a vector of `size`, in the parameter of each label (one
    column a label; 0 for a label no item has), each item moved by +-h in turn."""
    index = label_index(items)
    J = np.zeros((size, len(labels)))
    for c, l in enumerate(labels):
        if l not in index:
            continue
        j, key, idx = index[l]
        vals = []
        for sign in (1, -1):
            m = list(items)
            m[j] = moved(items[j], key, idx, sign * h)
            vals.append(np.asarray(value(m)))
        J[:, c] = (vals[0] - vals[1]) / (2 * h)
    return J


def with_noise(it, noise):
    """The item with each of its parameters moved by noise[ITEM:PARAM] (0 where not given)."""
    for label, key, idx in param_keys(it):
        x = noise.get(f"{it['name']}:{label}", 0.0)
        if x:
            it = moved(it, key, idx, x)
    return it


def propagated(J, covs):
    """J_F S_F J_F' + J_T S_T J_T' for a linking's jacobian (label -> (dA, dK) per side)."""
    V = np.zeros((2, 2))
    for side in ('from', 'to'):
        labels, S = covs[side]
        Jm = np.array([J[side].get(l, np.zeros(2)) for l in labels]).T
        V += Jm @ S @ Jm.T
    return V


def newton(pairs, gr, method, sym, A, K, fixed_A):
    def grad(v):
        hh = 1e-30
        g = np.zeros(len(v))
        for i in range(len(v)):
            vc = np.array(v, dtype=complex)
            vc[i] += 1j * hh
            AA, KK = (A, vc[0]) if fixed_A else (vc[0], vc[1])
            g[i] = np.imag(mr.criterion(pairs, gr, method, sym, AA, KK)) / hh
        return g
    v = np.array([K] if fixed_A else [A, K], dtype=float)
    for _ in range(20):
        g = grad(v)
        n = len(v)
        H = np.zeros((n, n))
        for i in range(n):
            e = np.zeros(n)
            e[i] = 1e-5
            H[:, i] = (grad(v + e) - grad(v - e)) / 2e-5
        step = np.linalg.solve(H, g)
        v = v - step
        if np.max(np.abs(step)) < 1e-14:
            break
    return (A, v[0]) if fixed_A else (v[0], v[1])


def mean_gmean(pairs):
    """Mean/geometric-mean: A the ratio of the FROM and TO slopes' geometric means, K as mean/mean."""
    used = [(f, t) for f, t in pairs if f['model'] in im.SCORED]
    sf = np.array([v for f, _ in used for v in im.slope_values(f)])
    st = np.array([v for _, t in used for v in im.slope_values(t)])
    bf = np.array([v for f, _ in used for v in im.location_values(f)])
    bt = np.array([v for _, t in used for v in im.location_values(t)])
    A = np.exp(np.mean(np.log(sf)) - np.mean(np.log(st)))
    return A, bt.mean() - A * bf.mean()


def linking(pairs, gr, method, sym, start=None):
    if method == 'MGM':
        return mean_gmean(pairs)
    if method in ('MM', 'MS'):
        return mr.moments(pairs, method)
    if start is None:
        A, K, *_ = mr.solve(pairs, gr, method, sym)
        return A, K
    return newton(pairs, gr, method, sym, start[0], start[1], mr.fixed_slope(pairs))


def jacobian(pairs, gr, method, sym, base, h=1e-5):
    """d(A, K) / d parameter for every (side, anchor, parameter): a dict label -> (dA, dK) per side."""
    out = {'from': {}, 'to': {}}
    for side, s in (('from', 0), ('to', 1)):
        for j, pair in enumerate(pairs):
            it = pair[s]
            for label, key, idx in param_keys(it):
                vals = []
                for sign in (1, -1):
                    p = list(pairs)
                    q = list(pair)
                    q[s] = moved(it, key, idx, sign * h)
                    p[j] = tuple(q)
                    vals.append(np.array(linking(p, gr, method, sym, base)))
                d = (vals[0] - vals[1]) / (2 * h)
                out[side][f"{it['name']}:{label}"] = d
    return out


def covariance(rng, labels):
    n = len(labels)
    B = rng.normal(size=(n, n + 3))
    C = B @ B.T
    d = np.sqrt(np.diag(C))
    C = C / np.outer(d, d)
    se = rng.uniform(0.015, 0.05, n)
    return C * np.outer(se, se)


def write_cov(path, labels, S, rng):
    order = rng.permutation(len(labels))
    with open(path, 'w', newline='') as f:
        w = csv.writer(f, lineterminator='\n')
        w.writerow(['param'] + [labels[i] for i in order])
        for i in order:
            w.writerow([labels[i]] + [G(S[i, j]) for j in order])


def read_cov(path):
    with open(path, newline='') as f:
        rows = list(csv.reader(f))
    labels = rows[0][1:]
    S = np.array([[float(x) for x in r[1:]] for r in rows[1:]])
    return labels, S


def kind(model, k=2, D=1.0, loc=False):
    return (model, k, D, loc)


CASES = {
    '1pl': ([kind('1pl')] * 4 + [kind('1pl', D=1.702)] * 2, 3101),
    '2pl': ([kind('2pl')] * 4 + [kind('2pl', D=1.702)] * 2, 3102),
    '3pl': ([kind('3pl')] * 3 + [kind('3pl', D=1.702)] * 3, 3103),
    'graded': ([kind('graded', 3), kind('graded', 4), kind('graded', 5), kind('graded', 4, 1.702)], 3104),
    'gpcm': ([kind('gpcm', 3), kind('gpcm', 4, loc=True), kind('gpcm', 5, 1.702), kind('gpcm', 4, loc=True)], 3105),
    'pcm': ([kind('pcm', 3), kind('pcm', 4, loc=True), kind('pcm', 4), kind('pcm', 3)], 3106),
    'nominal': ([kind('nominal', 3), kind('nominal', 4), kind('nominal', 4), kind('nominal', 3)], 3107),
    'mcm': ([kind('mcm', 3), kind('mcm', 4), kind('mcm', 3)], 3108),
    'mixed': ([kind('3pl'), kind('2pl', D=1.702), kind('graded', 4), kind('gpcm', 3, loc=True), kind('pcm', 3),
               kind('nominal', 3), kind('mcm', 3), kind('1pl')], 3109),
}
TRUE_LINK = (1.1, -0.25)


def build(case):
    anchors, seed = CASES[case]
    F, T = mr.make_pair(seed, anchors, [anchors[0]], [anchors[-1]], *TRUE_LINK, shuffle=False)
    return F, T, seed


def labels_of(items):
    return [f"{it['name']}:{label}" for it in items for label, _, _ in param_keys(it)]


def si_form(items, labels, S):
    """The covariance on the slope-intercept parameterisation: S_si = J S J' with J = d si / d irt,
    a_si = D a, d_k = -D a b_k, g = logit c (1-3pl: one d; graded: d1..dm)."""
    rows, J = [], []
    index = {l: i for i, l in enumerate(labels)}
    for it in items:
        D, a = it['D'], it['a']
        at = lambda p: index.get(f"{it['name']}:{p}")
        if at('a') is None:
            continue
        graded = it['model'] == 'graded'
        grads = [('a', {at('a'): D})]
        for k, b in enumerate(it['b']):
            bl = f'b{k + 1}' if graded else 'b'
            grads.append((f'd{k + 1}' if graded else 'd', {at('a'): -D * b, at(bl): -D * a}))
        if it['model'] == '3pl':
            grads.append(('g', {at('c'): 1 / (it['c'] * (1 - it['c']))}))
        for p, grad in grads:
            r = np.zeros(len(labels))
            for i, x in grad.items():
                r[i] = x
            rows.append(f"{it['name']}:{p}")
            J.append(r)
    J = np.array(J)
    return rows, J @ S @ J.T


def mgm_rows(cases=('3pl', 'graded')):
    """The delta standard errors of mean/geometric-mean on the cases' files as written (pinned in
    tests/link/delta_test.cpp)."""
    for case in cases:
        folder = os.path.join(OUT, case)
        RF = im.read_items(os.path.join(folder, 'from.csv'))
        RT = im.read_items(os.path.join(folder, 'to.csv'))
        covs = {side: read_cov(os.path.join(folder, f'{side}-cov.csv')) for side in ('from', 'to')}
        names = {it['name'] for it in RT}
        pairs = [(f, next(t for t in RT if t['name'] == f['name'])) for f in RF if f['name'] in names]
        base = mean_gmean(pairs)
        J = jacobian(pairs, None, 'MGM', False, base)
        V = np.zeros((2, 2))
        for side in ('from', 'to'):
            labels, S = covs[side]
            Jm = np.array([J[side].get(l, np.zeros(2)) for l in labels]).T
            V += Jm @ S @ Jm.T
        print(f'    {{"{case}", {base[0]:.17g}, {base[1]:.17g}, {np.sqrt(V[0, 0]):.17g}, {np.sqrt(V[1, 1]):.17g}, '
              f'{V[0, 1]:.17g}}},')


def blocks_rows(cases=('3pl', 'graded')):
    """The sparse layouts: each case's covariances cut to each item's own block, in item order, the
    second item left out and the third's variances alone kept (CASE/from-cov-blocks.csv,
    to-cov-blocks.csv), and every method's delta standard errors with them (pinned in
    tests/link/delta_test.cpp)."""
    gr = mr.grid(*GRID)
    for case in cases:
        folder = os.path.join(OUT, case)
        RF = im.read_items(os.path.join(folder, 'from.csv'))
        RT = im.read_items(os.path.join(folder, 'to.csv'))
        covs = {}
        for side, items in (('from', RF), ('to', RT)):
            labels, S = read_cov(os.path.join(folder, f'{side}-cov.csv'))
            at = {l: i for i, l in enumerate(labels)}
            names = [it['name'] for it in items]
            ordered = [l for l in labels_of(items) if l in at and l.split(':')[0] != names[1]]
            B = np.zeros((len(ordered), len(ordered)))
            for i, li in enumerate(ordered):
                for j, lj in enumerate(ordered):
                    item = li.split(':')[0]
                    if item == lj.split(':')[0] and (item != names[2] or i == j):
                        B[i, j] = S[at[li], at[lj]]
            with open(os.path.join(folder, f'{side}-cov-blocks.csv'), 'w', newline='') as f:
                w = csv.writer(f, lineterminator='\n')
                w.writerow(['param'] + ordered)
                for i, l in enumerate(ordered):
                    w.writerow([l] + [G(x) for x in B[i]])
            covs[side] = read_cov(os.path.join(folder, f'{side}-cov-blocks.csv'))
        names = {it['name'] for it in RT}
        pairs = [(f, next(t for t in RT if t['name'] == f['name'])) for f in RF if f['name'] in names]
        for method, sym, *_ in mr.link_all(pairs, gr):
            base = linking(pairs, gr, method, sym)
            V = propagated(jacobian(pairs, gr, method, sym, base), covs)
            print(f'    {{"{case}", "{method}", {str(sym).lower()}, {np.sqrt(V[0, 0]):.17g}, {np.sqrt(V[1, 1]):.17g}, '
                  f'{V[0, 1]:.17g}}},', flush=True)


def main(simulate=False):
    os.makedirs(OUT, exist_ok=True)
    gr = mr.grid(*GRID)
    ref = []
    sims = []
    for case in CASES:
        F, T, seed = build(case)
        folder = os.path.join(OUT, case)
        os.makedirs(folder, exist_ok=True)
        im.write_items(os.path.join(folder, 'from.csv'), F)
        im.write_items(os.path.join(folder, 'to.csv'), T)
        RF = im.read_items(os.path.join(folder, 'from.csv'))
        RT = im.read_items(os.path.join(folder, 'to.csv'))
        rng = np.random.default_rng(seed + 50)
        covs = {}
        for side, items in (('from', RF), ('to', RT)):
            labels = labels_of(items)
            S = covariance(rng, labels)
            write_cov(os.path.join(folder, f'{side}-cov.csv'), labels, S, rng)
            covs[side] = read_cov(os.path.join(folder, f'{side}-cov.csv'))
            if case in ('3pl', 'graded'):
                rows, Ssi = si_form(items, labels, S)
                write_cov(os.path.join(folder, f'{side}-cov-si.csv'), rows, Ssi, rng)
        names = {it['name'] for it in RT}
        pairs = [(f, next(t for t in RT if t['name'] == f['name'])) for f in RF if f['name'] in names]
        for method, sym, *_ in mr.link_all(pairs, gr):
            base = linking(pairs, gr, method, sym)
            V = propagated(jacobian(pairs, gr, method, sym, base), covs)
            ref.append((case, method, str(sym).lower(), G(np.sqrt(V[0, 0])), G(np.sqrt(V[1, 1])), G(V[0, 1])))
            print(f'{case:8s} {method} {str(sym):5s} A {base[0]:.6f} K {base[1]:.6f} '
                  f'se_A {np.sqrt(V[0, 0]):.8f} se_K {np.sqrt(V[1, 1]):.8f} cov {V[0, 1]:.3e}', flush=True)
            if simulate:
                sims.append((case, method, sym) + simulation(pairs, gr, method, sym, base, covs, V))
    with open(os.path.join(OUT, 'reference.csv'), 'w', newline='') as f:
        w = csv.writer(f, lineterminator='\n')
        w.writerow(['case', 'method', 'symmetric', 'se_A', 'se_K', 'cov_AK'])
        w.writerows(ref)
    if simulate:
        print('\ncase     method    delta se_A  empirical   ratio   delta se_K  empirical   ratio')
        for case, method, sym, dA, eA, dK, eK in sims:
            label = method + (' sym' if sym else '')
            print(f'{case:8s} {label:8s} {dA:10.6f} {eA:10.6f} {eA / dA:7.3f}  {dK:10.6f} {eK:10.6f} {eK / dK:7.3f}')


def simulation(pairs, gr, method, sym, base, covs, V, replications=500):
    """Empirical SDs of A and K over replications of the calibration noise drawn from the covariances."""
    rng = np.random.default_rng(7)
    draws = {}
    for side in ('from', 'to'):
        labels, S = covs[side]
        w, U = np.linalg.eigh(S)
        root = U * np.sqrt(np.clip(w, 0, None))
        draws[side] = (labels, root)
    out = []
    for _ in range(replications):
        p = [list(x) for x in pairs]
        for side, s in (('from', 0), ('to', 1)):
            labels, root = draws[side]
            e = root @ rng.normal(size=len(labels))
            noise = dict(zip(labels, e))
            for q in p:
                q[s] = with_noise(q[s], noise)
        out.append(linking([tuple(q) for q in p], gr, method, sym, base))
    out = np.array(out)
    sd = out.std(axis=0, ddof=1)
    return np.sqrt(V[0, 0]), sd[0], np.sqrt(V[1, 1]), sd[1]


if __name__ == '__main__':
    if sys.argv[1:] == ['--mgm']:
        mgm_rows()
    elif sys.argv[1:] == ['--blocks']:
        blocks_rows()
    else:
        main(simulate='--simulate' in sys.argv[1:])
