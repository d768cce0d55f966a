#!/usr/bin/python3
"""Reference delete-one-anchor jackknife of the four linking methods on a 3PL form pair.

Independent of vordex: it reads the CSV item files itself, builds the grid, computes mean/mean and
mean/sigma in closed form and minimizes the Haebara and Stocking-Lord criteria with SciPy (BFGS on
the analytic gradient, polished by Newton steps), then prints, for every method, the full-anchor
A and K and the jackknife standard errors SE = sqrt((n-1)/n * sum((theta_i - theta_bar)^2)),
as the rows of a C++ test table.

Usage: tools/jackknife_reference.py FROM.csv TO.csv ANCHORS POINTS LO HI
  e.g. tools/jackknife_reference.py tests/link/data/kb04-3pl/from.csv tests/link/data/kb04-3pl/to.csv \
       3,6,9,12,15,18,21,24,27,30,33,36 41 -4 4
Needs Debian's python3-numpy and python3-scipy.
"""
import csv
import sys

import numpy as np
from scipy.optimize import minimize


def read_items(path):
    with open(path, newline="") as f:
        rows = list(csv.DictReader(f))
    return {r["item"]: (float(r["a"]), float(r["b"]), float(r.get("c") or 0.0)) for r in rows}


def prob(theta, a, b, c):
    # theta: (points,), a, b, c: (items,) -> (points, items)
    z = a[None, :] * (theta[:, None] - b[None, :])
    return c[None, :] + (1 - c[None, :]) / (1 + np.exp(-z))


def transformed(x, af, bf):
    A, K = x
    return af / A, A * bf + K


def criterion(x, kind, grid, to, fr):
    at, bt, ct = to
    af, bf, cf = fr
    a2, b2 = transformed(x, af, bf)
    pt = prob(grid, at, bt, ct)
    pf = prob(grid, a2, b2, cf)
    if kind == "HB":
        return np.sum((pt - pf) ** 2)
    return np.sum((pt.sum(axis=1) - pf.sum(axis=1)) ** 2)


def gradient(x, kind, grid, to, fr):
    A, K = x
    at, bt, ct = to
    af, bf, cf = fr
    a2, b2 = transformed(x, af, bf)
    pt = prob(grid, at, bt, ct)
    pf = prob(grid, a2, b2, cf)
    # dP/dz for the transformed FROM items, z = (af/A)(theta - A bf - K) = af theta / A - af bf - af K / A
    e = (pf - cf[None, :]) / (1 - cf[None, :])
    dpdz = (1 - cf[None, :]) * e * (1 - e)
    dz_dA = -af[None, :] * (grid[:, None] - K) / A**2
    dz_dK = -af[None, :] / A * np.ones_like(grid)[:, None]
    if kind == "HB":
        r = -2 * (pt - pf)
        return np.array([np.sum(r * dpdz * dz_dA), np.sum(r * dpdz * dz_dK)])
    r = -2 * (pt.sum(axis=1) - pf.sum(axis=1))
    return np.array([np.sum(r[:, None] * dpdz * dz_dA), np.sum(r[:, None] * dpdz * dz_dK)])


def hessian(x, kind, grid, to, fr, h=1e-6):
    H = np.zeros((2, 2))
    for j in range(2):
        e = np.zeros(2)
        e[j] = h
        H[:, j] = (gradient(x + e, kind, grid, to, fr) - gradient(x - e, kind, grid, to, fr)) / (2 * h)
    return (H + H.T) / 2


def link(to, fr, grid):
    at, bt, _ = to
    af, bf, _ = fr
    A = af.mean() / at.mean()
    mm = np.array([A, bt.mean() - A * bf.mean()])
    A = bt.std() / bf.std()
    ms = np.array([A, bt.mean() - A * bf.mean()])
    out = {"MM": mm, "MS": ms}
    for kind in ("HB", "SL"):
        res = minimize(criterion, mm, args=(kind, grid, to, fr), jac=gradient, method="BFGS",
                       options={"gtol": 1e-12, "maxiter": 10000})
        x = res.x
        for _ in range(5):  # Newton polish
            x = x - np.linalg.solve(hessian(x, kind, grid, to, fr), gradient(x, kind, grid, to, fr))
        out[kind] = x
    return out


def main():
    from_path, to_path, anchors, points, lo, hi = sys.argv[1:7]
    fr_items, to_items = read_items(from_path), read_items(to_path)
    ids = anchors.split(",")
    grid = np.linspace(float(lo), float(hi), int(points))

    def sides(keep):
        fr = tuple(np.array([fr_items[i][k] for i in keep]) for k in range(3))
        to = tuple(np.array([to_items[i][k] for i in keep]) for k in range(3))
        return to, fr

    full = link(*sides(ids), grid)
    n = len(ids)
    leave = [link(*sides(ids[:i] + ids[i + 1:]), grid) for i in range(n)]
    print("// method, A, K, se_A, se_K")
    for m in ("MM", "MS", "HB", "SL"):
        est = np.array([r[m] for r in leave])
        se = np.sqrt((n - 1) / n * ((est - est.mean(axis=0)) ** 2).sum(axis=0))
        print('{"%s", %.12f, %.12f, %.12f, %.12f},' % (m, full[m][0], full[m][1], se[0], se[1]))


if __name__ == "__main__":
    main()
