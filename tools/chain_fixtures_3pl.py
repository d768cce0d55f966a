#!/usr/bin/python3
# Networks of 3PL forms only, for the chain tests to run end to end before the item files carry a
# model per item: the triangle and the six grades of tools/chain_reference.py with every item 3PL
# (D = 1), written and given
# its reference values by that script's own build (its header states the conventions), then the
# files' model column dropped (every item is 3PL; the values do not depend on the column).
# Run from the repository root: /usr/bin/python3 tools/chain_fixtures_3pl.py
import csv
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chain_reference as cr  # noqa: E402
import mixed_reference as mr  # noqa: E402


def triangle_3pl():
    rng = np.random.default_rng(2203)
    truth = {'Z': (1.0, 0.0), 'Y': (1.1, 0.4), 'X': (0.9, -0.3)}
    groups = {'XYZ': 4, 'XY': 10, 'YZ': 10, 'XZ': 10, 'X': 8, 'Y': 8, 'Z': 8}
    forms = {f: [] for f in truth}
    n = 0
    for g, count in groups.items():
        for _ in range(count):
            n += 1
            it = mr.gen_item(rng, '3pl', 2, f'B{n:02d}')
            for f in g:
                forms[f].append(cr.carried(rng, it, *truth[f], 0.05))
    for f in forms:
        forms[f] = [forms[f][i] for i in rng.permutation(len(forms[f]))]
    plan = [{'from': 'Y', 'to': 'Z', 'positions': True}, {'from': 'X', 'to': 'Y', 'positions': False},
            {'from': 'X', 'to': 'Z', 'positions': False}]
    return forms, truth, plan, [], ['Z', 'X', 'Y']


def drop_model_column(folder):
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        with open(path, newline='') as f:
            rows = list(csv.reader(f))
        if not rows or rows[0][:2] != ['item', 'model']:
            continue
        assert all(r[1] == '3pl' for r in rows[1:]), path
        with open(path, 'w', newline='') as f:
            csv.writer(f, lineterminator='\n').writerows([r[:1] + r[2:] for r in rows])


def six_forms_3pl():
    """The six grades of chain_reference.six_forms, every bank item drawn as a 3PL item with D = 1."""
    drawn = mr.gen_item

    def gen_3pl(rng, model, k, name, D=1.0, location_form=False):
        return drawn(rng, '3pl', k, name, D=1.0)
    mr.gen_item = gen_3pl
    try:
        return cr.six_forms()
    finally:
        mr.gen_item = drawn


if __name__ == '__main__':
    for name, network in (('triangle-3pl', triangle_3pl()), ('six-forms-3pl', six_forms_3pl())):
        cr.build(name, network)
        drop_model_column(os.path.join(cr.OUT, name))
