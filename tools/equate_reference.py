#!/usr/bin/python3
# Reference values for the equate tests, computed apart from vordex: IRT true-score and observed-score equating.
"""Independent reference for `vordex equate` (Kolen & Brennan, 2004, Test Equating, Scaling, and
Linking, 2nd ed., chapters 2 and 6; Lord & Wingersky, 1984; Thissen & Orlando, 2001).

It reads its item files itself, has its own model functions, and writes the reference value files
of tests/equate/data/expected, which the C++ tests compare with to 1e-8. Needs Debian's
python3-numpy and python3-scipy; run from the repository root as /usr/bin/python3.

Usage
  tools/equate_reference.py --fixtures     rewrite tests/equate/data/expected/*.csv (and the KB04 files)
  tools/equate_reference.py --symmetric-bootstrap   rewrite expected/bootstrap_symmetric.csv
  tools/equate_reference.py --check        self-checks (brute-force enumeration, root finder, shifts)
  tools/equate_reference.py tse|ose FROM TO --A A --K K [options]    one equating, CSV on stdout
    options: --model M (files without a model column)  --D D | --from-D D --to-D D  --score 0|1
             --true-scores LIST  --tse-low kolen|none  --exclude-items LIST  --to-exclude-items LIST
             --pop1 POP  --pop1-scale to|from  --pop2 POP  --synthetic W1,W2
             --points N --range LO:HI   (POP: normal | normal:MEAN,SD | FILE.csv with theta,weight)

Conventions (each one is what the reference computes; the C++ engine is to follow the same)

Items and models. Every item has a scaling constant D (the file's --D, --from-D/--to-D, default 1;
a `scaling` cell overrides it for its item). z = D*a*(theta - b).
  1pl/2pl/3pl  P(1) = c + (1 - c) / (1 + exp(-D a (theta - b)));  1pl: a is the common slope
               (1 when the file has none), c = 0; 2pl: c = 0. Categories 0 (wrong) and 1 (right).
  graded       categories 0..m; P*_v = 1/(1 + exp(-D a (theta - b_v))), v = 1..m, ascending b_v;
               P_k = P*_k - P*_{k+1} with P*_0 = 1, P*_{m+1} = 0.
  gpcm         categories 0..m; P_k proportional to exp(sum_{v<=k} D a (theta - b_v)), the empty
               sum for k = 0. Step form b1..bm, or location form b, d1..dm with b_v = b - d_v.
  pcm          gpcm with a = 1.
  Nominal and multiple-choice items have no category scores: this reference refuses them.
Item files: CSV with a header. With a `model` column (1pl, 2pl, 3pl, graded, gpcm, pcm) each row
names its model and fills the columns it uses: a, b, c (1-3PL; c only 3pl; a optional for 1pl),
a, b1..bm (graded, gpcm), a, b, d1..dm (gpcm location form), b1..bm (pcm); every other column of
the row is empty or NA. Optional columns: item (a name), categories (m + 1, checked), scaling (D).
Without a model column the file is one model, named by --model (default 3pl for item,a,b,c).

Carrying FROM onto the TO scale with (A, K): a -> a/A, every b, b_v -> A b + K (so d_v -> A d_v),
c and D unchanged. Every computation below is on the TO scale with the carried FROM items.

Items left out of the scores (--exclude-items on FROM, --to-exclude-items on TO, default the same
list): names of the file, or positions counted from 1 and ranges 1-3; the linking constants are
unchanged (the link uses every anchor). --tse-low none: scores at or below L_FROM get no value.

Category scores. --score 0: category k scores k (0..m; dichotomous 0/1). --score 1: category k
scores k + 1 for every item (1..m+1; dichotomous 1/2). A form's score range is
[min, max] = [n*s, sum(m_i) + n*s] with s the score option and n the number of items.

True-score equating (K&B ch. 6).
  tau(theta) = sum over items of sum_k score_k P_k(theta) (the TCC). The lowest expected score
  L = sum of c over the dichotomous items + n*s (the limit of the TCC as theta -> -inf; 1pl/2pl
  items and polytomous items add only their lowest category score).
  Scores: every integer from min_FROM to max_FROM (or the given --true-scores, any real numbers in
  [min_FROM, max_FROM]; one outside is refused with an error). For each score t:
    t == max_FROM          -> equivalent max_TO, theta empty (+infinity), interpolated false.
    t <= L_FROM            -> interpolated true, theta empty, equivalent on the line through
                              (min_FROM, min_TO) and (L_FROM, L_TO):
                              min_TO + (t - min_FROM) (L_TO - min_TO) / (L_FROM - min_FROM);
                              with L_FROM == min_FROM (no lower asymptote) t == min_FROM -> min_TO.
                              With --score 0 this is Kolen's line through (0,0) and
                              (sum c_FROM, sum c_TO): t * sum c_TO / sum c_FROM.
    L_FROM < t < max_FROM  -> theta solving tau_FROM(theta) = t, equivalent tau_TO(theta),
                              interpolated false.
  Root finder: Newton-Raphson on tau_FROM(theta) - t with the analytic derivative, safeguarded by a
  bracket: start theta = 0 (NEWTON_START); the bracket [-1, 1] is doubled outward (to at most
  |theta| = BRACKET_LIMIT) until tau(lo) < t < tau(hi); a Newton step that leaves the current
  bracket, or a zero derivative, is replaced by bisection; the bracket shrinks at every iterate.
  Stop when |step| <= NEWTON_TOL * (1 + |theta|); at most NEWTON_MAX_IT iterations, otherwise the
  score is reported as not converged (an error here; a flagged row in vordex). The root is
  cross-checked by scipy's brentq in --check. Any root finder converging to ~1e-12 agrees with the
  theta and the equivalent of these files far inside 1e-8.

Observed-score equating (K&B ch. 6, with the equipercentile method of ch. 2).
  Conditional distribution of the summed score at theta: the Lord-Wingersky recursion generalised
  to polytomous items: starting from f(0) = 1 with no items, adding an item with categories
  0..m gives f'(x) = sum_k f(x - k) P_k(theta); the index x is then shifted by n*s.
  Populations: theta points with weights, the weights divided by their sum.
    normal          the grid (--points N, --range LO:HI, default 41 points on -4:4, equally spaced,
                    both ends included, point i = LO + (HI - LO) i / (N - 1), the last exactly HI)
                    with weights exp(-theta^2/2), divided by their sum.
    normal:MEAN,SD  the same grid points, weights exp(-((theta - MEAN)/SD)^2/2), divided by their sum.
    FILE            a CSV file with the header theta,weight.
  Population 1 (took FROM) is on the TO scale, or with --pop1-scale from on the FROM scale and
  carried to A theta + K (weights unchanged). Population 2 (took TO) is on the TO scale. In the
  fixtures --pop2 is always given; vordex's default is --pop2 = the --pop1 value read on the
  TO scale (not carried).
  Marginal of form F in population j: f_Fj(x) = sum_i w_ji f_F(x | theta_ji). Synthetic population:
  f_F(x) = w1 f_F1(x) + w2 f_F2(x) with (w1, w2) = --synthetic divided by w1 + w2 (default 0.5,0.5).
  Equipercentile equating of the synthetic f_FROM onto the synthetic f_TO, on unit-spaced integer
  scores:
    cumulative F(x) = sum of f up to x, in score order; F(min - 1) = 0; the last value is set to 1
    exactly (rounding of the sum).
    percentile rank  P(x) = 100 [F(x - 1) + (F(x) - F(x - 1)) / 2]          (K&B eq. 2.14 at an integer x)
    inverse on TO (p = P(x)/100, G the TO cumulative):
      upper  y_U = smallest TO score with G(y_U) > p;
             Q_U = (p - G(y_U - 1)) / (G(y_U) - G(y_U - 1)) + y_U - 1/2;  no such score -> max_TO + 1/2
      lower  y_L = largest TO score (min_TO - 1 allowed, G = 0 there) with G(y_L) < p;
             Q_L = (p - G(y_L)) / (G(y_L + 1) - G(y_L)) + y_L + 1/2;      no such score -> min_TO - 1/2
      equivalent = (Q_U + Q_L) / 2.
    Where no TO frequency is zero, Q_U = Q_L (K&B eq. 2.17/2.18); they differ only across zero
    frequencies, and the average is K&B's suggestion for that case. No frequency is smoothed or
    replaced: a zero stays zero.
  Per FROM score x (rows for every FROM score min_FROM..max_FROM): equivalent; from_freq = f_FROM(x)
  and to_freq = f_TO(x), the synthetic marginals (to_freq empty when x is outside the TO range);
  eap = sum_i w1_i f_FROM(x|theta_1i) theta_1i / sum_i w1_i f_FROM(x|theta_1i) with population 1 on
  the TO scale, eap_sd the square root of the matching posterior variance
  sum_i w1_i f(x|.) (theta - eap)^2 / sum_i w1_i f(x|.) (Thissen & Orlando, 2001, summed-score EAP);
  empty when the denominator is 0.

Output files (tests/equate/data/expected): numbers with 17 significant digits ('%.17g'), empty cell
for no value, booleans true/false.
"""
import csv
import itertools
import math
import os
import sys

import numpy as np
from scipy.optimize import brentq
from scipy.special import expit

DATA = os.path.join('tests', 'equate', 'data')
# The shared folder sits beside the main checkout; a work tree is one level deeper.
KB04 = next((p for p in (os.path.join('..', 'shared', 'data', 'kb04'), os.path.join('..', '..', 'shared', 'data', 'kb04'))
             if os.path.isdir(p)), os.path.join('..', 'shared', 'data', 'kb04'))

NEWTON_START = 0.0      # first theta of the root finder
NEWTON_TOL = 1e-13      # stop when |step| <= NEWTON_TOL * (1 + |theta|)
NEWTON_MAX_IT = 200     # iterations before a score counts as not converged
BRACKET_LIMIT = 2.0 ** 20  # the bracket is doubled out to this |theta| at most

MODELS = ('1pl', '2pl', '3pl', 'graded', 'gpcm', 'pcm')


# ---- Items -------------------------------------------------------------------------------------

class Item:
    """One item: model, slope a, locations b (one b for 1-3PL, b_1..b_m otherwise), c, D."""

    def __init__(self, name, model, a, b, c, D):
        self.name, self.model, self.a, self.b, self.c, self.D = name, model, a, np.array(b, float), c, D

    @property
    def m(self):  # highest category
        return 1 if self.model in ('1pl', '2pl', '3pl') else len(self.b)

    def carried(self, A, K):
        return Item(self.name, self.model, self.a / A, A * self.b + K, self.c, self.D)

    def probs(self, theta):
        """Category probabilities, rows 0..m, columns the points theta."""
        t = np.atleast_1d(np.asarray(theta, float))
        if self.model in ('1pl', '2pl', '3pl'):
            p = self.c + (1 - self.c) * expit(self.D * self.a * (t - self.b[0]))
            return np.vstack([1 - p, p])
        if self.model == 'graded':
            star = expit(self.D * self.a * (t[None, :] - self.b[:, None]))
            upper = np.vstack([np.ones_like(t), star])
            lower = np.vstack([star, np.zeros_like(t)])
            return upper - lower
        z = np.vstack([np.zeros_like(t), np.cumsum(self.D * self.a * (t[None, :] - self.b[:, None]), axis=0)])
        z = z - z.max(axis=0)
        e = np.exp(z)
        return e / e.sum(axis=0)

    def expected(self, theta, s):
        """Expected item score with category scores k + s, and its derivative in theta."""
        t = np.atleast_1d(np.asarray(theta, float))
        if self.model in ('1pl', '2pl', '3pl'):
            star = expit(self.D * self.a * (t - self.b[0]))
            return s + self.c + (1 - self.c) * star, (1 - self.c) * self.D * self.a * star * (1 - star)
        if self.model == 'graded':
            star = expit(self.D * self.a * (t[None, :] - self.b[:, None]))
            return s + star.sum(axis=0), (self.D * self.a * star * (1 - star)).sum(axis=0)
        p = self.probs(t)
        k = np.arange(self.m + 1)[:, None]
        mean = (k * p).sum(axis=0)
        var = (((k - mean) ** 2) * p).sum(axis=0)
        return s + mean, self.D * self.a * var

    def lowest(self, s):
        return s + (self.c if self.model == '3pl' else 0.0)


def _num(cell):
    cell = (cell or '').strip()
    if cell == '' or cell.upper() == 'NA':
        return None
    return float(cell)


def read_items(path, model=None, D=1.0):
    """The items of a CSV file: a `model` column per row, or one model for the whole file."""
    with open(path, newline='', encoding='utf-8-sig') as f:
        rows = list(csv.reader(f))
    header = [h.strip().lower() for h in rows[0]]
    items = []
    for line, r in enumerate(rows[1:], start=2):
        if not any(c.strip() for c in r):
            continue
        if len(r) != len(header):
            raise ValueError(f'{path}:{line}: {len(r)} cells, header has {len(header)}')
        cells = dict(zip(header, r))
        mdl = (cells.pop('model', None) or model or '3pl').strip().lower()
        if mdl not in MODELS:
            raise ValueError(f'{path}:{line}: model {mdl!r} has no category scores here')
        name = cells.pop('item', None) or str(len(items) + 1)
        val = {k: _num(v) for k, v in cells.items()}
        used = set()

        def take(col, need=True):
            v = val.get(col)
            if v is None and need:
                raise ValueError(f'{path}:{line}: column {col} is empty for a {mdl} item')
            used.add(col)
            return v

        def series(prefix):
            out = []
            while val.get(f'{prefix}{len(out) + 1}') is not None:
                out.append(take(f'{prefix}{len(out) + 1}'))
            return out

        d = take('scaling', False)
        d = D if d is None else d
        c = 0.0
        if mdl in ('1pl', '2pl', '3pl'):
            a = take('a', mdl != '1pl')
            a = 1.0 if a is None else a
            b = [take('b')]
            if mdl == '3pl':
                c = take('c', False) or 0.0
        elif mdl == 'pcm':
            a, b = 1.0, series('b')
        else:
            a = take('a')
            b = series('b')
            if not b and mdl == 'gpcm':  # location form
                loc = take('b')
                b = [loc - dv for dv in series('d')]
        if not b or (mdl == 'graded' and any(np.diff(b) <= 0)):
            raise ValueError(f'{path}:{line}: no or descending locations for a {mdl} item')
        cats = take('categories', False)
        dich = mdl in ('1pl', '2pl', '3pl')
        if cats is not None and cats != (2 if dich else len(b) + 1):
            raise ValueError(f'{path}:{line}: categories {cats:g} disagree with the filled columns')
        extra = [k for k, v in val.items() if v is not None and k not in used]
        if extra:
            raise ValueError(f'{path}:{line}: a {mdl} item has no use for column(s) {", ".join(extra)}')
        items.append(Item(name, mdl, a, b, c, d))
    return items


def kept_items(items, excluded):
    """The items a --exclude-items list leaves in: entries are item names, or numbers and ranges
    (1-3) of positions counted from 1; a name of the file wins over the same text as a number."""
    if not excluded:
        return list(items)
    out = set()
    names = [it.name for it in items]
    for entry in (e.strip() for e in excluded.split(',')):
        if entry in names and '-' not in entry:
            out.add(names.index(entry))
        elif '-' in entry:
            lo, hi = (int(v) for v in entry.split('-'))
            out.update(range(lo - 1, hi))
        else:
            out.add(int(entry) - 1)
    return [it for i, it in enumerate(items) if i not in out]


# ---- True-score equating -----------------------------------------------------------------------

def tcc(items, theta, s):
    t = np.atleast_1d(np.asarray(theta, float))
    e, d = np.zeros_like(t), np.zeros_like(t)
    for it in items:
        ei, di = it.expected(t, s)
        e, d = e + ei, d + di
    return e, d


def score_range(items, s):
    n = len(items)
    return n * s, sum(it.m for it in items) + n * s


def solve_theta(items, target, s):
    """theta with TCC(theta) = target: (theta, iterations). Raises when it does not converge."""
    f = lambda th: tcc(items, th, s)[0][0] - target
    lo, hi = -1.0, 1.0
    while f(lo) >= 0:
        lo *= 2
        if lo < -BRACKET_LIMIT:
            raise ArithmeticError(f'score {target}: no bracket below')
    while f(hi) <= 0:
        hi *= 2
        if hi > BRACKET_LIMIT:
            raise ArithmeticError(f'score {target}: no bracket above')
    th = min(max(NEWTON_START, lo), hi)
    for it in range(1, NEWTON_MAX_IT + 1):
        e, d = tcc(items, th, s)
        r = e[0] - target
        if r == 0:
            return th, it
        if r < 0:
            lo = max(lo, th)
        else:
            hi = min(hi, th)
        new = th - r / d[0] if d[0] > 0 else math.nan
        if not (lo < new < hi):  # Newton left the bracket: bisect
            new = 0.5 * (lo + hi)
        if abs(new - th) <= NEWTON_TOL * (1 + abs(th)):
            return new, it
        th = new
    raise ArithmeticError(f'score {target}: not converged in {NEWTON_MAX_IT} iterations')


def true_score(frm, to, A, K, s, scores=None, low='kolen'):
    """Rows (score, theta or None, equivalent, interpolated) of true-score equating; low 'none'
    leaves the scores at or below the lowest expected score without a value."""
    fc = [it.carried(A, K) for it in frm]
    minf, maxf = score_range(fc, s)
    mint, maxt = score_range(to, s)
    lowf = sum(it.lowest(s) for it in fc)
    lowt = sum(it.lowest(s) for it in to)
    if scores is None:
        scores = [float(x) for x in range(int(minf), int(maxf) + 1)]
    rows = []
    for t in scores:
        if not (minf <= t <= maxf):
            raise ValueError(f'true score {t} outside the FROM range {minf}..{maxf}')
        if t == maxf:
            rows.append((t, None, float(maxt), False))
        elif t <= lowf and low == 'none':
            rows.append((t, None, None, False))
        elif t <= lowf:
            eq = float(mint) if lowf == minf else mint + (t - minf) * (lowt - mint) / (lowf - minf)
            rows.append((t, None, eq, True))
        else:
            th, _ = solve_theta(fc, t, s)
            rows.append((t, th, tcc(to, th, s)[0][0], False))
    return rows


# ---- Observed-score equating -------------------------------------------------------------------

def conditional(items, theta):
    """Lord-Wingersky: rows the points theta, columns the summed category indices 0..sum m."""
    t = np.atleast_1d(np.asarray(theta, float))
    f = np.ones((len(t), 1))
    for it in items:
        p = it.probs(t)  # (m+1, points)
        g = np.zeros((len(t), f.shape[1] + it.m))
        for k in range(it.m + 1):
            g[:, k:k + f.shape[1]] += f * p[k][:, None]
        f = g
    return f


def grid(points, lo, hi):
    x = np.array([lo + (hi - lo) * i / (points - 1) for i in range(points)])
    x[-1] = hi
    return x


def population(pop, points=41, lo=-4.0, hi=4.0):
    """(theta, weights summing to 1) from normal, normal:MEAN,SD, gauss-hermite[:N] (numpy's
    N-node rule of exp(-x^2/2), default 30) or a theta,weight CSV file."""
    if pop == 'gauss-hermite' or pop.startswith('gauss-hermite:'):
        from numpy.polynomial.hermite_e import hermegauss
        x, w = hermegauss(30 if pop == 'gauss-hermite' else int(pop.split(':')[1]))
        return x, w / w.sum()
    if pop == 'normal' or pop.startswith('normal:'):
        mean, sd = (0.0, 1.0) if pop == 'normal' else map(float, pop[7:].split(','))
        x = grid(points, lo, hi)
        w = np.exp(-0.5 * ((x - mean) / sd) ** 2)
    else:
        with open(pop, newline='') as f:
            rows = list(csv.DictReader(f))
        x = np.array([float(r['theta']) for r in rows])
        w = np.array([float(r['weight']) for r in rows])
    return x, w / w.sum()


def cumulative(f):
    F = np.cumsum(f)
    F[-1] = 1.0
    return F


def percentile_rank(F, i):
    """P of the score at index i (unit-spaced scores), in percent."""
    below = F[i - 1] if i > 0 else 0.0
    return 100.0 * (below + (F[i] - below) / 2.0)


def percentile_point(G, ymin, P):
    """The TO score of percentile rank P: the mean of the upper and the lower form."""
    p = P / 100.0
    n = len(G)
    Gx = lambda j: 0.0 if j < 0 else G[j]  # j: index, -1 is the score below the minimum
    up = next((j for j in range(n) if G[j] > p), None)
    q_up = ymin + n - 1 + 0.5 if up is None else \
        (p - Gx(up - 1)) / (G[up] - Gx(up - 1)) + ymin + up - 0.5
    low = next((j for j in range(n - 1, -2, -1) if Gx(j) < p), None)
    if low is None:
        q_low = ymin - 0.5
    elif low == n - 1:
        q_low = ymin + n - 1 + 0.5
    else:
        q_low = (p - Gx(low)) / (G[low + 1] - Gx(low)) + ymin + low + 0.5
    return 0.5 * (q_up + q_low)


def observed_score(frm, to, A, K, s, pop1, pop2, synthetic=(0.5, 0.5), pop1_scale='to', lowest='kolen'):
    """Rows (score, equivalent, from_freq, to_freq, eap, eap_sd) of observed-score equating.
    lowest: 'kolen' (eq. 2.17 at every score) or 'lowest' (the lowest score's equivalent the lowest
    TO score, as plink sets it)."""
    fc = [it.carried(A, K) for it in frm]
    x1, v1 = pop1
    if pop1_scale == 'from':
        x1 = A * np.asarray(x1) + K
    x2, v2 = pop2
    w1, w2 = synthetic[0] / sum(synthetic), synthetic[1] / sum(synthetic)
    cf1, cf2 = conditional(fc, x1), conditional(fc, x2)
    ct1, ct2 = conditional(to, x1), conditional(to, x2)
    ff = w1 * (v1 @ cf1) + w2 * (v2 @ cf2)
    ft = w1 * (v1 @ ct1) + w2 * (v2 @ ct2)
    minf, maxf = score_range(fc, s)
    mint, maxt = score_range(to, s)
    F, G = cumulative(ff), cumulative(ft)
    rows = []
    for i in range(len(ff)):
        x = minf + i
        post = v1 * cf1[:, i]
        tot = post.sum()
        eap = (post * x1).sum() / tot if tot > 0 else None
        sd = math.sqrt((post * (x1 - eap) ** 2).sum() / tot) if tot > 0 else None
        tf = ft[x - mint] if mint <= x <= maxt else None
        rows.append((float(x), percentile_point(G, mint, percentile_rank(F, i)), ff[i], tf, eap, sd))
    if lowest == 'lowest':
        rows[0] = (rows[0][0], float(mint)) + rows[0][2:]
    return rows


# ---- Linking constants of the textbook example -------------------------------------------------

def mean_sigma(frm, to, anchors):
    """Mean/sigma with population SDs over the anchors' b (the same positions on both forms)."""
    bf = np.array([frm[i - 1].b[0] for i in anchors])
    bt = np.array([to[i - 1].b[0] for i in anchors])
    A = bt.std() / bf.std()
    return A, bt.mean() - A * bf.mean()


# ---- Writing -----------------------------------------------------------------------------------

def g17(v):
    if v is None or (isinstance(v, float) and math.isnan(v)):
        return ''
    if isinstance(v, bool):
        return 'true' if v else 'false'
    return f'{v:.17g}'


def short(v):
    """The shortest text that reads back as the same double (inputs: scores, A, K, weights)."""
    t = repr(float(v))
    return t[:-2] if t.endswith('.0') else t


def write_csv(path, header, rows):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w', newline='') as f:
        w = csv.writer(f, lineterminator='\n')
        w.writerow(header)
        for r in rows:
            w.writerow([c if isinstance(c, str) else g17(c) for c in r])


TSE_HEADER = ['fixture', 'scoring', 'method', 'score', 'theta', 'equivalent', 'interpolated']
OSE_HEADER = ['fixture', 'scoring', 'method', 'score', 'equivalent', 'from_freq', 'to_freq', 'eap', 'eap_sd']


# ---- Fixture item files ------------------------------------------------------------------------

def r4(v):
    return f'{v:.4f}'


def make_items():
    """Writes the generated item files of the graded, gpcm and mixed pairs (fixed seed)."""
    rng = np.random.default_rng(20040601)

    def thresholds(m, spread=1.0):
        while True:
            b = np.round(np.sort(rng.normal(0, spread, m)), 4)
            if m == 1 or np.all(np.diff(b) >= 0.05):
                return b

    def near(v, sd=0.06):
        return v + rng.normal(0, sd, np.shape(v))

    A0, K0 = 1.1, -0.25  # the graded pair's TO items are the FROM items carried by these, with noise
    cats = [2, 3, 4, 5, 3, 4, 5, 2, 4, 3]
    frm, to = [], []
    for i, k in enumerate(cats, 1):
        a = round(rng.uniform(0.6, 1.8), 4)
        b = thresholds(k - 1)
        at = round(float(near(a / A0)), 4)
        bt = np.round(np.sort(near(A0 * b + K0)), 4)
        frm.append([str(i), r4(a)] + [r4(v) for v in b] + [''] * (4 - len(b)))
        to.append([str(i), r4(at)] + [r4(v) for v in bt] + [''] * (4 - len(bt)))
    head = ['item', 'a', 'b1', 'b2', 'b3', 'b4']
    write_csv(os.path.join(DATA, 'graded', 'from.csv'), head, frm)
    write_csv(os.path.join(DATA, 'graded', 'to.csv'), head, to)

    # GPCM: FROM in step form, file D 1.702 with two items at D 1 by the scaling column; TO in the
    # location form b, d1..dm, file D 1 with two items at 1.702.
    frm = []
    for i, k in enumerate([2, 3, 4, 5, 6, 3, 4, 5], 1):
        a = round(rng.uniform(0.5, 1.5), 4)
        b = np.round(rng.normal(0, 1.0, k - 1), 4)  # steps need not be ordered
        frm.append([str(i), r4(a)] + [r4(v) for v in b] + [''] * (5 - len(b)) +
                   ['1' if i in (2, 5) else ''])
    write_csv(os.path.join(DATA, 'gpcm', 'from.csv'), ['item', 'a', 'b1', 'b2', 'b3', 'b4', 'b5', 'scaling'], frm)
    to = []
    for i, k in enumerate([2, 3, 4, 5, 6, 3, 4, 5, 4], 1):
        a = round(rng.uniform(0.5, 1.5), 4)
        d = np.round(rng.normal(0, 0.8, k - 1), 4)
        b = round(rng.normal(0, 0.7), 4)
        to.append([str(i), r4(a), r4(b)] + [r4(v) for v in d] + [''] * (5 - len(d)) +
                  ['1.702' if i in (3, 7) else ''])
    write_csv(os.path.join(DATA, 'gpcm', 'to.csv'), ['item', 'a', 'b', 'd1', 'd2', 'd3', 'd4', 'd5', 'scaling'], to)

    # Mixed: one file per form with a model column; 3PL and 2PL rows at D 1.7 by the scaling column,
    # the rest at the file's D (1); NA and empty cells for the columns a row does not use.
    head = ['item', 'model', 'a', 'b', 'c', 'b1', 'b2', 'b3', 'b4', 'd1', 'd2', 'd3', 'categories', 'scaling']

    def row(name, model, a='NA', b='NA', c='NA', bs=(), ds=(), cats='', scaling=''):
        bs = [r4(v) for v in bs] + ['NA'] * (4 - len(bs))
        ds = [r4(v) for v in ds] + [''] * (3 - len(ds))
        return [name, model, a, b, c] + bs + ds + [cats, scaling]

    def dich(name, model, cats=''):
        a = r4(rng.uniform(0.5, 1.6)) if model != '1pl' else 'NA'
        c = r4(rng.uniform(0.1, 0.3)) if model == '3pl' else 'NA'
        return row(name, model, a, r4(rng.normal(0, 1)), c, cats=cats, scaling='1.7' if model != '1pl' else '')

    frm = [dich(f'mc{i}', '3pl', '2' if i == 1 else '') for i in range(1, 7)]
    frm += [dich('mc7', '2pl'), dich('mc8', '1pl')]
    frm += [row('cr1', 'graded', r4(rng.uniform(0.7, 1.5)), bs=thresholds(3), cats='4'),
            row('cr2', 'graded', r4(rng.uniform(0.7, 1.5)), bs=thresholds(2))]
    frm += [row('cr3', 'gpcm', r4(rng.uniform(0.6, 1.3)), bs=np.round(rng.normal(0, 1, 4), 4), cats='5'),
            row('cr4', 'gpcm', r4(rng.uniform(0.6, 1.3)), r4(rng.normal(0.2, 0.5)),
                ds=np.round(rng.normal(0, 0.7, 3), 4))]
    write_csv(os.path.join(DATA, 'mixed', 'from.csv'), head, frm)
    to = [dich(f'mc{i}', '3pl') for i in range(1, 8)]
    to += [row('cr1', 'pcm', bs=np.round(rng.normal(0, 1, 2), 4)),
           row('cr2', 'graded', r4(rng.uniform(0.7, 1.5)), bs=thresholds(4), cats='5'),
           row('cr3', 'graded', r4(rng.uniform(0.7, 1.5)), bs=thresholds(2)),
           row('cr4', 'gpcm', r4(rng.uniform(0.6, 1.3)), bs=np.round(rng.normal(0, 1, 3), 4)),
           row('cr5', 'gpcm', r4(rng.uniform(0.6, 1.3)), r4(rng.normal(-0.2, 0.5)),
               ds=np.round(rng.normal(0, 0.7, 3), 4)),
           row('cr6', 'gpcm', r4(rng.uniform(0.6, 1.3)), bs=np.round(rng.normal(0.5, 1, 1), 4))]
    write_csv(os.path.join(DATA, 'mixed', 'to.csv'), head, to)

    # A population 1 given as points and weights on the TO scale: skewed, 15 points.
    x = np.linspace(-3.5, 3.5, 15)
    w = np.exp(-0.5 * ((x - 0.3) / 1.1) ** 2) * (1 + 0.4 * np.tanh(x))
    write_csv(os.path.join(DATA, 'mixed', 'pop1.csv'), ['theta', 'weight'],
              [[r4(t), f'{v / w.sum():.6f}'] for t, v in zip(x, w)])


BOOK_THETA = [-5.2086, -4.163, -3.1175, -2.072, -1.0269, 0.0184, 1.0635, 2.109, 3.1546, 4.2001]
BOOK_WEIGHT = [0.000101, 0.00276, 0.03021, 0.142, 0.3149, 0.3158, 0.1542, 0.03596, 0.003925, 0.000186]


def make_kb04():
    """The Kolen & Brennan forms as CSV (F10.5 fields: a, b, c) and the book's population."""
    for side, src in (('from', 'formx-3pl.dat'), ('to', 'formy-3pl.dat')):
        with open(os.path.join(KB04, src), newline='') as f:
            recs = [line.rstrip('\r\n') for line in f if line.strip()]
        rows = [[str(i)] + [f'{float(r[j:j + 10]):.5f}' for j in (0, 10, 20)] for i, r in enumerate(recs, 1)]
        write_csv(os.path.join(DATA, 'kb04', f'{side}.csv'), ['item', 'a', 'b', 'c'], rows)
    write_csv(os.path.join(DATA, 'kb04', 'pop-book.csv'), ['theta', 'weight'],
              [[f'{t:g}', f'{w:g}'] for t, w in zip(BOOK_THETA, BOOK_WEIGHT)])
    # The same population before the book carried it: the 10 points -4 + 8i/9 of the FROM scale.
    write_csv(os.path.join(DATA, 'kb04', 'pop-book-from.csv'), ['theta', 'weight'],
              [[f'{-4 + 8 * i / 9:.17g}', f'{w:g}'] for i, w in enumerate(BOOK_WEIGHT)])


# ---- The cases of the reference files ----------------------------------------------------------

KB_ANCHORS = [i for i in range(3, 37, 3) if i != 27]  # the book leaves item 27 out
KB_TRUE = [0, 2.5, 6.5, 6.5271, 7.25, 15.5, 20.75, 30.125, 35.5, 35.999, 36]
MIXED_TRUE = [0, 0.75, 1.2, 1.5, 7.5, 13.75, 19.9, 20]
MIXED_ORDER = [13.75, 0, 20, 1.2, 7.5, 0.75, 19.9]


def cases():
    """Every case: the files, D, (A, K), scoring, methods and the options of each method."""
    kb = dict(pair='kb04', D=(1.7, 1.7), model='3pl')
    frm = read_items(os.path.join(DATA, 'kb04', 'from.csv'), '3pl', 1.7)
    to = read_items(os.path.join(DATA, 'kb04', 'to.csv'), '3pl', 1.7)
    A, K = mean_sigma(frm, to, KB_ANCHORS)
    kb.update(A=A, K=K, link='ms:' + ','.join(map(str, KB_ANCHORS)))
    book = dict(pop1='kb04/pop-book.csv', pop1_scale='to', pop2='kb04/pop-book.csv', synthetic=(1, 0))
    out = []
    for s in (0, 1):
        out.append(dict(kb, fixture='kb04', scoring=s, method='tse'))
        out.append(dict(kb, fixture='kb04-given', scoring=s, method='tse',
                        true_scores=[t + 36 * s for t in KB_TRUE]))
        out.append(dict(kb, fixture='kb04-book', scoring=s, method='ose', **book))
        out.append(dict(kb, fixture='kb04-book-from', scoring=s, method='ose',
                        **dict(book, pop1='kb04/pop-book-from.csv', pop1_scale='from')))
        out.append(dict(kb, fixture='kb04-synthetic', scoring=s, method='ose', pop1='normal',
                        pop1_scale='to', pop2='normal:0.25,1.1', synthetic=(0.5, 0.5)))
        gr = dict(pair='graded', model='graded', D=(1.0, 1.0), A=1.1, K=-0.25, link='given', scoring=s)
        out.append(dict(gr, fixture='graded', method='tse'))
        out.append(dict(gr, fixture='graded', method='ose', pop1='normal', pop1_scale='to',
                        pop2='normal:0.3,1.2', synthetic=(0.5, 0.5)))
        gp = dict(pair='gpcm', model='gpcm', D=(1.702, 1.0), A=0.9, K=0.4, link='given', scoring=s)
        out.append(dict(gp, fixture='gpcm', method='tse'))
        out.append(dict(gp, fixture='gpcm', method='ose', pop1='normal:-0.2,0.9', pop1_scale='from',
                        pop2='normal', synthetic=(0.3, 0.7), points=31, range=(-5.0, 5.0)))
        mx = dict(pair='mixed', D=(1.0, 1.0), A=1.05, K=0.15, link='given', scoring=s)
        out.append(dict(mx, fixture='mixed', method='tse'))
        out.append(dict(mx, fixture='mixed-given', method='tse', true_scores=[t + 12 * s for t in MIXED_TRUE]))
        out.append(dict(mx, fixture='mixed', method='ose', pop1='mixed/pop1.csv', pop1_scale='to',
                        pop2='normal:0.1,1.1', synthetic=(0.6, 0.4)))
    # Items left out of the scores (the link keeps every anchor), and no value at the low scores.
    for s in (0, 1):
        out.append(dict(kb, fixture='kb04-exclude', scoring=s, method='tse', exclude='1-3,27'))
        out.append(dict(kb, fixture='kb04-exclude', scoring=s, method='ose', exclude='1-3,27', **book))
        out.append(dict(kb, fixture='kb04-low-none', scoring=s, method='tse', tse_low='none'))
        mx = dict(pair='mixed', D=(1.0, 1.0), A=1.05, K=0.15, link='given', scoring=s)
        out.append(dict(mx, fixture='mixed-exclude', method='tse', exclude='mc7,cr3', to_exclude='1,cr2,13'))
        out.append(dict(mx, fixture='mixed-exclude', method='ose', exclude='mc7,cr3', to_exclude='1,cr2,13',
                        pop1='mixed/pop1.csv', pop1_scale='to', pop2='normal:0.1,1.1', synthetic=(0.6, 0.4)))
        out.append(dict(mx, fixture='mixed-low-none', method='tse', tse_low='none',
                        true_scores=[t + 12 * s for t in MIXED_TRUE]))
        # FROM without its 3PL items has no lower asymptote (L_FROM = min_FROM) while TO keeps
        # its own (L_TO > min_TO): the minimum maps to the TO minimum, not to L_TO.
        out.append(dict(mx, fixture='mixed-no-asymptote', method='tse', exclude='1-6', to_exclude='cr2'))
    # Gauss-Hermite populations; the peers' conventions, each on its own and by their profiles
    # (equateIRT: both populations its 30-node rule, population 1 on the FROM scale, no value at
    # or below the lowest expected score; plink: the lowest score's equivalent the lowest TO score).
    gh = dict(pop1='gauss-hermite', pop1_scale='to', pop2='gauss-hermite:20', synthetic=(0.5, 0.5))
    irt = dict(pop1='gauss-hermite', pop1_scale='from', pop2='gauss-hermite', synthetic=(0.5, 0.5))
    for s in (0, 1):
        out.append(dict(kb, fixture='kb04-gauss-hermite', scoring=s, method='ose', **gh))
        out.append(dict(kb, fixture='kb04-ose-lowest', scoring=s, method='ose', ose_lowest='lowest', **book))
        out.append(dict(kb, fixture='kb04-plink', scoring=s, method='ose', compat='plink', ose_lowest='lowest', **book))
        out.append(dict(kb, fixture='kb04-equateirt', scoring=s, method='ose', compat='equateirt', **irt))
        out.append(dict(kb, fixture='kb04-equateirt', scoring=s, method='tse', compat='equateirt', tse_low='none'))
    # Given scores in the order given, back and forth over Kolen's line, the roots and the maximum.
    out.append(dict(pair='mixed', D=(1.0, 1.0), A=1.05, K=0.15, link='given', scoring=0, fixture='mixed-order',
                    method='tse', true_scores=MIXED_ORDER))
    return out


def run(case):
    pair = case['pair']
    frm = read_items(os.path.join(DATA, pair, 'from.csv'), case.get('model'), case['D'][0])
    to = read_items(os.path.join(DATA, pair, 'to.csv'), case.get('model'), case['D'][1])
    frm = kept_items(frm, case.get('exclude', ''))
    to = kept_items(to, case.get('to_exclude', case.get('exclude', '')))
    A, K, s = case['A'], case['K'], case['scoring']
    if case['method'] == 'tse':
        return true_score(frm, to, A, K, s, case.get('true_scores'), case.get('tse_low', 'kolen'))
    points = case.get('points', 41)
    lo, hi = case.get('range', (-4.0, 4.0))
    pop = lambda p: population(p if p.startswith(('normal', 'gauss-hermite')) else os.path.join(DATA, p), points, lo,
                               hi)
    return observed_score(frm, to, A, K, s, pop(case['pop1']), pop(case['pop2']), case['synthetic'],
                          case['pop1_scale'], case.get('ose_lowest', 'kolen'))


def args_of(case):
    """The vordex equate command line of a case, paths relative to tests/equate/data."""
    p = case['pair']
    a = [f'{p}/from.csv', f'{p}/to.csv']
    if case.get('model'):
        a += ['--model', case['model']]
    a += ['--from-D', short(case['D'][0]), '--to-D', short(case['D'][1])] if case['D'][0] != case['D'][1] \
        else (['--D', short(case['D'][0])] if case['D'][0] != 1 else [])
    if case['link'].startswith('ms:'):
        a += ['--link-method', 'ms', '--anchors', case['link'][3:]]
    else:
        a += ['--A', short(case['A']), '--K', short(case['K'])]
    a += ['--method', case['method'], '--score', str(case['scoring'])]
    if case.get('true_scores'):
        a += ['--true-scores', ','.join(short(t) for t in case['true_scores'])]
    if case.get('compat'):
        a += ['--compat', case['compat']]
    if case.get('tse_low') and not case.get('compat'):
        a += ['--tse-low', case['tse_low']]
    if case.get('ose_lowest') and not case.get('compat'):
        a += ['--ose-lowest', case['ose_lowest']]
    if case.get('exclude'):
        a += ['--exclude-items', case['exclude']]
    if case.get('to_exclude'):
        a += ['--to-exclude-items', case['to_exclude']]
    if case['method'] == 'ose' and case.get('compat') == 'equateirt':
        pass  # its populations: Gauss-Hermite 30 on each form's own scale, the profile's defaults
    elif case['method'] == 'ose':
        a += ['--pop1', case['pop1']]
        if case['pop1_scale'] == 'from':
            a += ['--pop1-scale', 'from']
        a += ['--pop2', case['pop2'], '--synthetic', ','.join(short(w) for w in case['synthetic'])]
        if 'points' in case:
            a += ['--points', str(case['points']), '--range', f'{case["range"][0]:g}:{case["range"][1]:g}']
    return ' '.join(a)


# ---- Bootstrap standard errors -----------------------------------------------------------------

# The bootstrap cases: a case of cases() (by fixture, scoring, method) resampled B times with SEED.
BOOTSTRAP = [('kb04', 0, 'tse', 100, 7), ('kb04-book', 0, 'ose', 100, 7), ('kb04-book-from', 1, 'ose', 60, 3),
             ('kb04-exclude', 0, 'tse', 50, 11)]


def bootstrap_se(case, B, seed):
    """Each equivalent's SE over the link command's anchor samples (tools/bootstrap_reference.py
    draws them by vordex's documented generator): sample r relinked by mean/sigma on its picks of
    the anchor pairs and equated again; the SD (divisor count - 1) of the finite equivalents.
    A sample whose b values do not vary gives no link and is left out."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    from bootstrap_reference import picks
    anchors = [int(a) for a in case['link'][3:].split(',')]
    frm = read_items(os.path.join(DATA, case['pair'], 'from.csv'), case.get('model'), case['D'][0])
    to = read_items(os.path.join(DATA, case['pair'], 'to.csv'), case.get('model'), case['D'][1])
    reps = []
    for r in range(B):
        sample = [anchors[k] for k in picks(seed, r, len(anchors))]
        if np.std([frm[i - 1].b[0] for i in sample]) == 0:
            continue
        A, K = mean_sigma(frm, to, sample)
        rows = run(dict(case, A=A, K=K))
        col = 2 if case['method'] == 'tse' else 1
        reps.append([math.nan if row[col] is None else row[col] for row in rows])
    reps = np.array(reps)
    out = []
    for j in range(reps.shape[1]):
        v = reps[:, j][np.isfinite(reps[:, j])]
        out.append(v.std(ddof=1) if len(v) >= 2 else None)
    return out


# The symmetric links' bootstrap: the kb04 tse case linked by each symmetric criterion (B samples,
# SEED); each sample relinked by the symmetric criterion (tools/link_reference.py, on vordex's
# default grid: 41 uniform points from -4 to 4) and equated again.
BOOTSTRAP_SYMMETRIC = [('sl-symmetric', 30, 5), ('hb-symmetric', 20, 9)]


def symmetric_link(frm, to, anchors, method):
    """A and K of the symmetric HB or SL criterion over the anchor pairs (the same positions)."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import link_reference as lr
    side = lambda items: [(items[i - 1].a * items[i - 1].D, np.array([items[i - 1].b[0]]), items[i - 1].c)
                          for i in anchors]
    case = {'model': '3pl', 'from': side(frm), 'to': side(to), 'grid': lr.grid(41, -4.0, 4.0, 'uniform')}
    A, K, _, _ = lr.solve(case, method.split('-')[0].upper(), method.endswith('symmetric'))
    return A, K


def write_symmetric_bootstrap():
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    from bootstrap_reference import picks
    base = next(c for c in cases() if (c['fixture'], c['scoring'], c['method']) == ('kb04', 0, 'tse'))
    anchors = [int(a) for a in base['link'][3:].split(',')]
    frm = read_items(os.path.join(DATA, 'kb04', 'from.csv'), '3pl', 1.7)
    to = read_items(os.path.join(DATA, 'kb04', 'to.csv'), '3pl', 1.7)
    rows = []
    for method, B, seed in BOOTSTRAP_SYMMETRIC:
        for link in (method, method.split('-')[0]):  # the plain criterion's SEs beside, to show they differ
            A, K = symmetric_link(frm, to, anchors, link)
            reps = []
            for r in range(B):
                sample = [anchors[k] for k in picks(seed, r, len(anchors))]
                a, k = symmetric_link(frm, to, sample, link)
                reps.append([math.nan if row[2] is None else row[2] for row in run(dict(base, A=a, K=k))])
            reps = np.array(reps)
            se = [np.std(v[np.isfinite(v)], ddof=1) if np.isfinite(v).sum() >= 2 else None for v in reps.T]
            args = args_of(base).replace('--link-method ms', '--link-method ' + link)
            for row, e in zip(run(dict(base, A=A, K=K)), se):
                rows.append([link, str(B), str(seed), args, short(row[0]), e])
    write_csv(os.path.join(DATA, 'expected', 'bootstrap_symmetric.csv'),
              ['link', 'bootstrap', 'seed', 'args', 'score', 'se'], rows)


def write_fixtures():
    make_kb04()
    tse, ose, table = [], [], []
    for case in cases():
        rows = run(case)
        tag = [case['fixture'], str(case['scoring']), case['method']]
        if case['method'] == 'tse':
            tse += [tag + [short(r[0]), r[1], r[2], bool(r[3])] for r in rows]
        else:
            ose += [tag + [short(r[0])] + list(r[1:]) for r in rows]
        table.append([case['fixture'], str(case['scoring']), case['method'], case['pair'],
                      short(case['D'][0]), short(case['D'][1]), case['link'], short(case['A']),
                      short(case['K']), ';'.join(short(t) for t in case.get('true_scores', [])),
                      case.get('pop1', ''), case.get('pop1_scale', ''), case.get('pop2', ''),
                      ';'.join(short(w) for w in case['synthetic']) if 'synthetic' in case else '',
                      str(case.get('points', 41)) if case['method'] == 'ose' else '',
                      (f'{case.get("range", (-4.0, 4.0))[0]:g}:{case.get("range", (-4.0, 4.0))[1]:g}'
                       if case['method'] == 'ose' else ''),
                      args_of(case)])
    out = os.path.join(DATA, 'expected')
    write_csv(os.path.join(out, 'tse.csv'), TSE_HEADER, tse)
    write_csv(os.path.join(out, 'ose.csv'), OSE_HEADER, ose)
    boot = []
    for fixture, scoring, method, B, seed in BOOTSTRAP:
        case = next(c for c in cases() if (c['fixture'], c['scoring'], c['method']) == (fixture, scoring, method))
        for row, se in zip(run(case), bootstrap_se(case, B, seed)):
            boot.append([fixture, str(scoring), method, str(B), str(seed), args_of(case), short(row[0]), se])
    write_csv(os.path.join(out, 'bootstrap.csv'),
              ['fixture', 'scoring', 'method', 'bootstrap', 'seed', 'args', 'score', 'se'], boot)
    write_csv(os.path.join(DATA, 'cases.csv'),
              ['fixture', 'scoring', 'method', 'pair', 'from_D', 'to_D', 'link', 'A', 'K', 'true_scores',
               'pop1', 'pop1_scale', 'pop2', 'synthetic', 'points', 'range', 'args'], table)
    print(f'{len(tse)} true-score rows, {len(ose)} observed-score rows, {len(table)} cases')


# ---- Self-checks -------------------------------------------------------------------------------

def check():
    mixed = read_items(os.path.join(DATA, 'mixed', 'from.csv'))
    small = [mixed[0], mixed[6], mixed[7], mixed[8], mixed[10], mixed[11]]
    theta = np.array([-2.3, 0.1, 1.7])
    lw = conditional(small, theta)
    brute = np.zeros_like(lw)
    probs = [it.probs(theta) for it in small]
    for resp in itertools.product(*[range(it.m + 1) for it in small]):
        brute[:, sum(resp)] += np.prod([p[k] for p, k in zip(probs, resp)], axis=0)
    assert np.max(np.abs(lw - brute)) < 1e-15, 'Lord-Wingersky against enumeration'

    for it in mixed + read_items(os.path.join(DATA, 'gpcm', 'to.csv'), 'gpcm', 1.0):
        t = np.linspace(-3, 3, 7)
        e, d = it.expected(t, 0)
        p = it.probs(t)
        assert np.max(np.abs(e - (np.arange(it.m + 1)[:, None] * p).sum(axis=0))) < 1e-14, 'expected score'
        h = 1e-5
        num = (it.expected(t + h, 0)[0] - it.expected(t - h, 0)[0]) / (2 * h)
        assert np.max(np.abs(num - d)) < 1e-8, 'TCC derivative'
        carried = it.carried(1.3, -0.4)
        assert np.max(np.abs(carried.probs(1.3 * t - 0.4) - p)) < 1e-14, 'carried item invariance'

    rows = {}
    for case in cases():
        r = run(case)
        rows[(case['fixture'], case['scoring'], case['method'])] = r
        if case['method'] == 'tse':
            pair = case['pair']
            frm = kept_items(read_items(os.path.join(DATA, pair, 'from.csv'), case.get('model'), case['D'][0]),
                             case.get('exclude', ''))
            fc = [it.carried(case['A'], case['K']) for it in frm]
            for score, th, eq, interp in r:
                if th is not None:
                    f = lambda x: tcc(fc, x, case['scoring'])[0][0] - score
                    root = brentq(f, th - 1, th + 1, xtol=1e-15, rtol=1e-15, maxiter=500)
                    assert abs(root - th) < 1e-10 * (1 + abs(th)), (case['fixture'], score, th, root)
        else:
            assert abs(sum(x[2] for x in r) - 1) < 1e-13, 'FROM frequencies sum to 1'
    # Scoring 1 shifts every score by the number of items and changes nothing else.
    for (fx, s, m), r in rows.items():
        if s == 1 and not fx.endswith('given'):
            c = next(c for c in cases() if c['fixture'] == fx)
            nf = len(kept_items(read_items(os.path.join(DATA, c['pair'], 'from.csv'), c.get('model')),
                                c.get('exclude', '')))
            nt = len(kept_items(read_items(os.path.join(DATA, c['pair'], 'to.csv'), c.get('model')),
                                c.get('to_exclude', c.get('exclude', ''))))
            for a, b in zip(rows[(fx, 0, m)], r):
                if m == 'tse' and a[2] is None:  # --tse-low none: no value either way
                    assert b[2] is None
                    continue
                assert a[0] + nf == b[0] and abs(a[2 if m == 'tse' else 1] + nt - b[2 if m == 'tse' else 1]) < 1e-9
    # The book's points are the FROM-scale points -4 + 8i/9 carried by the mean/sigma constants,
    # rounded to four decimals: the two ways of giving population 1 agree to that rounding (3e-4).
    for s in (0, 1):
        for a, b in zip(rows[('kb04-book', s, 'ose')], rows[('kb04-book-from', s, 'ose')]):
            assert abs(a[1] - b[1]) < 1e-3 and abs(a[4] - b[4]) < 1e-3, ('population carried', a, b)
    # Equipercentile as K&B's continuization: piecewise-linear percentile ranks through the
    # points (y + 1/2, 100 G(y)), inverted by interpolation (no zero frequencies in these cases).
    for (fx, s, m), r in rows.items():
        if m == 'ose':
            c = next(c for c in cases() if c['fixture'] == fx and c['method'] == 'ose')
            to = kept_items(read_items(os.path.join(DATA, c['pair'], 'to.csv'), c.get('model'), c['D'][1]),
                            c.get('to_exclude', c.get('exclude', '')))
            frm_n = len(r)
            points = c.get('points', 41)
            lo, hi = c.get('range', (-4.0, 4.0))
            pop = lambda p: population(p if p.startswith('normal') else os.path.join(DATA, p), points, lo, hi)
            x2, v2 = pop(c['pop2'])
            x1, v1 = pop(c['pop1'])
            if c['pop1_scale'] == 'from':
                x1 = c['A'] * x1 + c['K']
            w1, w2 = c['synthetic'][0] / sum(c['synthetic']), c['synthetic'][1] / sum(c['synthetic'])
            ft = w1 * (v1 @ conditional(to, x1)) + w2 * (v2 @ conditional(to, x2))
            mint = score_range(to, s)[0]
            knots_y = np.concatenate([[mint - 0.5], mint + np.arange(len(ft)) + 0.5])
            knots_p = np.concatenate([[0.0], np.cumsum(ft)])
            knots_p[-1] = 1.0
            F = np.concatenate([[0.0], np.cumsum([row[2] for row in r])])
            P = (F[:-1] + F[1:]) / 2
            alt = np.interp(P, knots_p, knots_y)
            assert np.max(np.abs(alt - np.array([row[1] for row in r]))) < 1e-9, ('continuization', fx, s)
            assert frm_n == len(P)
    # --tse-low none gives the rows of Kolen's line no value and leaves every other row alone.
    for s in (0, 1):
        for a, b in zip(rows[('kb04', s, 'tse')], rows[('kb04-low-none', s, 'tse')]):
            assert (b[2] is None) == a[3] and (a[3] or a[1:] == b[1:]), ('tse-low none', a, b)
    # Leaving items out by name or position is the same as equating the forms without them.
    kbf = read_items(os.path.join(DATA, 'kb04', 'from.csv'), '3pl', 1.7)
    kbt = read_items(os.path.join(DATA, 'kb04', 'to.csv'), '3pl', 1.7)
    kbc = next(c for c in cases() if c['fixture'] == 'kb04-exclude')
    drop = lambda items: [it for i, it in enumerate(items) if i + 1 not in (1, 2, 3, 27)]
    assert true_score(drop(kbf), drop(kbt), kbc['A'], kbc['K'], 0) == rows[('kb04-exclude', 0, 'tse')]
    # A TO form that is the FROM form carried by (A, K): both equatings are the identity.
    frm = read_items(os.path.join(DATA, 'mixed', 'from.csv'))
    same = [it.carried(1.05, 0.15) for it in frm]
    for score, th, eq, interp in true_score(frm, same, 1.05, 0.15, 0):
        assert abs(eq - score) < 1e-10, ('tse identity', score, eq)
    pop = population('normal')
    for score, eq, *_ in observed_score(frm, same, 1.05, 0.15, 0, pop, pop):
        assert abs(eq - score) < 1e-10, ('ose identity', score, eq)
    # The rule at a zero frequency: upper and lower percentile points averaged.
    G = cumulative(np.array([0.2, 0.0, 0.3, 0.5]))
    assert abs(percentile_point(G, 0, 20.0) - 1.0) < 1e-15 and abs(percentile_point(G, 0, 35.0) - 2.0) < 1e-15
    assert percentile_point(G, 0, 0.0) == -0.5 and abs(percentile_point(G, 0, 10.0) - 0.0) < 1e-15
    # Population 1's EAPs average back to its mean over its own FROM marginal.
    r = observed_score(frm, same, 1.05, 0.15, 0, pop, population('normal:1,1'), (1, 0))
    assert abs(sum(x[2] * x[4] for x in r)) < 1e-12, 'EAPs average to the population mean'
    print('all checks passed')


def main(argv):
    if argv == ['--fixtures']:
        return write_fixtures()
    if argv == ['--make-items']:
        return make_items()
    if argv == ['--symmetric-bootstrap']:
        return write_symmetric_bootstrap()
    if argv == ['--check']:
        return check()
    if len(argv) < 3 or argv[0] not in ('tse', 'ose'):
        sys.exit(__doc__)
    method, frm_path, to_path = argv[:3]
    opt = dict(zip(argv[3::2], argv[4::2]))
    D = float(opt.get('--D', 1.0))
    frm = read_items(frm_path, opt.get('--model'), float(opt.get('--from-D', D)))
    to = read_items(to_path, opt.get('--model'), float(opt.get('--to-D', D)))
    frm = kept_items(frm, opt.get('--exclude-items', ''))
    to = kept_items(to, opt.get('--to-exclude-items', opt.get('--exclude-items', '')))
    A, K, s = float(opt['--A']), float(opt['--K']), int(opt.get('--score', 0))
    w = csv.writer(sys.stdout, lineterminator='\n')
    if method == 'tse':
        given = opt.get('--true-scores')
        rows = true_score(frm, to, A, K, s, [float(t) for t in given.split(',')] if given else None,
                          opt.get('--tse-low', 'kolen'))
        w.writerow(['score', 'theta', 'equivalent', 'interpolated'])
    else:
        points = int(opt.get('--points', 41))
        lo, hi = map(float, opt.get('--range', '-4:4').split(':'))
        p1 = population(opt.get('--pop1', 'normal'), points, lo, hi)
        p2 = population(opt.get('--pop2', opt.get('--pop1', 'normal')), points, lo, hi)
        syn = tuple(map(float, opt.get('--synthetic', '0.5,0.5').split(',')))
        rows = observed_score(frm, to, A, K, s, p1, p2, syn, opt.get('--pop1-scale', 'to'))
        w.writerow(['score', 'equivalent', 'from_freq', 'to_freq', 'eap', 'eap_sd'])
    for r in rows:
        w.writerow([g17(v) for v in r])


if __name__ == '__main__':
    main(sys.argv[1:])
