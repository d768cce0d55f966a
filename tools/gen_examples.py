#!/usr/bin/env python3
"""Writes the generated example item files (graded, nominal and the largest cases).

The FROM anchors are the TO anchors carried back by a known transformation
theta_TO = A * theta_FROM + K, so a run must recover (A, K). Non-anchor items are drawn
freely. Everything is seeded: the files are the same on every machine.
"""
import math
import os
import random
import sys

CRLF = "\r\n"


def write(path, lines):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", newline="") as f:
        for line in lines:
            f.write(line + CRLF)


def f10(values):
    return "".join("%10.5f" % v for v in values)


def graded_item(rng, ncat):
    a = rng.uniform(0.7, 2.2)
    start = rng.uniform(-2.0, -0.5)
    th = [start]
    for _ in range(ncat - 2):
        th.append(th[-1] + rng.uniform(0.4, 1.2))
    return a, th


def graded_pair(rng, nitems, ncat, anchors, A, K):
    to, fr = [], []
    for i in range(1, nitems + 1):
        a, th = graded_item(rng, ncat)
        to.append((a, th))
        if i in anchors:
            fr.append((a * A, [(t - K) / A for t in th]))
        else:
            fr.append(graded_item(rng, ncat))
    return fr, to


def graded_lines(items, high_weights):
    # Items whose high weight is on category 1 are written with their thresholds reversed.
    out = []
    for (a, th), hi in zip(items, high_weights):
        vals = th if hi != 1 else list(reversed(th))
        out.append(f10([a] + vals))
    return out


def nominal_item(rng, ncat):
    a = [rng.uniform(-1.5, 1.5) for _ in range(ncat)]
    ma = sum(a) / ncat
    a = [x - ma for x in a]
    c = [rng.uniform(-1.5, 1.5) for _ in range(ncat)]
    mc = sum(c) / ncat
    c = [x - mc for x in c]
    return a, c


def nominal_pair(rng, nitems, ncat, anchors, A, K):
    to, fr = [], []
    for i in range(1, nitems + 1):
        a, c = nominal_item(rng, ncat)
        to.append((a, c))
        if i in anchors:
            fr.append(([x * A for x in a], [ci + K * ai for ai, ci in zip(a, c)]))
        else:
            fr.append(nominal_item(rng, ncat))
    return fr, to


def lumdar_lines(items):
    return [f10([ak, ck]) for a, c in items for ak, ck in zip(a, c)]


def dich_pair(rng, nitems, anchors, A, K):
    to, fr = [], []
    for i in range(1, nitems + 1):
        a, b, c = rng.uniform(0.5, 2.0), rng.uniform(-2.5, 2.5), rng.uniform(0.05, 0.25)
        to.append((a, b, c))
        if i in anchors:
            fr.append((a * A, (b - K) / A, c))
        else:
            fr.append((rng.uniform(0.5, 2.0), rng.uniform(-2.5, 2.5), rng.uniform(0.05, 0.25)))
    return fr, to


def main(root):
    A, K = 1.3, -0.4

    # Graded: 20 items of 4 categories, anchors 1-10; high weight on the last category for odd
    # items and on category 1 for even items.
    rng = random.Random(20261222)
    anchors = set(range(1, 11))
    fr, to = graded_pair(rng, 20, 4, anchors, A, K)
    hi = [4 if i % 2 else 1 for i in range(1, 21)]
    write(f"{root}/graded/from.dat", graded_lines(fr, hi))
    write(f"{root}/graded/to.dat", graded_lines(to, hi))

    # Ability file for the 3PL example: 50 examinees, one value per record, F10.4.
    rng = random.Random(7)
    write(f"{root}/kb04-3pl-normal/thetas.dat", ["%10.4f" % rng.gauss(0.0, 1.0) for _ in range(50)])

    # Largest cases: 100 items on each side, all anchors, 99 points.
    rng = random.Random(100)
    anchors = set(range(1, 101))
    fr, to = dich_pair(rng, 100, anchors, A, K)
    write(f"{root}/largest-3pl/from.dat", [f10(x) for x in fr])
    write(f"{root}/largest-3pl/to.dat", [f10(x) for x in to])
    fr, to = graded_pair(rng, 100, 9, anchors, A, K)
    write(f"{root}/largest-graded/from.dat", graded_lines(fr, [9] * 100))
    write(f"{root}/largest-graded/to.dat", graded_lines(to, [9] * 100))
    fr, to = nominal_pair(rng, 100, 9, anchors, A, K)
    write(f"{root}/largest-nominal/from.dat", lumdar_lines(fr))
    write(f"{root}/largest-nominal/to.dat", lumdar_lines(to))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "examples")
