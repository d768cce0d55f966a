#!/usr/bin/python3
# The item models of a mixed-format test written apart from vordex, for its reference scripts: category
# probabilities, expected item scores, the transformation onto another scale, and the mixed item file.
#
# Conventions (the lead's for mixed-format linking; the references of tools/mixed_reference.py and
# tools/chain_reference.py rest on them):
# - An item is a dict: name, model, D, and the model's parameters as below. theta may be a numpy array,
#   complex values allowed (the references take complex-step derivatives through these functions).
# - D, the scaling constant, is the item's own: the `scaling` cell, else the file's default (1, or 1.702
#   for a file on the normal metric). Nominal and mcm items have no D.
# - 1pl:  P = 1 / (1 + exp(-D a (t - b))), a the fixed slope (1 unless the row gives one).
#   2pl:  the same with a free slope.  3pl: P = c + (1 - c) / (1 + exp(-D a (t - b))).
#   Categories 0 (wrong) and 1 (right); the expected score is P.
# - graded (thresholds b1 < ... < bm, categories 0..m): P*_j = 1 / (1 + exp(-D a (t - b_j))),
#   P_0 = 1 - P*_1, P_j = P*_j - P*_{j+1}, P_m = P*_m.
# - gpcm (steps b1..bm, categories 0..m): P_k proportional to exp(sum_{v<=k} D a (t - b_v)), the empty sum
#   for k = 0. The location form b, d1..dm has steps b_v = b - d_v. pcm: gpcm with a = 1.
# - nominal (a1..ak, c1..ck, categories 1..k): P_k proportional to exp(a_k t + c_k).
# - mcm (a0..am, c0..cm, d1..dm with sum d = 1; response categories 1..m, latent category 0):
#   P_k = [exp(a_k t + c_k) + d_k exp(a_0 t + c_0)] / sum_{h=0..m} exp(a_h t + c_h).
# - Expected item score: sum k P_k over categories 0..k-1 (dichotomous 0/1). Defined for 1-3pl, graded,
#   gpcm, pcm; nominal and mcm items have no scores.
# - The transformation by (A, K) carries an item from a scale theta to theta' = A theta + K:
#   a -> a/A and every b, threshold and step -> A b + K (the location form: b -> A b + K, d -> A d);
#   nominal and mcm: a_h -> a_h/A, c_h -> c_h - (K/A) a_h, mcm d unchanged. A 1pl item with A != 1 becomes
#   a 2pl item with slope a/A, a pcm item a gpcm item with a = 1/A (their slope is no longer the fixed one).
#   The way back is the transformation by (1/A, -K/A).
# - The number of categories of an item (the `categories` cell): 2 for 1-3pl, m + 1 for graded, gpcm and
#   pcm with m thresholds or steps, k for nominal, m (the response categories, the latent one not counted)
#   for mcm.
# - The mixed item file: a CSV file whose header names the columns in any order and either case, blanks
#   around cells dropped: `model` (1pl, 2pl, 3pl, graded, gpcm, pcm, nominal, mcm), optional `item` (names;
#   else the row's number from 1), optional `categories` and `scaling`, and the parameter columns a, b, c,
#   b1.., d1.., a0.., c0.. . A row's model uses: 1pl b (a allowed as its fixed slope); 2pl a b; 3pl a b c;
#   graded a b1..bm; gpcm a b1..bm or a b d1..dm; pcm b1..bm; nominal a1..ak c1..ck; mcm a0..am c0..cm d1..dm.
#   Every other cell of the row is empty or NA; a filled cell the model does not use is an error, and so
#   is a numbered column filled after an empty one, or a count that differs from `categories`.
#
# Run as a script it checks every transformation by invariance: the transformed item at A t + K has the
# category probabilities of the original at t, and the way back restores the parameters.
import csv

import numpy as np

MODELS = ('1pl', '2pl', '3pl', 'graded', 'gpcm', 'pcm', 'nominal', 'mcm')
NORMAL = 1.702
HAS_D = ('1pl', '2pl', '3pl', 'graded', 'gpcm', 'pcm')
DICHOTOMOUS = ('1pl', '2pl', '3pl')
FREE_SLOPE = ('2pl', '3pl', 'graded', 'gpcm')  # slope values of the moment methods and of Haberman's
SCORED = ('1pl', '2pl', '3pl', 'graded', 'gpcm', 'pcm')  # take part in Stocking-Lord and the moments


def sigmoid(z):
    return 1.0 / (1.0 + np.exp(-z))


def _softmax(z):
    z = z - np.max(z.real, axis=0)  # a real shift: the quotient is the same, complex steps pass
    e = np.exp(z)
    return e / e.sum(axis=0)


def steps(item):
    """The steps b_v of a gpcm or pcm item, whichever form it was read in."""
    if item.get('form') == 'location':
        return item['b0'] - item['d']
    return item['b']


def categories(item):
    m = item['model']
    if m in DICHOTOMOUS:
        return 2
    if m in ('graded', 'gpcm', 'pcm'):
        return len(steps(item)) + 1
    if m == 'nominal':
        return len(item['a'])
    return len(item['d'])


def probs(item, t):
    """Rows: the category probabilities of the item at the abilities t (categories 0..k-1; mcm 1..m)."""
    t = np.atleast_1d(t)
    m, D = item['model'], item.get('D', 1.0)
    if m in DICHOTOMOUS:
        p = item['c'] + (1 - item['c']) * sigmoid(D * item['a'] * (t - item['b'][0]))
        return np.vstack([1 - p, p])
    if m == 'graded':
        star = sigmoid(D * item['a'] * (t[None, :] - item['b'][:, None]))
        upper = np.vstack([np.ones_like(star[:1]), star])
        lower = np.vstack([star, np.zeros_like(star[:1])])
        return upper - lower
    if m in ('gpcm', 'pcm'):
        a = item['a'] if m == 'gpcm' else 1.0
        s = steps(item)
        z = np.cumsum(D * a * (t[None, :] - s[:, None]), axis=0)
        return _softmax(np.vstack([np.zeros_like(z[:1]), z]))
    if m == 'nominal':
        return _softmax(np.outer(item['a'], t) + item['c'][:, None])
    z = np.outer(item['a'], t) + item['c'][:, None]  # mcm
    z = z - np.max(z.real, axis=0)
    e = np.exp(z)
    return (e[1:] + item['d'][:, None] * e[0]) / e.sum(axis=0)


def haebara_curves(item, t):
    """The curves Haebara compares: one (the upper category) for a two-category item of a scored
    model, every category for graded, gpcm and pcm items of 3+ categories and for nominal items,
    categories 1..m for mcm items."""
    p = probs(item, t)
    if item['model'] in SCORED and p.shape[0] == 2:
        return p[1:]
    return p


def score(item, t):
    """Expected item score, categories scored 0..k-1."""
    if item['model'] not in SCORED:
        raise ValueError(f"{item['model']} items have no expected score")
    p = probs(item, t)
    return np.arange(p.shape[0]) @ p


def transform(item, A, K):
    """The item carried onto the scale A t + K."""
    m = item['model']
    out = dict(item)
    if m in ('nominal', 'mcm'):
        out['a'] = item['a'] / A
        out['c'] = item['c'] - (K / A) * item['a']
        return out
    if m == 'pcm':
        out['a'] = 1.0
    if m in ('1pl', 'pcm') and A != 1:
        out['model'] = '2pl' if m == '1pl' else 'gpcm'
    out['a'] = out['a'] / A
    if item.get('form') == 'location':
        out['b0'] = A * item['b0'] + K
        out['d'] = A * item['d']
    else:
        out['b'] = A * item['b'] + K
    return out


def slope_values(item):
    """The free slope values of the moment methods and of Haberman's linking, on the logistic metric."""
    return [item['D'] * item['a']] if item['model'] in FREE_SLOPE else []


def location_values(item):
    """The location values: b of 1-3pl items, each graded threshold, each gpcm or pcm step."""
    m = item['model']
    if m in DICHOTOMOUS or m == 'graded':
        return list(item['b'])
    if m in ('gpcm', 'pcm'):
        return list(steps(item))
    return []


# ---------------------------------------------------------------------------------------------------
# The mixed item file.

def _is_empty(cell):
    return cell == '' or cell.upper() == 'NA'


def _numbered(cells, letter, first, where):
    """Values of the columns letter+first, letter+first+1, ... up to the first empty one; a filled
    column after it is an error."""
    vals, n, ended = [], first, None
    while f'{letter}{n}' in cells:
        cell = cells[f'{letter}{n}']
        if _is_empty(cell):
            ended = ended or f'{letter}{n}'
        elif ended:
            raise ValueError(f'{where}: column {letter}{n} is filled after the empty column {ended}')
        else:
            vals.append(float(cell))
        n += 1
    return np.array(vals)


def read_items(path, default_D=1.0):
    with open(path, newline='', encoding='utf-8-sig') as f:
        rows = list(csv.reader(f))
    header = [h.strip().lower() for h in rows[0]]
    items = []
    for line, raw in enumerate(rows[1:], start=2):
        if all(not c.strip() for c in raw):
            continue
        where = f'{path}:{line}'
        if len(raw) != len(header):
            raise ValueError(f'{where}: {len(raw)} cells, the header has {len(header)}')
        cells = dict(zip(header, (c.strip() for c in raw)))
        model = cells['model'].lower()
        if model not in MODELS:
            raise ValueError(f'{where}: unknown model {model!r}')
        name = cells.get('item') or str(len(items) + 1)
        it = {'name': name, 'model': model}
        used = {'item', 'model', 'categories', 'scaling'}
        num = lambda col: float(cells[col])
        filled = lambda col: col in cells and not _is_empty(cells[col])
        if model in DICHOTOMOUS:
            it['a'] = num('a') if filled('a') else 1.0
            if model != '1pl' and not filled('a'):
                raise ValueError(f'{where}: {model} needs a')
            it['b'] = np.array([num('b')])
            it['c'] = num('c') if model == '3pl' else 0.0
            used |= {'a', 'b', 'c'} if model == '3pl' else {'a', 'b'}
        elif model == 'graded' or (model in ('gpcm', 'pcm') and not filled('b')):
            it['a'] = num('a') if model != 'pcm' else 1.0
            it['b'] = _numbered(cells, 'b', 1, where)
            used |= {'a', 'b'} if model != 'pcm' else set()
            used |= {f'b{i}' for i in range(1, len(it['b']) + 1)}
        elif model in ('gpcm', 'pcm'):  # the location form b, d1..dm
            it['a'] = num('a') if model == 'gpcm' else 1.0
            it['b0'], it['form'] = num('b'), 'location'
            it['d'] = _numbered(cells, 'd', 1, where)
            used |= ({'a'} if model == 'gpcm' else set()) | {'b'} | {f'd{i}' for i in range(1, len(it['d']) + 1)}
        elif model == 'nominal':
            it['a'], it['c'] = _numbered(cells, 'a', 1, where), _numbered(cells, 'c', 1, where)
            k = len(it['a'])
            if len(it['c']) != k or k < 2:
                raise ValueError(f'{where}: a nominal item needs as many a as c cells, at least two')
            used |= {f'a{i}' for i in range(1, k + 1)} | {f'c{i}' for i in range(1, k + 1)}
        else:
            it['a'], it['c'] = _numbered(cells, 'a', 0, where), _numbered(cells, 'c', 0, where)
            it['d'] = _numbered(cells, 'd', 1, where)
            m = len(it['d'])
            if len(it['a']) != m + 1 or len(it['c']) != m + 1 or m < 2:
                raise ValueError(f'{where}: an mcm item needs a0..am, c0..cm and d1..dm, m >= 2')
            if abs(it['d'].sum() - 1) > 1e-6:
                raise ValueError(f'{where}: the d of an mcm item sum to {it["d"].sum()}, not 1')
            used |= {f'{l}{i}' for l in 'ac' for i in range(m + 1)} | {f'd{i}' for i in range(1, m + 1)}
        for col, cell in cells.items():
            if col not in used and not _is_empty(cell):
                raise ValueError(f'{where}: column {col} is not a parameter of {model} items')
        if model in HAS_D:
            it['D'] = num('scaling') if filled('scaling') else default_D
        elif filled('scaling'):
            raise ValueError(f'{where}: {model} items have no scaling constant')
        if filled('categories') and int(cells['categories']) != categories(it):
            raise ValueError(f'{where}: categories {cells["categories"]}, the row has {categories(it)}')
        items.append(it)
    return items


def _cells(it, digits):
    """The filled cells of one item in the mixed layout, numbers rounded to `digits` decimals (None:
    17 significant digits)."""
    f = (lambda v: f'{float(v):.17g}') if digits is None else (lambda v: f'{float(v):.{digits}f}')
    m = it['model']
    c = {'item': it['name'], 'model': m}
    if m in DICHOTOMOUS:
        if m != '1pl' or it['a'] != 1.0:
            c['a'] = f(it['a'])
        c['b'] = f(it['b'][0])
        if m == '3pl':
            c['c'] = f(it['c'])
    elif it.get('form') == 'location':
        if m != 'pcm':
            c['a'] = f(it['a'])
        c['b'] = f(it['b0'])
        c.update({f'd{i + 1}': f(v) for i, v in enumerate(it['d'])})
    elif m in ('graded', 'gpcm', 'pcm'):
        if m != 'pcm':
            c['a'] = f(it['a'])
        c.update({f'b{i + 1}': f(v) for i, v in enumerate(it['b'])})
    else:
        base = 1 if m == 'nominal' else 0
        c.update({f'a{i + base}': f(v) for i, v in enumerate(it['a'])})
        c.update({f'c{i + base}': f(v) for i, v in enumerate(it['c'])})
        if m == 'mcm':
            c.update({f'd{i + 1}': f(v) for i, v in enumerate(it['d'])})
    if m in HAS_D and it.get('D', 1.0) != 1.0:
        c['scaling'] = f'{it["D"]:g}'
    c['categories'] = str(categories(it))
    return c


def write_items(path, items, empty='', digits=5, with_categories=False):
    """Write items in the mixed layout; unused cells are `empty` ('' or 'NA')."""
    rows = [_cells(it, digits) for it in items]
    if not with_categories:
        for r in rows:
            r.pop('categories')
    keys = set().union(*rows)
    def numbered(letter, first):
        n = first
        out = []
        while any(f"{letter}{n}" in r for r in rows):
            out.append(f'{letter}{n}')
            n += 1
        return out
    order = ['item', 'model', 'categories', 'scaling', 'a', 'b', 'c']
    order += numbered('b', 1) + numbered('d', 1)
    order += (['a0'] if 'a0' in keys else []) + numbered('a', 1)
    order += (['c0'] if 'c0' in keys else []) + numbered('c', 1)
    cols = [k for k in order if k in keys]
    with open(path, 'w', newline='') as f:
        w = csv.writer(f, lineterminator='\n')
        w.writerow(cols)
        for r in rows:
            w.writerow([r.get(k, empty) for k in cols])


# ---------------------------------------------------------------------------------------------------
# Self-test: invariance of every transformation.

def example_items():
    """One item of each model (and the gpcm location form), as the probability fixtures use them."""
    arr = np.array
    return [
        {'name': 'p1pl', 'model': '1pl', 'D': 1.0, 'a': 1.0, 'b': arr([0.35]), 'c': 0.0},
        {'name': 'p2pl', 'model': '2pl', 'D': 1.702, 'a': 0.85, 'b': arr([-0.6]), 'c': 0.0},
        {'name': 'p3pl', 'model': '3pl', 'D': 1.0, 'a': 1.4, 'b': arr([0.8]), 'c': 0.2},
        {'name': 'pgraded', 'model': 'graded', 'D': 1.0, 'a': 1.3, 'b': arr([-1.2, -0.1, 0.9, 1.7])},
        {'name': 'pgpcm', 'model': 'gpcm', 'D': 1.0, 'a': 0.9, 'b': arr([-0.8, 0.6, 0.2])},
        {'name': 'pgpcmloc', 'model': 'gpcm', 'D': 1.702, 'a': 0.7, 'form': 'location', 'b0': 0.3,
         'd': arr([1.1, 0.2, -0.4, -0.9])},
        {'name': 'ppcm', 'model': 'pcm', 'D': 1.0, 'a': 1.0, 'b': arr([-1.5, -0.2, 1.0, 0.4, 2.1])},
        {'name': 'pnominal', 'model': 'nominal', 'a': arr([-0.9, -0.3, 0.2, 1.0]), 'c': arr([-0.5, 0.4, 0.3, -0.2])},
        {'name': 'pmcm', 'model': 'mcm', 'a': arr([-1.6, -0.4, 0.3, 1.7]), 'c': arr([-1.0, 0.2, 0.5, 0.3]),
         'd': arr([0.25, 0.35, 0.4])},
    ]


def _self_test():
    rng = np.random.default_rng(20)
    t = np.linspace(-4, 4, 33)
    worst = 0.0
    for it in example_items():
        for A, K in [(1.3, -0.45), (0.7, 0.8), (1.0, 0.25)]:
            moved = transform(it, A, K)
            err = np.max(np.abs(probs(moved, A * t + K) - probs(it, t)))
            back = transform(moved, 1 / A, -K / A)
            err = max(err, np.max(np.abs(probs(back, t) - probs(it, t))))
            for key in ('a', 'b', 'c', 'd', 'b0'):
                if key in it:
                    err = max(err, np.max(np.abs(np.asarray(back[key]) - np.asarray(it[key]))))
            if it['model'] in SCORED:
                err = max(err, np.max(np.abs(score(moved, A * t + K) - score(it, t))))
            worst = max(worst, err)
            assert err < 1e-12, (it['name'], A, K, err)
        p = probs(it, t)
        assert np.all(p > 0) and np.max(np.abs(p.sum(axis=0) - 1)) < 1e-14, it['name']
    # the location form's steps are b - d
    loc = example_items()[5]
    assert np.allclose(steps(loc), loc['b0'] - loc['d'])
    # a random gpcm item against its definition written out term by term
    a, D, s = 1.1, 1.702, rng.normal(size=4)
    num = [np.exp(sum(D * a * (0.37 - s[v]) for v in range(k))) for k in range(5)]
    ref = np.array(num) / sum(num)
    got = probs({'model': 'gpcm', 'D': D, 'a': a, 'b': s}, np.array([0.37]))[:, 0]
    assert np.max(np.abs(ref - got)) < 1e-15
    print(f'irt_models: every transformation invariant to {worst:.1e}')


if __name__ == '__main__':
    _self_test()
