#!/usr/bin/python3
# Reference values for the delta method's standard errors of true-score equivalents, computed apart
# from vordex: on the generated pairs of tests/link/data/delta (tools/delta_reference.py), every
# form item scored, the equivalent e(x) = TCC_TO(A theta_F + K) with TCC_FROM(theta_F) = x, (A, K)
# the link of every anchor pair both files name; its derivatives by central differences (step 1e-5)
# of the whole computation (the link solved afresh, the root found again) in each item parameter of
# either form, then se = sqrt(J_F S_F J_F' + J_T S_T J_T').
# Run from the repository root: /usr/bin/python3 tools/equate_delta_reference.py (numpy, scipy).
# Writes tests/equate/data/delta/reference.csv: case,link_method,score,equivalent,se for every
# integer score strictly between the FROM form's lowest expected score and its maximum.
#
# With --simulate it prints the simulation check of docs/behaviour.md (500 replications of the
# calibration noise, simulate() below). With --more (or --all) it writes tests/equate/data/delta/more.csv: label,score,equivalent,se for the
# cases of MORE below (the labels tests/equate/delta_test.cpp runs), the true-score ones as above
# and the observed-score ones from this script's own observed-score equating:
# - each form's summed-score distribution at a point by convolving its items' category
#   probabilities (categories scored 0..k-1), the FROM items carried onto the TO scale by
#   (A, K) (irt_models.transform) and taken at the TO-scale points;
# - population `normal`: the grid's 41 points on [-4, 4] with weights exp(-t^2/2) divided by their
#   sum (normal:M,S the same with (t - M)/S); population 1 on the TO scale, or with pop1_from its
#   points carried to A t + K; population 2 the same points on the TO scale, never carried; the
#   synthetic marginals 0.5/0.5 of the two;
# - the equivalent of FROM score x: p = F(x - 1) + f(x)/2 (F the FROM cumulative), and on TO (G,
#   g) the mean of the upper inverse (smallest y with G(y) > p: (p - G(y - 1))/g(y) + y - 1/2) and
#   the lower (largest y, -1 included, with G(y) < p: (p - G(y))/g(y + 1) + y + 1/2), from the
#   median up in upper tails (no cancellation); with ose_lowest the lowest score's equivalent is
#   the TO minimum; no SE (empty) for it, for an inverse cut off at an end of the TO scale, or one
#   crossing a TO frequency below 1e-9 of its cumulative;
# - link: SL or HB solved afresh (from the unperturbed minimum), given (A, K fixed), or inverted
#   (the link of TO onto FROM solved, then A = 1/a, K = -k/a);
# - scored items: every item of each form but those named in `exclude` (the link takes every
#   shared pair);
# - derivatives by central differences (step 1e-5) of the whole computation in each parameter
#   either covariance file names, then se = sqrt(J_F S_F J_F' + J_T S_T J_T').
import csv
import os
import sys

import numpy as np
from scipy.optimize import brentq

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import irt_models as im  # noqa: E402
import mixed_reference as mr  # noqa: E402
import delta_reference as dr  # noqa: E402

DATA = os.path.join('tests', 'link', 'data', 'delta')
OUT = os.path.join('tests', 'equate', 'data', 'delta')
G = lambda x: f'{x:.17g}'
CASES = [('3pl', 'SL'), ('3pl', 'HB'), ('graded', 'SL'), ('gpcm', 'HB')]


def tcc(items, t):
    return sum(im.score(it, np.array([t]))[0] for it in items)


def link_of(F, T, method, gr, start=None, inverted=False, given=None, symmetric=False):
    """(A, K) of theta_TO = A theta_FROM + K: given, solved FROM onto TO (the symmetric criterion
    with symmetric), or solved TO onto FROM and inverted (start is then the estimate's own (a, k))."""
    if given is not None:
        return given, given
    names = {it['name']: it for it in T}
    pairs = [(it, names[it['name']]) for it in F if it['name'] in names]
    if inverted:
        a, k = dr.linking([(t, f) for f, t in pairs], gr, method, symmetric, start)
        return (1 / a, -k / a), (a, k)
    A, K = dr.linking(pairs, gr, method, symmetric, start)
    return (A, K), (A, K)


def equivalents(F, T, method, gr, scores, start=None, inverted=False, given=None, symmetric=False, **_):
    (A, K), estimate = link_of(F, T, method, gr, start, inverted, given, symmetric)
    out = []
    for x in scores:
        th = brentq(lambda t: tcc(F, t) - x, -40, 40, xtol=1e-14, rtol=1e-15)
        out.append(tcc(T, A * th + K))
    return np.array(out), estimate


def normal_weights(x, mean=0.0, sd=1.0):
    w = np.exp(-0.5 * ((x - mean) / sd) ** 2)
    return w / w.sum()


def distributions(items, t):
    """Columns: the summed-score distribution of the items at each point of t."""
    f = np.ones((1, len(t)))
    for it in items:
        p = im.probs(it, t)
        g = np.zeros((f.shape[0] + p.shape[0] - 1, len(t)))
        for c in range(p.shape[0]):
            g[c:c + f.shape[0]] += f * p[c]
        f = g
    return f


def inverse(g, below, mass, above):
    """The TO score at the FROM score's cumulative proportion p = below + mass (the FROM probability
    below the score, half its own, and above it), and whether it has a derivative: the mean of the
    upper inverse (smallest y with G(y) > p: (p - G(y - 1))/g(y) + y - 1/2; none: max + 1/2) and
    the lower (largest y, -1 included, with G(y) < p: (p - G(y))/g(y + 1) + y + 1/2; none: min -
    1/2). From the median up every difference p - G is taken between upper tails (1 - G(y) the TO
    probability above y, 1 - p = above + mass), so that none cancels. No derivative where an
    inverse is cut off at an end or crosses a TO frequency below 1e-9 of its cumulative."""
    n = len(g)
    G = np.cumsum(g)
    tail = np.concatenate([np.cumsum(g[::-1])[::-1][1:], [0.0]])
    p, q = below + mass, above + mass
    from_top = p >= 0.5

    def gap(y):  # p - G(y), G(-1) = 0
        if from_top:
            return (tail[y] if y >= 0 else 1.0) - q
        return p - (G[y] if y >= 0 else 0.0)
    up, low, ok = n - 0.5, -0.5, False
    for y in range(n):
        if gap(y) < 0:
            up, ok = gap(y - 1) / g[y] + y - 0.5, g[y] >= 1e-9 * G[y]
            break
    for y in range(n - 1, -2, -1):
        if gap(y) > 0:
            if y == n - 1:
                low, ok = n - 0.5, False
            else:
                low, ok = gap(y) / g[y + 1] + y + 0.5, ok and g[y + 1] >= 1e-9 * G[y + 1]
            break
    else:
        ok = False
    return 0.5 * (up + low), ok


def observed(F, T, method, gr, scores, start=None, inverted=False, given=None, exclude=(), pop1_from=False,
             pop2=None, ose_lowest=False, hermite=False, pop1=None, symmetric=False):
    """The equivalents of the scores, the link's estimate, and whether each holds a derivative."""
    (A, K), estimate = link_of(F, T, method, gr, start, inverted, given, symmetric)
    x = gr[0]
    FF = [im.transform(it, A, K) for it in F if it['name'] not in exclude]
    TT = [it for it in T if it['name'] not in exclude]
    w = gr[1] / gr[1].sum() if hermite else normal_weights(x, *pop1) if pop1 else normal_weights(x)
    p1 = (A * x + K if pop1_from else x, w)
    p2 = (x, normal_weights(x, *pop2)) if pop2 else (x, w)
    ff = 0.5 * distributions(FF, p1[0]) @ p1[1] + 0.5 * distributions(FF, p2[0]) @ p2[1]
    ft = 0.5 * distributions(TT, p1[0]) @ p1[1] + 0.5 * distributions(TT, p2[0]) @ p2[1]
    ff, ft = ff / ff.sum(), ft / ft.sum()
    Fc = np.cumsum(ff)
    Ftail = np.concatenate([np.cumsum(ff[::-1])[::-1][1:], [0.0]])
    out, ok = [], []
    for s in scores:
        e, good = inverse(ft, Fc[s - 1] if s > 0 else 0.0, ff[s] / 2, Ftail[s])
        out.append(e)
        ok.append(good)
    if ose_lowest:
        out[0] = 0.0
        ok[0] = False
    return np.array(out), estimate, ok


# A FROM covariance of the 3pl pair that leaves out item M03, written by partial_cov().
PARTIAL = os.path.join(OUT, '3pl-from-cov-partial.csv')


def partial_cov():
    labels, S = dr.read_cov(os.path.join(DATA, '3pl', 'from-cov.csv'))
    keep = [i for i, l in enumerate(labels) if not l.startswith('M03:')]
    with open(PARTIAL, 'w', newline='') as f:
        w = csv.writer(f, lineterminator='\n')
        w.writerow(['param'] + [labels[i] for i in keep])
        for i in keep:
            w.writerow([labels[i]] + [G(S[i, j]) for j in keep])


# The cases of more.csv: label, fixture, equating, link (SL, HB or given A,K), and the options
# (covs: the FROM and TO covariance files, None for none; default the fixture's two).
MORE = [
    ('tse-3pl-sl-inverted', '3pl', 'tse', 'SL', dict(inverted=True)),
    ('tse-graded-hb-inverted', 'graded', 'tse', 'HB', dict(inverted=True)),
    ('ose-3pl-sl', '3pl', 'ose', 'SL', {}),
    ('ose-graded-sl', 'graded', 'ose', 'SL', {}),
    ('ose-gpcm-hb-pop1-from', 'gpcm', 'ose', 'HB', dict(pop1_from=True)),
    ('ose-mixed-hb', 'mixed', 'ose', 'HB', dict(exclude=('M06', 'M07'))),
    ('ose-3pl-given', '3pl', 'ose', 'given', dict(given=(1.1, -0.25), pop2=(0.3, 1.1))),
    ('ose-graded-hb-symmetric', 'graded', 'ose', 'HB', dict(symmetric=True)),
    ('ose-3pl-ms', '3pl', 'ose', 'MS', {}),
    ('ose-gpcm-mm-inverted', 'gpcm', 'ose', 'MM', dict(inverted=True)),
    ('ose-3pl-sl-inverted', '3pl', 'ose', 'SL', dict(inverted=True, pop1_from=True, ose_lowest=True)),
    # The FROM covariance alone, without item M03 (an anchor, scored): M03 moves nothing.
    ('ose-3pl-sl-partial', '3pl', 'ose', 'SL', dict(covs=(PARTIAL, None))),
    # The TO covariance alone: the FROM form moves with the link only.
    ('ose-3pl-sl-to-only', '3pl', 'ose', 'SL', dict(covs=(None, os.path.join(DATA, '3pl', 'to-cov.csv')))),
    # A population far below the forms: the top scores' TO frequencies vanish under rounding (no SE
    # there), the rows below them carry SEs across steps of 1e-8.
    ('ose-gpcm-hb-low-population', 'gpcm', 'ose', 'HB', dict(pop1=(-3.9, 0.1))),
    # One far above: the lowest scores' frequencies are tiny but their cumulatives exact (SEs there).
    ('ose-gpcm-hb-high-population', 'gpcm', 'ose', 'HB', dict(pop1=(3.9, 0.1))),
    # equateIRT's conventions together: the link's criterion and both populations on the 30-point
    # Gauss-Hermite rule of the standard normal (weights divided by their sum), population 1 on the
    # FROM scale, the link estimated TO onto FROM and inverted.
    ('tse-graded-sl-equateirt', 'graded', 'tse', 'SL', dict(hermite=True, inverted=True)),
    ('ose-graded-sl-equateirt', 'graded', 'ose', 'SL', dict(hermite=True, inverted=True, pop1_from=True)),
]


def hermite_grid(n=30):
    x, w = np.polynomial.hermite_e.hermegauss(n)
    return x, w / w.sum()


def jacobian_se(F, T, covs, fn, method, gr, scores, opts):
    e0, base, *_ = fn(F, T, method, gr, scores, **opts)
    var = np.zeros(len(scores))
    for side, items in (('from', F), ('to', T)):
        if covs[side] is None:
            continue
        labels, S = covs[side]

        def value(moved, side=side):
            FF, TT = (moved, T) if side == 'from' else (F, moved)
            return fn(FF, TT, method, gr, scores, start=base, **opts)[0]
        J = dr.label_jacobian(items, labels, value, len(scores))
        var += np.einsum('ij,jk,ik->i', J, S, J)
    return e0, np.sqrt(var)


def setup(case, equating, opts):
    F = im.read_items(os.path.join(DATA, case, 'from.csv'))
    T = im.read_items(os.path.join(DATA, case, 'to.csv'))
    files = opts.get('covs', [os.path.join(DATA, case, f'{side}-cov.csv') for side in ('from', 'to')])
    covs = {side: dr.read_cov(path) if path else None for side, path in zip(('from', 'to'), files)}
    scored = [it for it in F if it['name'] not in opts.get('exclude', ())]
    top = sum(im.categories(it) - 1 for it in scored)
    if equating == 'tse':
        lowest = tcc(F, -40.0)
        return F, T, covs, [x for x in range(0, int(top) + 1) if lowest + 1e-6 < x < top], equivalents
    return F, T, covs, list(range(0, int(top) + 1)), observed


SIMULATED = ['tse-3pl-sl-inverted', 'ose-3pl-sl', 'ose-graded-sl', 'ose-gpcm-hb-pop1-from', 'ose-mixed-hb',
             'ose-3pl-sl-inverted']


def simulate(replications=500):
    """Empirical SDs of the equivalents over replications of the calibration noise drawn from both
    covariances (every parameter they name moved at once, the link solved again), against the delta
    SEs: the smallest and largest ratio empirical / delta over each case's scores with an SE."""
    gr = mr.grid()
    print('case                     scores  delta SE range     ratio min  ratio max')
    for label, case, equating, method, opts in MORE:
        if label not in SIMULATED:
            continue
        gr = hermite_grid() if opts.get('hermite') else mr.grid()
        F, T, covs, scores, fn = setup(case, equating, opts)
        run = {k: v for k, v in opts.items() if k != 'covs'}
        _, se = jacobian_se(F, T, covs, fn, method, gr, scores, run)
        base = fn(F, T, method, gr, scores, **run)[1]
        rng = np.random.default_rng(11)
        roots = {}
        for side in ('from', 'to'):
            labels, S = covs[side]
            w, U = np.linalg.eigh(S)
            roots[side] = (labels, U * np.sqrt(np.clip(w, 0, None)))
        out = []
        for _ in range(replications):
            moved = {}
            for side, items in (('from', F), ('to', T)):
                labels, root = roots[side]
                noise = dict(zip(labels, root @ rng.normal(size=len(labels))))
                moved[side] = [dr.with_noise(it, noise) for it in items]
            out.append(fn(moved['from'], moved['to'], method, gr, scores, start=base, **run)[0])
        sd = np.array(out).std(axis=0, ddof=1)
        ok = fn(F, T, method, gr, scores, **run)[2] if equating == 'ose' else [True] * len(scores)
        keep = [i for i in range(len(scores)) if ok[i]]
        ratio = sd[keep] / se[keep]
        print(f'{label:24s} {len(keep):6d}  {se[keep].min():.4f}-{se[keep].max():.4f}  {ratio.min():9.3f}  {ratio.max():9.3f}',
              flush=True)


def more():
    partial_cov()
    rows = []
    for label, case, equating, method, opts in MORE:
        gr = hermite_grid() if opts.get('hermite') else mr.grid()
        F, T, covs, scores, fn = setup(case, equating, opts)
        run = {k: v for k, v in opts.items() if k != 'covs'}
        e0, se = jacobian_se(F, T, covs, fn, method, gr, scores, run)
        ok = fn(F, T, method, gr, scores, **run)[2] if equating == 'ose' else [True] * len(scores)
        for x, e, s, good in zip(scores, e0, se, ok):
            rows.append((label, x, G(e), G(s) if good else ''))
            print(f'{label:24s} {x:3d} e {e:.8f} se {s:.8f}', flush=True)
    with open(os.path.join(OUT, 'more.csv'), 'w', newline='') as f:
        w = csv.writer(f, lineterminator='\n')
        w.writerow(['label', 'score', 'equivalent', 'se'])
        w.writerows(rows)


def main():
    os.makedirs(OUT, exist_ok=True)
    gr = mr.grid()
    rows = []
    for case, method in CASES:
        F = im.read_items(os.path.join(DATA, case, 'from.csv'))
        T = im.read_items(os.path.join(DATA, case, 'to.csv'))
        covs = {side: dr.read_cov(os.path.join(DATA, case, f'{side}-cov.csv')) for side in ('from', 'to')}
        lowest = tcc(F, -40.0)
        top = sum(im.categories(it) - 1 for it in F)
        scores = [x for x in range(0, int(top) + 1) if lowest + 1e-6 < x < top]
        e0, base = equivalents(F, T, method, gr, scores)
        var = np.zeros(len(scores))
        for side, items in (('from', F), ('to', T)):
            labels, S = covs[side]

            def value(moved, side=side):
                FF, TT = (moved, T) if side == 'from' else (F, moved)
                return equivalents(FF, TT, method, gr, scores, base)[0]
            J = dr.label_jacobian(items, labels, value, len(scores))
            var += np.einsum('ij,jk,ik->i', J, S, J)
        for x, e, v in zip(scores, e0, var):
            rows.append((case, method, x, G(e), G(np.sqrt(v))))
            print(f'{case:7s} {method} {x:3d} e {e:.8f} se {np.sqrt(v):.8f}', flush=True)
    with open(os.path.join(OUT, 'reference.csv'), 'w', newline='') as f:
        w = csv.writer(f, lineterminator='\n')
        w.writerow(['case', 'link_method', 'score', 'equivalent', 'se'])
        w.writerows(rows)


if __name__ == '__main__':
    if not {'--more', '--simulate'} & set(sys.argv[1:]):
        main()
    if '--more' in sys.argv[1:] or '--all' in sys.argv[1:]:
        more()
    if '--simulate' in sys.argv[1:]:
        simulate()
