#!/usr/bin/python3
# Reference standard errors of the constants composed along a path of links, computed apart from
# vordex on the chain fixtures with more than one link on a path (tests/chain/data/triangle-3pl and
# six-forms-3pl), for mean/mean and mean/sigma (whose links are sums, so that every sample is linked
# at once; the composition does not depend on the method).
# Run from the repository root: /usr/bin/python3 tools/chain_se_reference.py (numpy).
#
# Conventions (vordex chain's, as its documentation gives them):
# - A form's constants: the shortest path's (tools/chain_reference.py: paths, along), each link of it
#   used forward or backward.
# - Bootstrap: plan row i seeds its samples with the i-th splitmix64 output of the seed, sample r from
#   that seed and r alone (chain_reference.row_seeds, sample); replicate r links every row on its own
#   sample r and composes them; SE = the replicates' standard deviation, divisor R - 1.
# - Jackknife: one anchor pair of one link left out at a time, every other link at its full constants;
#   SE^2 = sum over the links of (n - 1)/n sum_i (c_(i) - mean)^2 (a link off the path adds 0).
#
# Writes FIXTURE/composed_se.csv: base,method,se,samples,seed,form,se_A,se_K,replicates (the bootstrap
# replicates used; empty for the jackknife), 17 significant digits.
import csv
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chain_reference as cr  # noqa: E402
import irt_models as im  # noqa: E402
import mixed_reference as mr  # noqa: E402

NETWORKS = {'triangle-3pl': ['Z', 'X'], 'six-forms-3pl': ['G3', 'G5', 'G8']}
METHODS = ('MM', 'MS')
SAMPLES, SEED = 40, 9


def G(x):
    return f'{x:.17g}'


def read_form(path):
    """A form's items; a file without a model column holds 3PL items (tools/chain_fixtures_3pl.py)."""
    with open(path, newline='') as f:
        rows = list(csv.reader(f))
    if 'model' in rows[0]:
        return im.read_items(path)
    tmp = f'/tmp/chain-se-{os.getpid()}.csv'
    with open(tmp, 'w', newline='') as f:
        csv.writer(f, lineterminator='\n').writerows([['model'] + rows[0]] + [['3pl'] + r for r in rows[1:]])
    try:
        return im.read_items(tmp)
    finally:
        os.remove(tmp)


def load(folder):
    with open(os.path.join(folder, 'plan.csv'), newline='') as f:
        plan = list(csv.DictReader(f))
    items = {}
    for row in plan:
        for side in ('from', 'to'):
            if row[side] not in items:
                items[row[side]] = read_form(os.path.join(folder, row[side + '_file']))
    pairs = [[] for _ in plan]
    with open(os.path.join(folder, 'pairs.csv'), newline='') as f:
        for r in csv.DictReader(f):
            i = int(r['row']) - 1
            pairs[i].append((items[plan[i]['from']][int(r['from_position']) - 1],
                             items[plan[i]['to']][int(r['to_position']) - 1]))
    forms = list(dict.fromkeys([r['from'] for r in plan] + [r['to'] for r in plan]))
    return plan, forms, pairs


def shortest(plan, form, base):
    if form == base:
        return []
    ps = cr.paths(plan, form, base)
    lens = [len(p) for p in ps]
    return ps[lens.index(min(lens))]


def main():
    for name, bases in NETWORKS.items():
        folder = os.path.join('tests', 'chain', 'data', name)
        plan, forms, pairs = load(folder)
        full = {m: {i: mr.moments(pp, m) for i, pp in enumerate(pairs)} for m in METHODS}
        seeds = cr.row_seeds(SEED, len(plan))
        reps = {m: [{i: mr.moments([pp[k] for k in cr.sample(seeds[i], r, len(pp))], m)
                     for i, pp in enumerate(pairs)} for r in range(SAMPLES)] for m in METHODS}
        rows = []
        for base in bases:
            for m in METHODS:
                for f in forms:
                    p = shortest(plan, f, base)
                    boot = np.array([cr.along(p, rep) for rep in reps[m]])
                    se = boot.std(axis=0, ddof=1)
                    rows.append((base, m, 'bootstrap', SAMPLES, SEED, f, G(se[0]), G(se[1]), SAMPLES))
                    var = np.zeros(2)
                    for i, pp in enumerate(pairs):
                        n = len(pp)
                        loo = []
                        for k in range(n):
                            c = dict(full[m])
                            c[i] = mr.moments(pp[:k] + pp[k + 1:], m)
                            loo.append(cr.along(p, c))
                        loo = np.array(loo)
                        var += (n - 1) / n * ((loo - loo.mean(axis=0)) ** 2).sum(axis=0)
                    rows.append((base, m, 'jackknife', '', '', f, G(np.sqrt(var[0])), G(np.sqrt(var[1])), ''))
                    print(name, base, m, f, rows[-2][6:8], rows[-1][6:8])
        cr.write_csv(os.path.join(folder, 'composed_se.csv'),
                     ['base', 'method', 'se', 'samples', 'seed', 'form', 'se_A', 'se_K', 'replicates'], rows)


if __name__ == '__main__':
    main()
