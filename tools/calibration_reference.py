#!/usr/bin/python3
# Reference readings of the calibration programs' real files in tests/itemio/data/calibration, done
# apart from vordex's readers: each file split into whitespace tokens (or with Python's csv module)
# rather than by vordex's columns, and each conversion written afresh from the programs' published
# parameterisations. Writes tests/itemio/data/reference/<file>.csv: item, model, a, c, b1..bm with
# every value as the shortest text Python reads back as the same double.
# Run from the repository root; needs only the standard library.
import csv
import math
import os

DATA = os.path.join('tests', 'itemio', 'data', 'calibration')
OUT = os.path.join('tests', 'itemio', 'data', 'reference')


def flexmirt(path):
    rows = []
    with open(path, newline='') as f:
        for r in csv.reader(f, delimiter='\t'):
            if not r or r[0] != '1':
                continue
            name, code, k = r[1], int(r[4]), int(r[5])
            v = [float(x) for x in r[6:]]
            if code == 1:      # logit g, intercept, slope: P = g + (1 - g) / (1 + exp(-(a t + c)))
                lg, c, a = v
                rows.append((name, '3pl', a, 1 / (1 + math.exp(-lg)), [-c / a]))
            elif code == 2:    # K-1 intercepts, slope: b_k = -c_k / a
                a = v[k - 1]
                rows.append((name, '2pl' if k == 2 else 'graded', a, 0.0, [-c / a for c in v[:k - 1]]))
    return rows


def bilog(path):
    rows = []
    with open(path) as f:
        lines = f.read().split('\n')
    for line in lines[4:]:
        t = line.split()
        if not t:
            continue
        # name, subtest, 12 numbers (intercept, se, slope, se, threshold, se, dispersion, se,
        # asymptote, se, drift, se), the location/key field
        assert len(t) == 15, line
        num = [float(x) for x in t[2:14]]
        a, b, c, c_se = num[2], num[4], num[8], num[9]
        assert abs(num[0] + a * b) < 1e-3, line  # the intercept is -a b, to the printed digits
        rows.append((t[0], '2pl' if c == 0 and c_se == 0 else '3pl', a, c, [b]))
    return rows


def parscale(path):
    with open(path) as f:
        lines = [ln.rstrip('\r') for ln in f.read().split('\n')]
    head = lines[2].split()
    nblocks = int(head[1])
    tokens = []
    i = 3
    while len(tokens) < nblocks:
        tokens += lines[i].split()
        i += 1
    while not lines[i].startswith('GROUP'):
        i += 1
    body = [ln for ln in lines[i + 1:] if ln.strip()]
    rows = []
    j = 0
    while j < len(body):
        h = body[j]
        # name and categories run together when the categories fill their field: split by position
        cats, ident = int(h[8:13]), h[13:17].strip()
        a, _, loc, _, g, g_se = (float(x) for x in h[17:].split())
        cat = [float(x) for x in body[j + 1].split()]
        assert len(cat) == cats
        j += 3
        if cats == 2:
            rows.append((ident, '2pl' if g == 0 and g_se == 0 else '3pl', a, g, [loc - cat[0]]))
        else:  # graded: b_k = location - c_k, the last category's 0 left out
            rows.append((ident, 'graded', a, 0.0, [loc - c for c in cat[:-1]]))
    return rows


def icl(path):
    rows = []
    with open(path) as f:
        for line in f:
            t = line.split()
            if t:
                a, b, c = (float(x) for x in t[1:])
                rows.append((t[0], '2pl' if c == 0 else '3pl', a, c, [b]))
    return rows


def winsteps(path):
    rows = []
    names = None
    with open(path) as f:
        for line in f:
            line = line.rstrip('\r\n')
            if line.startswith(';'):
                if 'MEASURE' in line:
                    names = line[1:].split()
                continue
            t = line.split()
            n = len(names) - 1  # NAME is last and may hold blanks
            cell = dict(zip(names[:n], t[:n]))
            if float(cell['ST']) > 0:
                rows.append((' '.join(t[n:]), '1pl', 1.0, 0.0, [float(cell['MEASURE'])]))
    return rows


READERS = {
    '2PLM_example-prm.txt': flexmirt,
    '3PLM_example-prm.txt': flexmirt,
    'C12302PL.PAR': bilog,
    'parscale_sample.PAR': parscale,
    'mondaty.par': icl,
    'winsteps_ifile.txt': winsteps,
}

if __name__ == '__main__':
    os.makedirs(OUT, exist_ok=True)
    for name, reader in READERS.items():
        rows = reader(os.path.join(DATA, name))
        most = max(len(r[4]) for r in rows)
        with open(os.path.join(OUT, name + '.csv'), 'w', newline='') as f:
            w = csv.writer(f, lineterminator='\n')
            w.writerow(['item', 'model', 'a', 'c'] + [f'b{k}' for k in range(1, most + 1)])
            for item, model, a, c, b in rows:
                w.writerow([item, model, repr(a), repr(c)] + [repr(x) for x in b] + [''] * (most - len(b)))
        print(f'{name}: {len(rows)} items')
