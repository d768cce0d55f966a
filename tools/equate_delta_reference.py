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


def equivalents(F, T, method, gr, scores, start=None):
    names = {it['name']: it for it in T}
    pairs = [(it, names[it['name']]) for it in F if it['name'] in names]
    A, K = dr.linking(pairs, gr, method, False, start)
    out = []
    for x in scores:
        th = brentq(lambda t: tcc(F, t) - x, -40, 40, xtol=1e-14, rtol=1e-15)
        out.append(tcc(T, A * th + K))
    return np.array(out), (A, K)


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
            index = {}
            for j, it in enumerate(items):
                for label, key, idx in dr.param_keys(it):
                    index[f"{it['name']}:{label}"] = (j, key, idx)
            J = np.zeros((len(scores), len(labels)))
            for c, l in enumerate(labels):
                j, key, idx = index[l]
                vals = []
                for sign in (1, -1):
                    moved = list(items)
                    moved[j] = dr.moved(items[j], key, idx, sign * 1e-5)
                    FF, TT = (moved, T) if side == 'from' else (F, moved)
                    vals.append(equivalents(FF, TT, method, gr, scores, base)[0])
                J[:, c] = (vals[0] - vals[1]) / 2e-5
            var += np.einsum('ij,jk,ik->i', J, S, J)
        for x, e, v in zip(scores, e0, var):
            rows.append((case, method, x, G(e), G(np.sqrt(v))))
            print(f'{case:7s} {method} {x:3d} e {e:.8f} se {np.sqrt(v):.8f}', flush=True)
    with open(os.path.join(OUT, 'reference.csv'), 'w', newline='') as f:
        w = csv.writer(f, lineterminator='\n')
        w.writerow(['case', 'link_method', 'score', 'equivalent', 'se'])
        w.writerows(rows)


if __name__ == '__main__':
    main()
