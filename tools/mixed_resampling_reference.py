#!/usr/bin/python3
# Reference standard errors of linking a mixed-format test, computed apart from vordex: the anchor
# jackknife and bootstrap of mean/mean, mean/sigma, Haebara and Stocking-Lord on the generated pair
# tests/link/data/mixed/3pl-graded-nominal (3PL, graded and nominal anchors; the nominal ones take
# no part in the moment methods and Stocking-Lord), each replicate linked by tools/mixed_reference.py.
# Run from the repository root: /usr/bin/python3 tools/mixed_resampling_reference.py
#
# Conventions (vordex link's, as its documentation gives them):
# - Jackknife: each anchor pair left out in turn; SE = sqrt((n-1)/n * sum (c_i - mean)^2).
# - Bootstrap: replicate r of seed S draws n pairs with replacement by splitmix64 (as
#   tools/bootstrap_reference.py draws them); SE is the replicates' standard deviation, divisor B-1;
#   the interval is the 0.025 and 0.975 quantiles, linear between order statistics.
#
# Writes tests/link/data/mixed/resampling.csv: kind,method,replicates,se_A,se_K,ci_A_low,ci_A_high,
# ci_K_low,ci_K_high (the intervals empty for the jackknife), 17 significant digits.
import csv
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import irt_models as im  # noqa: E402
from bootstrap_reference import picks  # noqa: E402
from mixed_reference import grid, moments, solve  # noqa: E402

FIXTURE = os.path.join('tests', 'link', 'data', 'mixed', '3pl-graded-nominal')
OUT = os.path.join('tests', 'link', 'data', 'mixed', 'resampling.csv')
BOOTSTRAP, SEED = 20, 5
METHODS = ('MM', 'MS', 'HB', 'SL')


def G(x):
    return f'{x:.17g}'


def link(pairs, gr, method):
    if method in ('MM', 'MS'):
        return moments(pairs, method)
    A, K, _, _ = solve(pairs, gr, method, False)
    return A, K


def main():
    F = im.read_items(os.path.join(FIXTURE, 'from.csv'))
    T = im.read_items(os.path.join(FIXTURE, 'to.csv'))
    with open(os.path.join(FIXTURE, 'anchors.csv'), newline='') as f:
        where = [(int(r['from_position']), int(r['to_position'])) for r in csv.DictReader(f)]
    pairs = [(F[p - 1], T[q - 1]) for p, q in where]
    n = len(pairs)
    gr = grid(41, -4.0, 4.0, 'uniform')
    rows = []
    for m in METHODS:
        loo = np.array([link(pairs[:i] + pairs[i + 1:], gr, m) for i in range(n)])
        se = np.sqrt((n - 1) / n * ((loo - loo.mean(axis=0)) ** 2).sum(axis=0))
        rows.append(('jackknife', m, n, G(se[0]), G(se[1]), '', '', '', ''))
        reps = np.array([link([pairs[k] for k in picks(SEED, r, n)], gr, m) for r in range(BOOTSTRAP)])
        se = reps.std(axis=0, ddof=1)
        lo, hi = np.quantile(reps, 0.025, axis=0), np.quantile(reps, 0.975, axis=0)
        rows.append(('bootstrap', m, BOOTSTRAP, G(se[0]), G(se[1]), G(lo[0]), G(hi[0]), G(lo[1]), G(hi[1])))
        print(rows[-2], rows[-1], flush=True)
    with open(OUT, 'w', newline='') as f:
        w = csv.writer(f, lineterminator='\n')
        w.writerow(['kind', 'method', 'replicates', 'se_A', 'se_K', 'ci_A_low', 'ci_A_high', 'ci_K_low', 'ci_K_high'])
        w.writerows(rows)


if __name__ == '__main__':
    main()
