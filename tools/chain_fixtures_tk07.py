#!/usr/bin/python3
# A chain of six grade forms in the fixed-column layout of published 3PL estimates: the real grade 3
# and grade 4 forms of shared/data/cases/tk07_g4_onto_g3 (to.dat, from.dat), copied byte for byte, and
# grades 5 to 8 generated in the same layout; then, read back from those files as `vordex chain` reads
# a file with a format, every link, every form's composed constants onto each base, and both
# simultaneous fits. Writes tests/chain/data/tk07-grades/.
# Run from the repository root: /usr/bin/python3 tools/chain_fixtures_tk07.py (numpy, scipy).
#
# Conventions: those of tools/chain_reference.py (composition, paths, Haberman's fits and the
# columns of every file written) and tools/mixed_reference.py (the link methods, 41 uniform points
# on [-4, 4]); besides:
# - The layout: one item per record, a, b, c read with the format (3F10.5), records ending CR LF, the
#   slopes on the normal-ogive metric. Items have no names: an item is its record number from 1, the
#   anchors of every plan row are positions, and the fits' items and units are those numbers.
# - Reading: each value is stored in single precision (the decimal text to the nearest float32), and
#   each slope is multiplied by the single-precision 1.702 and the product stored in single
#   precision again, as the dialog run's reader does; the items then take D = 1 (the slope is already
#   on the logistic metric). Every later computation is in double precision.
# - The generated grades: grade g + 1's first 12 to 16 items are grade g's last ones (as grade 4's
#   first 13 are grade 3's last 13), taken as written in grade g's file, carried onto grade g + 1's
#   scale by theta_g = A theta_(g+1) + K (slope a A, location (b - K) / A) with a little noise
#   (slope times exp(N(0, 0.03)), location plus N(0, 0.03), asymptote plus N(0, 0.01)), then its own
#   items; every value rounded to the five decimals of the format.
# - truth.csv: from,to,true_A,true_K: the constants each generated grade was carried by onto the grade
#   before it, before the noise (the real grades' constants are not known).
import os
import shutil
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chain_reference as cr  # noqa: E402

# The project's data folder beside the repository (or beside the folder of its worktrees).
REAL = next((p for p in (os.path.join(up, 'shared', 'data', 'cases', 'tk07_g4_onto_g3') for up in ('..', '../..'))
             if os.path.isdir(p)), None)
OUT = os.path.join(cr.OUT, 'tk07-grades')
FORMAT = '(3F10.5)'
NORMAL_F32 = np.float32(1.702)
NAMES = ['G3', 'G4', 'G5', 'G6', 'G7', 'G8']
BASES = ['G3', 'G5', 'G8']


def read_dat(path):
    """The items of a (3F10.5) file on the normal metric, as the formatted reader stores them."""
    with open(path, 'rb') as f:
        records = f.read().split(b'\n')
    assert records[-1] == b'', f'{path}: the last record has no line end'
    items = []
    for rec in records[:-1]:
        rec = rec.rstrip(b'\r').decode('ascii')
        if not rec.strip():
            continue
        fields = [rec[10 * i:10 * (i + 1)] for i in range(3)]
        assert all('.' in x for x in fields), f'{path}: a field without its decimal point: {rec!r}'
        a, b, c = (np.float32(float(x)) for x in fields)
        a = np.float32(np.float64(a) * np.float64(NORMAL_F32))  # exact in double, then single
        items.append({'name': str(len(items) + 1), 'model': '3pl', 'D': 1.0, 'a': float(a),
                      'b': np.array([float(b)]), 'c': float(c)})
    return items


def raw_dat(path):
    """The (a, b, c) values as the file writes them, one tuple per record."""
    with open(path, 'rb') as f:
        lines = [r.rstrip(b'\r').decode('ascii') for r in f.read().split(b'\n')[:-1]]
    return [tuple(float(r[10 * i:10 * (i + 1)]) for i in range(3)) for r in lines if r.strip()]


def write_dat(path, values):
    with open(path, 'wb') as f:
        for a, b, c in values:
            rec = f'{a:10.5f}{b:10.5f}{c:10.5f}'
            assert len(rec) == 30 and '-0.00000' not in rec, rec
            f.write(rec.encode('ascii') + b'\r\n')


def generate():
    """Grades 5 to 8: (values per form, the plan rows with their positions, the generating constants)."""
    rng = np.random.default_rng(2207)
    step = [(1.04, 0.42), (1.06, 0.38), (0.97, 0.35), (1.05, 0.30)]  # theta_g = A theta_(g+1) + K
    sizes = [40, 44, 38, 46]
    overlap = [14, 15, 12, 16]
    values = {'G3': raw_dat(os.path.join(REAL, 'to.dat')), 'G4': raw_dat(os.path.join(REAL, 'from.dat'))}
    plan = [{'from': 'G4', 'to': 'G3', 'pairs': [(p, p + 13) for p in range(1, 14)]}]
    for g in range(4):
        before, form = NAMES[g + 1], NAMES[g + 2]
        (A, K), k, prev = step[g], overlap[g], values[NAMES[g + 1]]
        out = []
        for a, b, c in prev[-k:]:
            out.append((a * A * np.exp(rng.normal(0, 0.03)), (b - K) / A + rng.normal(0, 0.03),
                        float(np.clip(c + rng.normal(0, 0.01), 0.01, 0.4))))
        for _ in range(sizes[g] - k):
            out.append((rng.uniform(0.45, 1.4), rng.normal(0.2, 1.0), rng.uniform(0.05, 0.3)))
        values[form] = [tuple(round(float(v), 5) + 0.0 for v in t) for t in out]
        n = len(prev)
        plan.append({'from': form, 'to': before, 'pairs': [(p, n - k + p) for p in range(1, k + 1)]})
    return values, plan, [(NAMES[g + 2], NAMES[g + 1], A, K) for g, (A, K) in enumerate(step)]


def positions(ps):
    """1-13 for a run of consecutive positions."""
    assert ps == list(range(ps[0], ps[-1] + 1))
    return f'{ps[0]}-{ps[-1]}'


def main():
    assert REAL, 'shared/data/cases/tk07_g4_onto_g3 is not beside the repository'
    values, plan, truth = generate()
    os.makedirs(OUT, exist_ok=True)
    files = {f: f'{f.lower()}.dat' for f in NAMES}
    shutil.copyfile(os.path.join(REAL, 'to.dat'), os.path.join(OUT, files['G3']))
    shutil.copyfile(os.path.join(REAL, 'from.dat'), os.path.join(OUT, files['G4']))
    for f in NAMES[2:]:
        write_dat(os.path.join(OUT, files[f]), values[f])
    items = {f: read_dat(os.path.join(OUT, files[f])) for f in NAMES}
    for f in NAMES:
        assert len(items[f]) == len(values[f]), f
    pairs = [row['pairs'] for row in plan]
    reading = ['3pl', FORMAT, FORMAT, 'normal', 'normal']
    cr.write_csv(os.path.join(OUT, 'plan.csv'),
                 ['from', 'to', 'from_file', 'to_file', 'anchors', 'to_anchors', 'model', 'from_format', 'to_format',
                  'from_metric', 'to_metric'],
                 [(r['from'], r['to'], files[r['from']], files[r['to']], positions([p for p, _ in r['pairs']]),
                   positions([q for _, q in r['pairs']])) + tuple(reading) for r in plan])
    cr.write_csv(os.path.join(OUT, 'pairs.csv'),
                 ['row', 'from', 'to', 'from_item', 'to_item', 'from_position', 'to_position'],
                 [(i + 1, r['from'], r['to'], str(p), str(q), p, q) for i, r in enumerate(plan) for p, q in r['pairs']])
    cr.write_csv(os.path.join(OUT, 'truth.csv'), ['from', 'to', 'true_A', 'true_K'],
                 [(f, t, repr(A), repr(K)) for f, t, A, K in truth])

    # every link, every form's path onto every base, both simultaneous fits and their errors
    cr.references(OUT, 'tk07-grades', NAMES, items, plan, pairs, BASES)

if __name__ == '__main__':
    main()
