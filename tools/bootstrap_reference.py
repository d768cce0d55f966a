#!/usr/bin/python3
"""Reference anchor bootstrap of mean/mean, mean/sigma and Haebara on a 3PL form pair.

Independent of vordex's code: the samples are drawn by its documented generator (splitmix64,
replicate r of seed S seeded by S and r alone, uniform picks by rejection), written here again
from the algorithm; each sample is linked by tools/jackknife_reference.py's NumPy/SciPy linking.
It prints, for every method, the bootstrap standard errors (the replicates' standard deviation,
divisor B-1) and the 95 % percentile interval (the 0.025 and 0.975 quantiles, linear
interpolation between order statistics), as the rows of a C++ test table.

Usage: tools/bootstrap_reference.py FROM.csv TO.csv ANCHORS POINTS LO HI B SEED
  e.g. tools/bootstrap_reference.py tests/link/data/kb04-3pl/from.csv tests/link/data/kb04-3pl/to.csv \
       3,6,9,12,15,18,21,24,27,30,33,36 41 -4 4 40 7
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from jackknife_reference import link, read_items  # noqa: E402

MASK = (1 << 64) - 1


class SplitMix64:
    def __init__(self, seed):
        self.state = seed & MASK

    def next(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & MASK
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        return z ^ (z >> 31)

    def below(self, n):
        limit = MASK - MASK % n
        while True:
            x = self.next()
            if x < limit:
                return x % n


def picks(seed, replicate, n):
    base = SplitMix64(seed).next()
    gen = SplitMix64(base ^ SplitMix64(replicate).next())
    return [gen.below(n) for _ in range(n)]


def main():
    from_path, to_path, anchors, points, lo, hi, b, seed = sys.argv[1:9]
    fr_items, to_items = read_items(from_path), read_items(to_path)
    ids = anchors.split(",")
    grid = np.linspace(float(lo), float(hi), int(points))

    def sides(keep):
        fr = tuple(np.array([fr_items[i][k] for i in keep]) for k in range(3))
        to = tuple(np.array([to_items[i][k] for i in keep]) for k in range(3))
        return to, fr

    reps = [link(*sides([ids[k] for k in picks(int(seed), r, len(ids))]), grid) for r in range(int(b))]
    print("// method, se_A, se_K, ci_A_low, ci_A_high, ci_K_low, ci_K_high")
    for m in ("MM", "MS", "HB"):
        est = np.array([r[m] for r in reps])
        se = est.std(axis=0, ddof=1)
        low, high = np.quantile(est, 0.025, axis=0), np.quantile(est, 0.975, axis=0)
        print('{"%s", %.12f, %.12f, %.12f, %.12f, %.12f, %.12f},' % (m, se[0], se[1], low[0], high[0], low[1], high[1]))


if __name__ == "__main__":
    main()
