#!/usr/bin/python3
# Writes the CSV item files of tests/link/data from the fixed-column item files they come from.
# Run from the repository root: tools/make_link_testdata.py
import os

SHARED = os.path.join('..', 'shared', 'data')
OUT = os.path.join('tests', 'link', 'data')


def records(path):
    with open(path) as f:
        return [[float(line[i:i + 10]) for i in range(0, len(line.rstrip('\r\n')), 10)]
                for line in f if line.strip()]


def write(name, header, rows):
    path = os.path.join(OUT, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w', newline='\n') as f:
        f.write(','.join(header) + '\n')
        for i, r in enumerate(rows):
            f.write(','.join([str(i + 1)] + ['' if v is None else f'{v:.5f}' for v in r]) + '\n')


def dichotomous(case, src_from, src_to):
    for side, src in (('from', src_from), ('to', src_to)):
        write(f'{case}/{side}.csv', ['item', 'a', 'b', 'c'], records(src))


def two_pl(case, src_from, src_to):
    for side, src in (('from', src_from), ('to', src_to)):
        write(f'{case}/{side}.csv', ['item', 'a', 'b'], [r[:2] for r in records(src)])


def one_pl(case, src_from, src_to):
    for side, src in (('from', src_from), ('to', src_to)):
        write(f'{case}/{side}.csv', ['item', 'b'], [[r[1]] for r in records(src)])


def lumdar(path, cats):
    recs = records(path)
    items = []
    for i in range(0, len(recs), cats):
        items.append([r[0] for r in recs[i:i + cats]] + [r[1] for r in recs[i:i + cats]])
    return items


def multilog(path, cats):
    # Contrasts to category parameters: s = -1/NC; first category s * sum, then first + contrast.
    m = cats - 1
    items = []
    for r in records(path):
        out = []
        for group in (r[:m], r[m:2 * m]):
            first = sum(-1.0 / cats * v for v in group)
            out.append([first] + [first + v for v in group])
        items.append(out[0] + out[1])
    return items


def nominal(case, items_from, items_to, cats):
    header = ['item'] + [f'a{k}' for k in range(1, cats + 1)] + [f'c{k}' for k in range(1, cats + 1)]
    write(f'{case}/from.csv', header, items_from)
    write(f'{case}/to.csv', header, items_to)


def graded(case, src_from, src_to):
    # Odd items have the high weight on the last category (thresholds as read), even items on
    # category 1 (thresholds in reverse order in the file).
    for side, src in (('from', src_from), ('to', src_to)):
        rows = []
        for i, r in enumerate(records(src)):
            t = r[1:]
            rows.append([r[0]] + (t if i % 2 == 0 else t[::-1]))
        write(f'{case}/{side}.csv', ['item', 'a', 'b1', 'b2', 'b3'], rows)


kb = os.path.join(SHARED, 'kb04')
dichotomous('kb04-3pl', f'{kb}/formx-3pl.dat', f'{kb}/formy-3pl.dat')
two_pl('kb04-2pl', f'{kb}/formx-3pl.dat', f'{kb}/formy-3pl.dat')
one_pl('kb04-1pl', f'{kb}/formx-3pl.dat', f'{kb}/formy-3pl.dat')
cases = os.path.join(SHARED, 'cases')
dichotomous('tk07', f'{cases}/tk07_g4_onto_g3/from.dat', f'{cases}/tk07_g4_onto_g3/to.dat')
two_pl('est2pl', f'{cases}/est2pl_f5_onto_f1/from.dat', f'{cases}/est2pl_f5_onto_f1/to.dat')
act = os.path.join(SHARED, 'act-nominal')
nominal('act-nominal', lumdar(f'{act}/1998-lumdar.dat', 5), multilog(f'{act}/1997-multilog.dat', 5), 5)
nominal('nominal-pairs', lumdar('examples/nominal-pairs/from.dat', 5), lumdar('examples/nominal-pairs/to.dat', 5), 5)
graded('graded', 'examples/graded/from.dat', 'examples/graded/to.dat')
dichotomous('largest-3pl', 'examples/largest-3pl/from.dat', 'examples/largest-3pl/to.dat')


def noisy(case, source):
    # The same FROM items with estimation-like noise (fixed seed), so that no method's start is
    # already its answer: log a, b and c each moved a little.
    import math
    import random
    rnd = random.Random(14)
    rows = []
    for a, b, c in records(source):
        rows.append([a * math.exp(rnd.gauss(0, 0.1)), b + rnd.gauss(0, 0.1), min(max(c + rnd.gauss(0, 0.02), 0.0), 0.5)])
    write(f'{case}/from.csv', ['item', 'a', 'b', 'c'], rows)
    write(f'{case}/to.csv', ['item', 'a', 'b', 'c'], records('examples/largest-3pl/to.dat'))


noisy('largest-3pl-noisy', 'examples/largest-3pl/from.dat')
