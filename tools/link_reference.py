#!/usr/bin/python3
# Reference values for the link agreement tests, computed apart from vordex: the same criteria
# written afresh with numpy, minimized by Nelder-Mead and polished by Newton steps on complex-step
# gradients, in double precision. Prints the rows of the table in tests/link/agreement_test.cpp.
# Needs Debian's python3-numpy and python3-scipy. Run from the repository root.
import csv
import os

import sys

import numpy as np
from numpy.polynomial.hermite_e import hermegauss
from scipy.optimize import minimize

DATA = os.path.join('tests', 'link', 'data')
NORMAL = 1.702


def read(path, model):
    with open(path, newline='') as f:
        rows = list(csv.DictReader(f))
    items = []
    for r in rows:
        num = {k: float(v) for k, v in r.items() if k != 'item' and v != ''}
        if model == 'nominal':
            k = sum(1 for c in num if c.startswith('a'))
            items.append((np.array([num[f'a{i}'] for i in range(1, k + 1)]),
                          np.array([num[f'c{i}'] for i in range(1, k + 1)])))
        elif model == 'graded':
            k = sum(1 for c in num if c.startswith('b'))
            items.append((num['a'], np.array([num[f'b{i}'] for i in range(1, k + 1)]), 0.0))
        else:
            items.append((num.get('a', 1.0), np.array([num['b']]), num.get('c', 0.0)))
    return items


def sigmoid(z):
    return 1.0 / (1.0 + np.exp(-z))


def curves(model, item, x):
    """Rows: the compared curves of one item at the abilities x (a complex array is allowed)."""
    if model == 'nominal':
        a, c = item
        z = np.outer(a, x) + c[:, None]
        z = z - np.max(z.real, axis=0)
        e = np.exp(z)
        return e / e.sum(axis=0)
    a, b, c = item
    star = sigmoid(a * (x[None, :] - b[:, None]))  # boundary curves
    if model != 'graded':
        return c + (1 - c) * star
    if len(b) == 1:
        return star
    upper = np.vstack([np.ones_like(x), star])
    lower = np.vstack([star, np.zeros_like(x)])
    return upper - lower


def score(model, item, x):
    if model == 'graded':
        a, b, c = item
        return 1 + sigmoid(a * (x[None, :] - b[:, None])).sum(axis=0)
    return curves(model, item, x)[0]


def moved_item(model, item, A, K, forward):
    """The item carried across: FROM onto TO (forward) or TO onto FROM."""
    if model == 'nominal':
        a, c = item
        return (a / A, c - K * a / A) if forward else (A * a, c + K * a)
    a, b, c = item
    return (a / A, A * b + K, c) if forward else (A * a, (b - K) / A, c)


def criterion(case, method, symmetric, A, K):
    model = case['model']
    total = 0.0
    for forward in ([True, False] if symmetric else [True]):
        moved = case['from'] if forward else case['to']
        fixed = case['to'] if forward else case['from']
        x, w = case['grid']
        for m_item, f_item in zip(moved, fixed):
            pass
        if method == 'SL':
            tm = sum(score(model, moved_item(model, it, A, K, forward), x) for it in moved)
            tf = sum(score(model, it, x) for it in fixed)
            total = total + np.sum(w * (tm - tf) ** 2)
        else:
            for m_item, f_item in zip(moved, fixed):
                d = curves(model, moved_item(model, m_item, A, K, forward), x) - curves(model, f_item, x)
                total = total + np.sum(w * np.sum(d ** 2, axis=0))
    return total


def moments(case, method):
    model = case['model']
    F, T = case['from'], case['to']
    if model == 'nominal':
        cen = lambda v: v - v.mean()
        A = sum(np.abs(cen(f[0])).sum() for f in F) / sum(np.abs(cen(t[0])).sum() for t in T)
        num = den = 0.0
        for f, t in zip(F, T):
            moved = cen(f[0]) / A
            num += np.sum((cen(f[1]) - cen(t[1])) * moved)
            den += np.sum(moved * moved)
        return A, num / den
    bf = np.concatenate([f[1] for f in F])
    bt = np.concatenate([t[1] for t in T])
    if method == 'MS' and model != '1pl':
        A = bt.std() / bf.std()
    elif method == 'MGM':  # the ratio of the slopes' geometric means
        A = np.exp(np.mean(np.log([f[0] for f in F])) - np.mean(np.log([t[0] for t in T])))
    else:
        A = np.mean([f[0] for f in F]) / np.mean([t[0] for t in T])
    return A, bt.mean() - A * bf.mean()


def solve(case, method, symmetric):
    A0, K0 = moments(case, 'MM')
    fixed_A = case['model'] == '1pl'

    def coef(v):
        return (A0, v[0]) if fixed_A else (v[0], v[1])

    def f(v):
        A, K = coef(v)
        return float(np.real(criterion(case, method, symmetric, A, K)))

    def grad(v):  # complex step: exact to rounding
        h = 1e-30
        g = np.zeros(len(v))
        for i in range(len(v)):
            vc = np.array(v, dtype=complex)
            vc[i] += 1j * h
            A, K = coef(vc)
            g[i] = np.imag(criterion(case, method, symmetric, A, K)) / h
        return g

    v = np.array([K0] if fixed_A else [A0, K0])
    if np.max(np.abs(grad(v))) > 0:
        r = minimize(f, v, method='Nelder-Mead',
                     options={'xatol': 1e-12, 'fatol': 1e-18, 'maxiter': 20000, 'maxfev': 40000})
        v = r.x
        for _ in range(8):  # Newton on the gradient, Hessian by central differences of it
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
    A, K = coef(v)
    return A, K, f(v), np.max(np.abs(grad(v)))


def grid(points, lo, hi, weights):
    if weights == 'gauss-hermite':  # the rule of the standard normal (tools/quadrature_reference.py)
        x, w = hermegauss(points)
        return x, w / np.sqrt(2 * np.pi)
    x = np.array([lo + (hi - lo) * i / (points - 1) for i in range(points)])
    x[-1] = hi
    if weights == 'normal':
        w = np.exp(-0.5 * x * x)
        return x, w / w.sum()
    return x, np.ones(points)


def load(name, model, anchors, to_anchors=None, from_normal=False, to_normal=False, points=41,
         lo=-4.0, hi=4.0, weights='uniform', folder=None, from_D=1.0, to_D=1.0):
    """from_D, to_D: the scaling constant of each file's slopes (the normal metric is D = 1.702)."""
    folder = folder or name
    F = read(os.path.join(DATA, folder, 'from.csv'), model)
    T = read(os.path.join(DATA, folder, 'to.csv'), model)

    def scaled(items, D):
        if D == 1.0 or model == 'nominal':
            return items
        return [(a * D, b, c) for a, b, c in items]

    F = scaled(F, NORMAL if from_normal else from_D)
    T = scaled(T, NORMAL if to_normal else to_D)
    to_anchors = to_anchors or anchors
    return {'name': name, 'model': model, 'folder': folder,
            'from': [F[i - 1] for i in anchors], 'to': [T[i - 1] for i in to_anchors],
            'grid': grid(points, lo, hi, weights)}


KB = list(range(3, 37, 3))
PAIRS = [3, 5, 2, 1, 4, 6, 7, 11, 15, 8, 13, 10, 9, 12, 14]
CASES = [
    (load('kb04-3pl', '3pl', KB), ['MM', 'MS', 'HB', 'SL', 'MGM']),
    (load('kb04-2pl', '2pl', KB), ['MM', 'MS', 'HB', 'SL']),
    (load('kb04-1pl', '1pl', KB), ['MM', 'MS', 'HB', 'SL', 'MGM']),
    # The Gauss-Hermite grid (30 points by default), and the peers' grids under --compat: plink's 40
    # uniform points on [-4, 4], equateIRT's 30-point Gauss-Hermite rule.
    (load('kb04-3pl-gauss-hermite', '3pl', KB, weights='gauss-hermite', points=30, folder='kb04-3pl'), ['HB', 'SL']),
    (load('kb04-3pl-gauss-hermite-15', '3pl', KB, weights='gauss-hermite', points=15, folder='kb04-3pl'),
     ['HB', 'SL']),
    (load('kb04-3pl-plink', '3pl', KB, points=40, folder='kb04-3pl'), ['MM', 'MS', 'HB', 'SL']),
    (load('est2pl-equateirt', '2pl', list(range(1, 11)), list(range(11, 21)), weights='gauss-hermite', points=30,
          folder='est2pl'), ['MM', 'MS', 'HB', 'SL', 'MGM']),
    (load('kb04-3pl-normal', '3pl', KB, from_normal=True, to_normal=True, folder='kb04-3pl'),
     ['MM', 'MS', 'HB', 'SL']),
    # Kolen & Brennan's forms were estimated with D = 1.7: linked as such, and with D on one side only.
    (load('kb04-3pl-D1.7', '3pl', KB, from_D=1.7, to_D=1.7, folder='kb04-3pl'), ['MM', 'MS', 'HB', 'SL']),
    (load('kb04-3pl-fromD', '3pl', KB, from_D=1.7, folder='kb04-3pl'), ['MM', 'HB', 'SL']),
    (load('kb04-3pl-normal-weights', '3pl', KB, weights='normal', points=31, lo=-3, hi=3,
          folder='kb04-3pl'), ['HB', 'SL']),
    (load('tk07', '3pl', list(range(1, 14)), list(range(14, 27)), from_normal=True, to_normal=True),
     ['MM', 'MS', 'HB', 'SL']),
    (load('est2pl', '2pl', list(range(1, 11)), list(range(11, 21))), ['MM', 'MS', 'HB', 'SL']),
    (load('act-nominal', 'nominal', list(range(1, 31))), ['MM', 'HB']),
    (load('nominal-pairs', 'nominal', list(range(1, 16)), PAIRS), ['MM', 'HB']),
    (load('graded', 'graded', list(range(1, 11)), points=15), ['MM', 'MS', 'HB', 'SL', 'MGM']),
]

if __name__ == '__main__':
    only = sys.argv[1:]  # case names to print (default: every case)
    for case, methods in CASES:
        if only and case['name'] not in only:
            continue
        rows = [(m, False) for m in methods] + [(m, True) for m in methods if m in ('HB', 'SL')]
        for m, sym in rows:
            if m in ('MM', 'MS', 'MGM'):
                A, K = moments(case, m)
                crit, g = 0.0, 0.0
            else:
                A, K, crit, g = solve(case, m, sym)
            print(f'    {{"{case["name"]}", "{m}", {str(sym).lower()}, {A:.12f}, {K:.12f}, {crit:.12e}}},'
                  f'  // |g| {g:.1e}')
