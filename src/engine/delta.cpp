// The delta method's derivatives of A and K in the anchors' item parameters and their propagation.
#include "engine/delta.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <array>
#include <tuple>
#include <unordered_set>

#include "engine/delta_parts.h"
#include "engine/delta_sums.h"
#include "engine/errors.h"
#include "engine/exponential.h"
#include "engine/observed_score.h"
#include "engine/parallel.h"
#include "engine/param_curves.h"
#include "engine/score_forms.h"
#include "engine/true_score.h"

namespace vordex::link {

namespace {

template <std::size_t N>
void jets_of(const Item& it, const std::vector<double>& values, double x, bool score, CurveJets& out) {
  const std::size_t n = values.size() + 1;
  Jet<N> q[N];
  param_jets(values, q);
  const Jet<N> xj = Jet<N>::variable(x, n, 0);
  Jet<N> p[kMaxCategories + 1];
  std::size_t count = 1;
  if (score)
    p[0] = param_score(it, q, xj);
  else
    count = param_curves(it, q, xj, p);
  out.count = count;
  out.n = n;
  out.v.resize(count);
  out.d.resize(count * n);
  out.h.resize(count * n);
  for (std::size_t k = 0; k < count; ++k) {
    out.v[k] = p[k].v;
    std::copy(p[k].d, p[k].d + n, out.d.begin() + long(k * n));
    std::copy(p[k].h, p[k].h + n, out.h.begin() + long(k * n));
  }
}

}  // namespace

// The 1-3PL curve (its one curve is also its score) in closed form at x, from its logistic part s
// (logistic_point: the bits the four-lane sums take).
void logistic_jets(const Item& it, double x, double s, CurveJets& out) {
  const LogisticItem l = logistic_item(it);
  const std::size_t n = l.params + 1;
  LogisticPoint<double> o;
  logistic_point(l, x, s, o);
  out.count = 1;
  out.n = n;
  out.v.assign(1, o.v);
  out.d.resize(n);
  out.h.resize(n);
  out.d[0] = o.dx;
  out.h[0] = o.dxx;
  for (std::size_t i = 0; i < l.params; ++i) out.d[i + 1] = o.dp[i], out.h[i + 1] = o.dxp[i];
}

void item_jets(const Item& it, const std::vector<double>& values, double x, bool score, CurveJets& out) {
  const std::size_t n = values.size() + 1;
  if (n <= 4) return jets_of<4>(it, values, x, score, out);
  if (n <= 8) return jets_of<8>(it, values, x, score, out);
  if (n <= 16) return jets_of<16>(it, values, x, score, out);
  if (n <= 32) return jets_of<32>(it, values, x, score, out);
  if (n <= 64) return jets_of<64>(it, values, x, score, out);
  return jets_of<3 * kMaxCategories + 4>(it, values, x, score, out);
}

namespace {

// Derivatives over a form's anchors, flat: anchor j's parameters (item_param_names order) at
// start[j] .. start[j + 1] of A and K.
struct FlatGradient {
  std::vector<std::size_t> start;
  std::vector<double> A, K;
};

FlatGradient flat_zeros(const std::vector<Item>& items) {
  FlatGradient g;
  g.start.reserve(items.size() + 1);
  std::size_t at = 0;
  for (const Item& it : items) g.start.push_back(at), at += item_param_count(it);
  g.start.push_back(at);
  g.A.assign(at, 0.0);
  g.K.assign(at, 0.0);
  return g;
}

std::vector<ParamGradient> nested(const FlatGradient& g) {
  std::vector<ParamGradient> out(g.start.size() - 1);
  for (std::size_t j = 0; j + 1 < g.start.size(); ++j) {
    out[j].A.assign(g.A.begin() + long(g.start[j]), g.A.begin() + long(g.start[j + 1]));
    out[j].K.assign(g.K.begin() + long(g.start[j]), g.K.begin() + long(g.start[j + 1]));
  }
  return out;
}

FlatGradient flat(const std::vector<Item>& items, const std::vector<ParamGradient>& g) {
  FlatGradient f = flat_zeros(items);
  for (std::size_t j = 0; j < g.size(); ++j)
    for (std::size_t i = 0; i < g[j].A.size() && f.start[j] + i < f.start[j + 1]; ++i)
      f.A[f.start[j] + i] = g[j].A[i], f.K[f.start[j] + i] = g[j].K[i];
  return f;
}

// A result's derivatives over both forms.
struct FlatLink {
  FlatGradient from, to;
};

// The pieces of the implicit function theorem: the criterion's Hessian in (A, K) and the
// derivatives of its gradient in every anchor's parameters (A: of g_A, K: of g_K).
struct Sensitivity {
  double H[2][2] = {{0, 0}, {0, 0}};
  FlatGradient from, to;
};

// The buffers a direction's sums work in, sized once per call and reused by every direction and
// result: the point rows, the residuals and the 1-3PL parts' logistic parts in one array.
struct DirectionWork {
  std::unique_ptr<double[]> cells;  // every cell written before it is read: not cleared
  std::size_t size = 0;
  double* reserve(std::size_t count) {
    if (count > size) cells = std::make_unique_for_overwrite<double[]>(size = count);
    return cells.get();
  }
  std::vector<std::size_t> parts;    // the moved items that take part
  std::vector<LogisticItem> moved, fixed;
};

// A direction's points: the moved items' x at each point of the fixed items' grid, and the
// weights of the derivatives in (A, K) there (PointWeights), in 9 rows of n from `cells`: x, cA, cK,
// e[3], f[3].
struct DirectionPoints {
  std::size_t n = 0;
  const double* cells = nullptr;
  const double* row(std::size_t k) const { return cells + k * n; }
  const double* x() const { return row(0); }
  PointWeights weights() const { return {row(1), row(2), row(3), row(4), row(5), row(6), row(7), row(8)}; }
};
constexpr std::size_t kPointRows = 9;

DirectionPoints direction_points(const Grid& grid, bool forward, double A, double K, double* cells) {
  DirectionPoints d;
  const std::size_t n = d.n = grid.points.size();
  d.cells = cells;
  double* x = cells;
  double *cA = x + n, *cK = x + 2 * n, *e = x + 3 * n, *f = x + 6 * n;
  const double iA = 1 / A, iA2 = iA * iA;
  for (std::size_t q = 0; q < n; ++q) {
    const double theta = grid.points[q], w2 = 2 * grid.weights[q];
    double xu[2], xuu[3];  // xuu: AA, AK, KK
    if (forward) {
      x[q] = (theta - K) / A;
      xu[0] = -x[q] * iA, xu[1] = -iA;
      xuu[0] = 2 * x[q] * iA2, xuu[1] = iA2, xuu[2] = 0;
    } else {
      x[q] = A * theta + K;
      xu[0] = theta, xu[1] = 1;
      xuu[0] = xuu[1] = xuu[2] = 0;
    }
    cA[q] = w2 * xu[0];
    cK[q] = w2 * xu[1];
    e[q] = w2 * xu[0] * xu[0];
    e[n + q] = w2 * xu[0] * xu[1];
    e[2 * n + q] = w2 * xu[1] * xu[1];
    for (std::size_t k = 0; k < 3; ++k) f[k * n + q] = w2 * xuu[k];
  }
  return d;
}

void add_hessian(const double h[3], Sensitivity& s) {
  s.H[0][0] += h[0];
  s.H[0][1] += h[1];
  s.H[1][0] += h[1];
  s.H[1][1] += h[2];
}

// Adds one item's mixed derivatives m[u][i] to a form's (sign +1 or -1).
void add_mixed(FlatGradient& g, std::size_t j, const double m[2][3], std::size_t params, double sign) {
  for (std::size_t i = 0; i < params; ++i) {
    g.A[g.start[j] + i] += sign * m[0][i];
    g.K[g.start[j] + i] += sign * m[1][i];
  }
}

// One jets item's Haebara or Stocking-Lord terms at point q: a residual r (derivatives px, pxx in
// x) with the moved curve's parameter derivatives and the fixed curve's.
struct JetTerms {
  const PointWeights& w;
  std::size_t q;
  // H += (px px + r pxx) e + r px f at the point.
  void hessian(double r, double px, double pxx, Sensitivity& s) const {
    const double t = px * px + r * pxx, rp = r * px;
    const double h[3] = {t * w.eAA[q] + rp * w.fAA[q], t * w.eAK[q] + rp * w.fAK[q], t * w.eKK[q] + rp * w.fKK[q]};
    add_hessian(h, s);
  }
  // m_moved[u][i] += c_u (px dp_i + r dxp_i); m_fixed[u][i] -= c_u px dp_i.
  void mixed(const CurveJets& mj, const CurveJets& fj, std::size_t k, double r, double px, FlatGradient& moved,
             FlatGradient& fixed, std::size_t j) const {
    const double cA = w.cA[q], cK = w.cK[q];
    for (std::size_t i = 0; i + 1 < mj.n; ++i) {
      const double d = px * mj.dp(k, i) + r * mj.dxp(k, i);
      moved.A[moved.start[j] + i] += cA * d;
      moved.K[moved.start[j] + i] += cK * d;
    }
    for (std::size_t i = 0; i + 1 < fj.n; ++i) {
      fixed.A[fixed.start[j] + i] -= cA * px * fj.dp(k, i);
      fixed.K[fixed.start[j] + i] -= cK * px * fj.dp(k, i);
    }
  }
};

void add_direction(const Problem& pb, Method method, bool forward, double A, double K, Sensitivity& s,
                   DirectionWork& work) {
  const Grid& grid = forward ? pb.to_grid : pb.from_grid;
  const std::vector<Item>& moved = forward ? pb.from : pb.to;
  const std::vector<Item>& fixed = forward ? pb.to : pb.from;
  FlatGradient& m_moved = forward ? s.from : s.to;
  FlatGradient& m_fixed = forward ? s.to : s.from;
  const bool sl = method == Method::StockingLord;
  std::vector<std::size_t>& parts = work.parts;
  parts.clear();
  for (std::size_t j = 0; j < moved.size(); ++j)
    if (takes_part(pb, j, method)) parts.push_back(j);
  const std::size_t n = grid.points.size();
  // The point rows, the residuals r, px, pxx, then the 1-3PL items' logistic parts at every point,
  // moved and fixed, part by part (every cell written before it is read: the jets parts' are never
  // read).
  const std::size_t cells = 2 * parts.size() * n;
  double* const buffer = work.reserve((kPointRows + 3) * n + cells);
  const DirectionPoints pts = direction_points(grid, forward, A, K, buffer);
  const PointWeights w = pts.weights();
  const double* theta = grid.points.data();
  double *r = buffer + kPointRows * n, *px = r + n, *pxx = px + n;
  std::fill(r, r + 3 * n, 0.0);
  double* const logit = pxx + n;
  std::vector<LogisticItem>& lm = work.moved;
  std::vector<LogisticItem>& lf = work.fixed;
  lm.resize(parts.size()), lf.resize(parts.size());
  for (std::size_t p = 0; p < parts.size(); ++p) {
    if (is_logistic(moved[parts[p]])) {
      lm[p] = logistic_item(moved[parts[p]]);
      lf[p] = logistic_item(fixed[parts[p]]);
      logistic_args(lm[p], pts.x(), n, &logit[2 * p * n]);
      logistic_args(lf[p], theta, n, &logit[(2 * p + 1) * n]);
    } else {
      std::fill(&logit[2 * p * n], &logit[2 * (p + 1) * n], 0.0);
    }
  }
  logistics(logit, logit, cells);  // all at once: four at a time throughout
  CurveJets mj, fj;
  std::vector<double> mv, fv;
  double m[2][3], mf[2][3], h[3];
  if (sl) {
    // Stocking-Lord: one residual, the difference of the test scores, summed over the items first.
    struct Stored {
      std::size_t part, params;
      std::vector<double> dp, dxp, fdp;  // [i n + q]
    };
    std::vector<Stored> stored;
    for (std::size_t p = 0; p < parts.size(); ++p) {
      const std::size_t j = parts[p];
      if (is_logistic(moved[j])) {
        add_residuals(lm[p], lf[p], &logit[2 * p * n], &logit[(2 * p + 1) * n], n, r, px, pxx);
        continue;
      }
      mv = item_param_values(moved[j]);
      fv = item_param_values(fixed[j]);
      Stored st{p, mv.size(), std::vector<double>(mv.size() * n), std::vector<double>(mv.size() * n),
                std::vector<double>(fv.size() * n)};
      for (std::size_t q = 0; q < n; ++q) {
        item_jets(moved[j], mv, pts.x()[q], true, mj);
        item_jets(fixed[j], fv, theta[q], true, fj);
        r[q] += mj.v[0] - fj.v[0];
        px[q] += mj.dx(0);
        pxx[q] += mj.dxx(0);
        for (std::size_t i = 0; i < mv.size(); ++i) st.dp[i * n + q] = mj.dp(0, i), st.dxp[i * n + q] = mj.dxp(0, i);
        for (std::size_t i = 0; i < fv.size(); ++i) st.fdp[i * n + q] = fj.dp(0, i);
      }
      stored.push_back(std::move(st));
    }
    hessian_sums(r, px, pxx, w, n, h);
    add_hessian(h, s);
    for (std::size_t p = 0; p < parts.size(); ++p) {
      const std::size_t j = parts[p];
      if (!is_logistic(moved[j])) continue;
      moved_sums(lm[p], pts.x(), &logit[2 * p * n], r, px, w, n, m);
      fixed_sums(lf[p], theta, &logit[(2 * p + 1) * n], px, w, n, mf);
      add_mixed(m_moved, j, m, lm[p].params, 1);
      add_mixed(m_fixed, j, mf, lf[p].params, -1);
    }
    for (const Stored& st : stored) {
      const std::size_t j = parts[st.part];
      for (std::size_t i = 0; i < st.params; ++i) {
        double sA = 0, sK = 0, fA = 0, fK = 0;
        for (std::size_t q = 0; q < n; ++q) {
          const double d = px[q] * st.dp[i * n + q] + r[q] * st.dxp[i * n + q];
          sA += w.cA[q] * d, sK += w.cK[q] * d;
          const double aA = w.cA[q] * px[q], aK = w.cK[q] * px[q];
          fA += aA * st.fdp[i * n + q], fK += aK * st.fdp[i * n + q];
        }
        m_moved.A[m_moved.start[j] + i] += sA, m_moved.K[m_moved.start[j] + i] += sK;
        m_fixed.A[m_fixed.start[j] + i] -= fA, m_fixed.K[m_fixed.start[j] + i] -= fK;
      }
    }
    return;
  }
  // Haebara: each item's curves their own residuals.
  for (std::size_t p = 0; p < parts.size(); ++p) {
    const std::size_t j = parts[p];
    if (is_logistic(moved[j])) {
      std::fill(r, r + 3 * n, 0.0);
      add_residuals(lm[p], lf[p], &logit[2 * p * n], &logit[(2 * p + 1) * n], n, r, px, pxx);
      hessian_sums(r, px, pxx, w, n, h);
      add_hessian(h, s);
      moved_sums(lm[p], pts.x(), &logit[2 * p * n], r, px, w, n, m);
      fixed_sums(lf[p], theta, &logit[(2 * p + 1) * n], px, w, n, mf);
      add_mixed(m_moved, j, m, lm[p].params, 1);
      add_mixed(m_fixed, j, mf, lf[p].params, -1);
      continue;
    }
    mv = item_param_values(moved[j]);
    fv = item_param_values(fixed[j]);
    for (std::size_t q = 0; q < n; ++q) {
      item_jets(moved[j], mv, pts.x()[q], false, mj);
      item_jets(fixed[j], fv, theta[q], false, fj);
      const JetTerms at{w, q};
      for (std::size_t k = 0; k < mj.count; ++k) {
        const double rk = mj.v[k] - fj.v[k], pk = mj.dx(k);
        at.hessian(rk, pk, mj.dxx(k), s);
        at.mixed(mj, fj, k, rk, pk, m_moved, m_fixed, j);
      }
    }
  }
}

FlatLink curve_gradient(const Problem& pb, const MethodResult& r, DirectionWork& work) {
  Sensitivity s;
  s.from = flat_zeros(pb.from);
  s.to = flat_zeros(pb.to);
  add_direction(pb, r.method, true, r.A, r.K, s, work);
  if (r.symmetric) add_direction(pb, r.method, false, r.A, r.K, s, work);
  const bool fixed_A = slopes_fixed(pb.from);
  const double det = s.H[0][0] * s.H[1][1] - s.H[0][1] * s.H[1][0];
  if (fixed_A ? !(s.H[1][1] != 0) : !(det != 0) || !std::isfinite(det))
    throw DataError(method_label(r) + ": the criterion's Hessian in A and K is singular at the minimum, so the "
                                      "delta method gives no standard errors");
  // In place: the gradient's derivatives (gA, gK) become (dA, dK) = -H^-1 (gA, gK).
  const double iAA = s.H[1][1] / det, iAK = s.H[0][1] / det, iKA = s.H[1][0] / det, iKK = s.H[0][0] / det;
  const double iK = 1 / s.H[1][1];
  for (FlatGradient* g : {&s.from, &s.to}) {
    double *dA = g->A.data(), *dK = g->K.data();
    const std::size_t count = g->A.size();
    if (fixed_A) {
      for (std::size_t i = 0; i < count; ++i) dA[i] = 0, dK[i] = -(dK[i] * iK);
      continue;
    }
    for (std::size_t i = 0; i < count; ++i) {
      const double gA = dA[i], gK = dK[i];
      dA[i] = -(iAA * gA - iAK * gK);
      dK[i] = -(iKK * gK - iKA * gA);
    }
  }
  return {std::move(s.from), std::move(s.to)};
}

std::vector<std::vector<double>> zeros_like(const std::vector<Item>& items) {
  std::vector<std::vector<double>> z(items.size());
  for (std::size_t j = 0; j < items.size(); ++j) z[j].assign(item_param_count(items[j]), 0.0);
  return z;
}

LinkGradient empty_gradient(const Problem& pb) {
  LinkGradient g;
  g.from.resize(pb.from.size());
  g.to.resize(pb.to.size());
  auto z_from = zeros_like(pb.from), z_to = zeros_like(pb.to);
  for (std::size_t j = 0; j < pb.from.size(); ++j) g.from[j] = {z_from[j], z_from[j]};
  for (std::size_t j = 0; j < pb.to.size(); ++j) g.to[j] = {z_to[j], z_to[j]};
  return g;
}

double mean_of(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x;
  return s / double(v.size());
}

// Mean/mean and mean/sigma on the pooled values; with every anchor nominal, the category-centred
// mean/mean.
LinkGradient moment_gradient(const Problem& pb, const MethodResult& r) {
  LinkGradient g = empty_gradient(pb);
  if (all_centred(pb)) {
    // A = sum |a~F| / sum |a~T| over the centred category slopes; K = sum (c~F - c~T) u / sum u^2
    // with u = a~F / A. dK = partial dK + (K / A) dA.
    double nf = 0, nt = 0, num = 0, den = 0;
    std::vector<std::vector<double>> af(pb.from.size()), at(pb.to.size()), cf(pb.from.size()), ct(pb.to.size());
    for (std::size_t j = 0; j < pb.from.size(); ++j) {
      face(pb.from[j]).slope_values(pb.from[j], af[j]);
      face(pb.to[j]).slope_values(pb.to[j], at[j]);
      face(pb.from[j]).location_values(pb.from[j], cf[j]);
      face(pb.to[j]).location_values(pb.to[j], ct[j]);
      for (double a : af[j]) nf += std::fabs(a);
      for (double a : at[j]) nt += std::fabs(a);
    }
    const double A = r.A;
    for (std::size_t j = 0; j < pb.from.size(); ++j)
      for (std::size_t k = 0; k < af[j].size(); ++k) {
        const double u = af[j][k] / A;
        num += (cf[j][k] - ct[j][k]) * u;
        den += u * u;
      }
    const double K = num / den;
    auto sign = [](double x) { return x > 0 ? 1.0 : x < 0 ? -1.0 : 0.0; };
    // Derivatives in the centred values, then through the centring (d c~_k / d c_l = [k = l] - 1/n):
    // parameters a1..ak are 0..k-1, c1..ck are k..2k-1.
    auto centre = [](std::vector<double>& grad, std::size_t at, const std::vector<double>& dv) {
      double m = mean_of(dv);
      for (std::size_t k = 0; k < dv.size(); ++k) grad[at + k] += dv[k] - m;
    };
    for (std::size_t j = 0; j < pb.from.size(); ++j) {
      const std::size_t k = af[j].size();
      std::vector<double> dA_af(k), dK_af(k), dK_cf(k), dA_at(k), dK_ct(k);
      for (std::size_t c = 0; c < k; ++c) {
        dA_af[c] = sign(af[j][c]) / nt;
        dA_at[c] = -A * sign(at[j][c]) / nt;
        const double u = af[j][c] / A;
        dK_cf[c] = u / den;
        dK_ct[c] = -u / den;
        dK_af[c] = ((cf[j][c] - ct[j][c]) / A * den - num * 2 * af[j][c] / (A * A)) / (den * den) +
                   K / A * dA_af[c];
      }
      std::vector<double> dK_at(k);
      for (std::size_t c = 0; c < k; ++c) dK_at[c] = K / A * dA_at[c];
      centre(g.from[j].A, 0, dA_af);
      centre(g.from[j].K, 0, dK_af);
      centre(g.from[j].K, k, dK_cf);
      centre(g.to[j].A, 0, dA_at);
      centre(g.to[j].K, 0, dK_at);
      centre(g.to[j].K, k, dK_ct);
    }
    return g;
  }
  // The pooled anchors' values with their gradients.
  struct Value {
    std::size_t anchor;
    double x;
    const std::vector<double>* grad;
  };
  std::vector<ValueGradients> gf(pb.from.size()), gt(pb.to.size());
  std::vector<Value> sf, st, lf, lt;
  for (std::size_t j = 0; j < pb.from.size(); ++j) {
    if (!moment_pooled(pb.from[j]) || !moment_pooled(pb.to[j])) continue;
    gf[j] = value_gradients(pb.from[j]);
    gt[j] = value_gradients(pb.to[j]);
    std::vector<double> v;
    // Fixed slopes (1PL, PCM) are no parameters: they fix A when no slope is free.
    if (face(pb.from[j]).free_slopes()) {
      face(pb.from[j]).slope_values(pb.from[j], v);
      for (std::size_t k = 0; k < v.size(); ++k) sf.push_back({j, v[k], &gf[j].slopes[k]});
      v.clear();
      face(pb.to[j]).slope_values(pb.to[j], v);
      for (std::size_t k = 0; k < v.size(); ++k) st.push_back({j, v[k], &gt[j].slopes[k]});
      v.clear();
    }
    face(pb.from[j]).location_values(pb.from[j], v);
    for (std::size_t k = 0; k < v.size(); ++k) lf.push_back({j, v[k], &gf[j].locations[k]});
    v.clear();
    face(pb.to[j]).location_values(pb.to[j], v);
    for (std::size_t k = 0; k < v.size(); ++k) lt.push_back({j, v[k], &gt[j].locations[k]});
  }
  // d(A or K)/d value, spread onto the values' parameters.
  auto add = [](std::vector<ParamGradient>& out, const Value& v, double dA, double dK) {
    for (std::size_t i = 0; i < v.grad->size(); ++i) {
      out[v.anchor].A[i] += dA * (*v.grad)[i];
      out[v.anchor].K[i] += dK * (*v.grad)[i];
    }
  };
  auto mean_and_var = [](const std::vector<Value>& vs, double& m, double& var) {
    m = 0;
    for (const Value& v : vs) m += v.x;
    m /= double(vs.size());
    var = 0;
    for (const Value& v : vs) var += (v.x - m) * (v.x - m);
    var /= double(vs.size());
  };
  double mf, vf, mt, vt;
  mean_and_var(lf, mf, vf);
  mean_and_var(lt, mt, vt);
  const double A = r.A;
  const bool any_free = !sf.empty();
  const double nf = double(lf.size()), nt = double(lt.size());
  // K = mean(L_T) - A mean(L_F): dK = dmean_T - A dmean_F - mean_F dA.
  for (const Value& v : lt) add(g.to, v, 0, 1 / nt);
  for (const Value& v : lf) add(g.from, v, 0, -A / nf);
  if (!any_free) return g;  // A fixed by the fixed slopes
  if (r.method == Method::MeanSigma) {
    // A = sd_T / sd_F, d sd / dx_i = (x_i - mean) / (n sd).
    for (const Value& v : lt) {
      const double dA = A * (v.x - mt) / (nt * vt);
      add(g.to, v, dA, -mf * dA);
    }
    for (const Value& v : lf) {
      const double dA = -A * (v.x - mf) / (nf * vf);
      add(g.from, v, dA, -mf * dA);
    }
  } else if (r.method == Method::MeanGeometricMean) {
    // A = exp(mean log S_F - mean log S_T): dA/ds = A / (n s) for a FROM slope, -A / (n s) for a TO one.
    for (const Value& v : sf) add(g.from, v, A / (double(sf.size()) * v.x), -mf * A / (double(sf.size()) * v.x));
    for (const Value& v : st) add(g.to, v, -A / (double(st.size()) * v.x), mf * A / (double(st.size()) * v.x));
  } else {
    // A = sum S_F / sum S_T.
    double tt = 0;
    for (const Value& v : st) tt += v.x;
    for (const Value& v : sf) add(g.from, v, 1 / tt, -mf / tt);
    for (const Value& v : st) add(g.to, v, -A / tt, mf * A / tt);
  }
  return g;
}

// The index a covariance was read with, or one made here for `items` when it has none.
const CovarianceIndex& index_of(const ParamCovariance& cov, std::span<const Item> items, CovarianceIndex& own) {
  if (cov.indexed()) return cov.index;
  own = covariance_index(cov, items);
  return own;
}

// Each anchor parameter's row of a covariance (-1: not listed), anchor after anchor in
// item_param_names order.
std::vector<long> anchor_rows(std::span<const Item> anchors, const ParamCovariance& cov, const CovarianceIndex& ix) {
  std::vector<long> rows;
  rows.reserve(3 * anchors.size());
  std::size_t next = 0;  // the item after the last found: anchors usually come in the matrix's order
  for (const Item& it : anchors) {
    const std::size_t count = item_param_count(it);
    const CovarianceIndex::ItemRows* found = nullptr;
    if (next < ix.items.size() && ix.items[next].id == it.id) {
      found = &ix.items[next];
    } else if (auto k = ix.by_id.find(it.id); k != ix.by_id.end()) {
      found = &ix.items[k->second];
    }
    if (!found) {
      rows.insert(rows.end(), count, -1);  // none of its parameters listed
      continue;
    }
    next = std::size_t(found - ix.items.data()) + 1;
    if (found->model == it.model && found->rows.size() == count) {
      rows.insert(rows.end(), found->rows.begin(), found->rows.end());
    } else {
      // Indexed as another kind of item: by its parameters' labels.
      for (const std::string& name : item_param_names(it)) {
        const std::optional<std::size_t> r = cov.row(it.id, name);
        rows.push_back(r ? long(*r) : -1);
      }
    }
  }
  return rows;
}

// g' S g, h' S h and g' S h, over the rows where g or h is not 0 and, S being symmetric (the
// readers make it so), each row's diagonal and runs of non-zero cells right of it within the
// columns where g or h is not 0: with u_r = sum_{c > r} S_rc g_c and v_r likewise of h,
// g' S g = sum_r g_r (S_rr g_r + 2 u_r), h' S h alike, g' S h = sum_r g_r (S_rr h_r + v_r) + h_r u_r.
struct Products {
  double gg = 0, hh = 0, gh = 0;
};

Products products(const ParamCovariance& cov, const CovarianceIndex& ix, const std::vector<double>& g,
                  const std::vector<double>& h) {
  const std::size_t n = cov.size();
  std::size_t lo = 0, hi = n;
  while (lo < hi && g[lo] == 0 && h[lo] == 0) ++lo;
  while (hi > lo && g[hi - 1] == 0 && h[hi - 1] == 0) --hi;
  double gg = 0, hh = 0, gh = 0;
  for (std::size_t r = lo; r < hi; ++r) {
    if (g[r] == 0 && h[r] == 0) continue;
    const double* row = &cov.values[r * n];
    double u = 0, v = 0;
    for (std::size_t k = ix.run_start[r]; k < ix.run_start[r + 1]; ++k) {
      const std::size_t b = ix.runs[k].first, e = std::min(ix.runs[k].end, hi);
      if (b >= e) continue;
      if (e - b < 4) {  // a few cells (an item's block): no call
        for (std::size_t c = b; c < e; ++c) u += row[c] * g[c], v += row[c] * h[c];
      } else {
        double x, y;
        row_products(row + b, g.data() + b, h.data() + b, e - b, x, y);
        u += x, v += y;
      }
    }
    const double d = ix.diagonal[r];
    gg += g[r] * (d * g[r] + 2 * u);
    hh += h[r] * (d * h[r] + 2 * v);
    gh += g[r] * (d * h[r] + v) + h[r] * u;
  }
  return {gg, hh, gh};
}

// A flat gradient over a form's anchors (its A and K parts) carried onto the rows of its covariance.
void onto_rows(const std::vector<long>& rows, const FlatGradient& flat, std::size_t size, std::vector<double>& gA,
               std::vector<double>& gK) {
  gA.assign(size, 0.0);
  gK.assign(size, 0.0);
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i] >= 0) {
      gA[std::size_t(rows[i])] += flat.A[i];
      gK[std::size_t(rows[i])] += flat.K[i];
    }
}

FlatLink flat_gradient(const Problem& pb, const MethodResult& r, DirectionWork& work) {
  if (!is_moment(r.method)) return curve_gradient(pb, r, work);
  const LinkGradient g = moment_gradient(pb, r);
  return {flat(pb.from, g.from), flat(pb.to, g.to)};
}


}  // namespace

RowGradients rows_of(const std::vector<Item>& items, const std::vector<ParamGradient>& g, const ParamCovariance& cov) {
  std::vector<std::vector<double>> a(g.size()), k(g.size());
  for (std::size_t j = 0; j < g.size(); ++j) a[j] = g[j].A, k[j] = g[j].K;
  return {on_rows(items, a, cov), on_rows(items, k, cov)};
}

ValueGradients value_gradients(const Item& it) {
  ValueGradients g;
  const std::size_t n = item_param_names(it).size();
  auto unit = [&](std::size_t i, double x) {
    std::vector<double> v(n, 0.0);
    v[i] = x;
    return v;
  };
  const bool free = face(it).free_slopes();
  const std::size_t first = free ? 1 : 0;  // the slope is parameter 0 when free
  if (free) g.slopes.push_back(unit(0, it.scaling));
  if (it.location_form) {
    for (std::size_t v = 0; v < it.d.size(); ++v) {
      std::vector<double> x = unit(first, 1);
      x[first + 1 + v] = -1;
      g.locations.push_back(x);
    }
  } else {
    for (std::size_t k = 0; k < it.b.size(); ++k) g.locations.push_back(unit(first + k, 1));
  }
  return g;
}

LinkGradient link_gradient(const Problem& pb, const MethodResult& r) {
  if (is_moment(r.method)) return moment_gradient(pb, r);
  DirectionWork work;
  const FlatLink g = curve_gradient(pb, r, work);
  return {nested(g.from), nested(g.to)};
}

std::vector<long> param_rows(std::span<const Item> items, const ParamCovariance& cov) {
  CovarianceIndex own;
  return anchor_rows(items, cov, index_of(cov, items, own));
}

std::vector<double> on_rows(const std::vector<Item>& anchors, const std::vector<std::vector<double>>& per_anchor,
                            const ParamCovariance& cov) {
  const std::vector<long> rows = param_rows(anchors, cov);
  std::vector<double> g(cov.size(), 0.0);
  std::size_t at = 0;
  for (std::size_t j = 0; j < anchors.size(); ++j) {
    const std::size_t count = item_param_count(anchors[j]);
    for (std::size_t i = 0; i < count && i < per_anchor[j].size(); ++i)
      if (rows[at + i] >= 0) g[std::size_t(rows[at + i])] += per_anchor[j][i];
    at += count;
  }
  return g;
}

double quadratic(const ParamCovariance& cov, const std::vector<double>& g, const std::vector<double>& h) {
  CovarianceIndex own;
  const CovarianceIndex& ix = index_of(cov, {}, own);
  return products(cov, ix, g, h).gh;
}

void need_covariance(const Problem& pb) {
  if (!pb.from_cov && !pb.to_cov)
    throw UsageError("--se delta needs the covariance of the item parameters of a form: --from-cov or --to-cov");
}

void need_scores(std::span<const Item> from_items, std::span<const Item> to_items) {
  for (std::span<const Item> items : {from_items, to_items})
    for (const Item& it : items)
      if (!face(it).scored())
        throw DataError("the delta method's equating errors take items with an expected score; item " + it.id + " is a " +
                        std::string(model_name(it.model)) + " item");
}

LinkRows link_rows(const Problem& pb, const MethodResult* link, bool inverted) {
  auto zero = [](const std::shared_ptr<const ParamCovariance>& c) {
    return RowGradients{std::vector<double>(c ? c->size() : 0, 0.0), std::vector<double>(c ? c->size() : 0, 0.0)};
  };
  LinkRows out{zero(pb.from_cov), zero(pb.to_cov)};
  if (!link) return out;
  const Problem est = inverted ? swapped(pb) : pb;
  const LinkGradient g = link_gradient(est, *link);
  // The estimate's FROM side is the TO form when inverted.
  const std::vector<ParamGradient>& on_from = inverted ? g.to : g.from;
  const std::vector<ParamGradient>& on_to = inverted ? g.from : g.to;
  if (pb.from_cov) out.from = rows_of(pb.from, on_from, *pb.from_cov);
  if (pb.to_cov) out.to = rows_of(pb.to, on_to, *pb.to_cov);
  if (inverted) {
    // A = 1/a, K = -k/a of the estimate (a, k): dA = -da/a^2, dK = k da/a^2 - dk/a.
    const double a = link->A, k = link->K;
    for (RowGradients* r : {&out.from, &out.to})
      for (std::size_t i = 0; i < r->A.size(); ++i) {
        const double da = r->A[i], dk = r->K[i];
        r->A[i] = -da / (a * a);
        r->K[i] = k * da / (a * a) - dk / a;
      }
  }
  return out;
}

std::vector<Spread> delta_spread(const Problem& pb, const std::vector<MethodResult>& results) {
  need_covariance(pb);
  // Each form's covariance with its anchors' rows, found once for every result.
  struct Form {
    const ParamCovariance* cov = nullptr;
    CovarianceIndex own;
    const CovarianceIndex* ix = nullptr;
    std::vector<long> rows;
  };
  Form forms[2];
  for (int f = 0; f < 2; ++f) {
    const ParamCovariance* cov = (f == 0 ? pb.from_cov : pb.to_cov).get();
    if (!cov) continue;
    const std::vector<Item>& items = f == 0 ? pb.from : pb.to;
    forms[f].cov = cov;
    forms[f].ix = &index_of(*cov, items, forms[f].own);
    forms[f].rows = anchor_rows(items, *cov, *forms[f].ix);
  }
  std::vector<Spread> out;
  out.reserve(results.size());
  std::vector<double> gA, gK;  // a result's gradient on a form's rows
  DirectionWork work;
  for (const MethodResult& r : results) {
    Spread s;
    if (r.converged) {
      const FlatLink g = flat_gradient(pb, r, work);
      double vA = 0, vK = 0, cAK = 0;
      for (int f = 0; f < 2; ++f) {
        const Form& form = forms[f];
        if (!form.cov) continue;
        const FlatGradient& fg = f == 0 ? g.from : g.to;
        onto_rows(form.rows, fg, form.cov->size(), gA, gK);
        // One pass over the rows the gradients touch: S gA and S gK, then the three products.
        const Products p = products(*form.cov, *form.ix, gA, gK);
        vA += p.gg;
        vK += p.hh;
        cAK += p.gh;
      }
      s.se_A = std::sqrt(std::max(vA, 0.0));
      s.se_K = std::sqrt(std::max(vK, 0.0));
      s.cov_AK = cAK;
    } else {
      s.failed = 1;
    }
    out.push_back(s);
  }
  return out;
}

}  // namespace vordex::link
