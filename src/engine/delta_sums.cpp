// The delta method's sums across grid points and covariance rows, four at a time where the
// processor allows, each lane making the scalar code's operations.
#include "engine/delta_sums.h"

#include "engine/exponential.h"
#include "engine/lanes.h"

namespace vordex::link {

namespace {

// The four interleaved partial sums of one quantity once the groups of four are done, for the
// points of the tail, added up as (p0 + p1) + (p2 + p3). Apart from the groups' lanes, so that those
// stay in registers through the loop (a lane picked by the point's number would hold them in memory).
struct Partials {
  double p[4];
  explicit Partials(const Lanes& l) : p{l[0], l[1], l[2], l[3]} {}
  double sum() const { return (p[0] + p[1]) + (p[2] + p[3]); }
};

// A group of four points adds each lane to its partial; a single point q of the tail adds to
// partial q mod 4.
[[gnu::always_inline]] inline void add_to(Lanes& acc, const Lanes& t, std::size_t) { acc += t; }
[[gnu::always_inline]] inline void add_to(Partials& acc, double t, std::size_t q) { acc.p[q % 4] += t; }

template <typename V>
[[gnu::always_inline]] inline void load(V& v, const double* p) {
  if constexpr (sizeof(V) == sizeof(double))
    v = *p;
  else
    load_lanes(v, p);
}
template <typename V>
[[gnu::always_inline]] inline void store(double* p, const V& v) {
  if constexpr (sizeof(V) == sizeof(double))
    *p = v;
  else
    store_lanes(p, v);
}

template <std::size_t P, typename V>
[[gnu::always_inline]] inline void residual_group(const LogisticItem& moved, const LogisticItem& fixed, const double* sm,
                                                  const double* sf, double* r, double* px, double* pxx) {
  V s, t, d, dd;
  load(s, sm), load(t, sf), load(d, r);
  LogisticPoint<V> m, f;
  logistic_point<P>(moved, s, s, m);  // x is not read for v, dx, dxx
  logistic_point<P>(fixed, t, t, f);
  store(r, d + (m.v - f.v));
  load(d, px), load(dd, pxx);
  store(px, d + m.dx);
  store(pxx, dd + m.dxx);
}

template <std::size_t P>
[[gnu::always_inline]] inline void residuals(const LogisticItem& moved, const LogisticItem& fixed, const double* sm,
                                             const double* sf, std::size_t n, double* r, double* px, double* pxx) {
  std::size_t q = 0;
  for (; q + 4 <= n; q += 4) residual_group<P, Lanes>(moved, fixed, sm + q, sf + q, r + q, px + q, pxx + q);
  for (; q < n; ++q) residual_group<P, double>(moved, fixed, sm + q, sf + q, r + q, px + q, pxx + q);
}

template <typename V, typename A>
[[gnu::always_inline]] inline void hessian_group(const double* r, const double* px, const double* pxx,
                                                 const PointWeights& w, std::size_t q, A acc[3]) {
  V rv, pv, ppv, e, f;
  load(rv, r + q), load(pv, px + q), load(ppv, pxx + q);
  const V t = pv * pv + rv * ppv, rp = rv * pv;
  const double* es[3] = {w.eAA, w.eAK, w.eKK};
  const double* fs[3] = {w.fAA, w.fAK, w.fKK};
#pragma GCC unroll 3
  for (int k = 0; k < 3; ++k) {
    load(e, es[k] + q), load(f, fs[k] + q);
    add_to(acc[k], t * e + rp * f, q);
  }
}

// An item's parameter terms at a point with its constant factors k_i taken out of the sums over
// the points (param_factors): px dp_i + r dxp_i = k_i d_i for the moved item, dp_i = k_i e_i for
// the fixed one, with u = x - b, s1 = s (1 - s), s2 = s1 (1 - 2 s):
//   a: k = g D, d = px s1 u + r (a s2 u + s1), e = s1 u;
//   b: k = -g a, d = px s1 + r (a s2),         e = s1;
//   c: k = 1,    d = px (1 - s) - r (a s1),    e = 1 - s.
template <std::size_t P, typename V>
[[gnu::always_inline]] inline void moved_terms(const LogisticItem& it, const V& x, const V& s, const V& px, const V& r,
                                               V d[3]) {
  const V t = 1 - s, s1 = s * t, s2 = s1 * (t - s), as2 = it.a * s2;
  if constexpr (P == 1) {
    d[0] = px * s1 + r * as2;
  } else {
    const V u = x - it.b, s1u = s1 * u;
    d[0] = px * s1u + r * (as2 * u + s1);
    d[1] = px * s1 + r * as2;
    if constexpr (P == 3) d[2] = px * t - r * (it.a * s1);
  }
}
template <std::size_t P, typename V>
[[gnu::always_inline]] inline void fixed_terms(const LogisticItem& it, const V& theta, const V& s, V e[3]) {
  const V t = 1 - s, s1 = s * t;
  if constexpr (P == 1) {
    e[0] = s1;
  } else {
    e[0] = s1 * (theta - it.b);
    e[1] = s1;
    if constexpr (P == 3) e[2] = t;
  }
}
// The factors k_i, in item_param_names order.
template <std::size_t P>
void param_factors(const LogisticItem& it, double k[3]) {
  const double b = -it.ga;
  if constexpr (P == 1) {
    k[0] = b;
  } else {
    k[0] = it.gD, k[1] = b;
    if constexpr (P == 3) k[2] = 1;
  }
}

template <std::size_t P, typename V, typename A>
[[gnu::always_inline]] inline void moved_group(const LogisticItem& it, const double* x, const double* s, const double* r,
                                               const double* px, const PointWeights& w, std::size_t q, A (&acc)[2][3]) {
  V xv, sv, rv, pv, a, k;
  load(xv, x + q), load(sv, s + q), load(rv, r + q), load(pv, px + q), load(a, w.cA + q), load(k, w.cK + q);
  V d[3];
  moved_terms<P>(it, xv, sv, pv, rv, d);
#pragma GCC unroll 3
  for (std::size_t i = 0; i < P; ++i) {
    add_to(acc[0][i], a * d[i], q);
    add_to(acc[1][i], k * d[i], q);
  }
}

template <std::size_t P, typename V, typename A>
[[gnu::always_inline]] inline void fixed_group(const LogisticItem& it, const double* theta, const double* s,
                                               const double* px, const PointWeights& w, std::size_t q, A (&acc)[2][3]) {
  V xv, sv, pv, a, k;
  load(xv, theta + q), load(sv, s + q), load(pv, px + q), load(a, w.cA + q), load(k, w.cK + q);
  V e[3];
  fixed_terms<P>(it, xv, sv, e);
  const V aA = a * pv, aK = k * pv;
#pragma GCC unroll 3
  for (std::size_t i = 0; i < P; ++i) {
    add_to(acc[0][i], aA * e[i], q);
    add_to(acc[1][i], aK * e[i], q);
  }
}

// Sums over the n points of one item's groups (Group: moved_group or fixed_group).
template <std::size_t P, bool Moved>
[[gnu::always_inline]] inline void item_sums(const LogisticItem& it, const double* x, const double* s, const double* r,
                                             const double* px, const PointWeights& w, std::size_t n, double m[2][3]) {
  Lanes acc[2][3] = {};
  std::size_t q = 0;
  for (; q + 4 <= n; q += 4) {
    if constexpr (Moved)
      moved_group<P, Lanes>(it, x, s, r, px, w, q, acc);
    else
      fixed_group<P, Lanes>(it, x, s, px, w, q, acc);
  }
  Partials part[2][3] = {{Partials(acc[0][0]), Partials(acc[0][1]), Partials(acc[0][2])},
                         {Partials(acc[1][0]), Partials(acc[1][1]), Partials(acc[1][2])}};
  for (; q < n; ++q) {
    if constexpr (Moved)
      moved_group<P, double>(it, x, s, r, px, w, q, part);
    else
      fixed_group<P, double>(it, x, s, px, w, q, part);
  }
  double k[3];
  param_factors<P>(it, k);
  for (int u = 0; u < 2; ++u)
    for (std::size_t i = 0; i < P; ++i) m[u][i] = k[i] * part[u][i].sum();
}

}  // namespace

[[gnu::target_clones("avx2", "default")]] void logistic_args(const LogisticItem& it, const double* x, std::size_t n,
                                                             double* z) {
  std::size_t q = 0;
  for (; q + 4 <= n; q += 4) {
    Lanes v;
    load_lanes(v, x + q);
    store_lanes(z + q, it.a * (v - it.b));
  }
  for (; q < n; ++q) z[q] = it.a * (x[q] - it.b);
}

void logistic_parts(const LogisticItem& it, const double* x, std::size_t n, double* s) {
  logistic_args(it, x, n, s);
  logistics(s, s, n);
}

[[gnu::target_clones("avx2", "default")]] void add_residuals(const LogisticItem& moved, const LogisticItem& fixed,
                                                             const double* sm, const double* sf, std::size_t n,
                                                             double* r, double* px, double* pxx) {
  // Both items are of one model: the fixed item's parameters count alike.
  if (moved.params == 1) return residuals<1>(moved, fixed, sm, sf, n, r, px, pxx);
  if (moved.params == 2) return residuals<2>(moved, fixed, sm, sf, n, r, px, pxx);
  residuals<3>(moved, fixed, sm, sf, n, r, px, pxx);
}

[[gnu::target_clones("avx2", "default")]] void hessian_sums(const double* r, const double* px, const double* pxx,
                                                            const PointWeights& w, std::size_t n, double H[3]) {
  Lanes acc[3] = {};
  std::size_t q = 0;
  for (; q + 4 <= n; q += 4) hessian_group<Lanes>(r, px, pxx, w, q, acc);
  Partials part[3] = {Partials(acc[0]), Partials(acc[1]), Partials(acc[2])};
  for (; q < n; ++q) hessian_group<double>(r, px, pxx, w, q, part);
  for (int k = 0; k < 3; ++k) H[k] = part[k].sum();
}

[[gnu::target_clones("avx2", "default")]] void moved_sums(const LogisticItem& it, const double* x, const double* s,
                                                          const double* r, const double* px, const PointWeights& w,
                                                          std::size_t n, double m[2][3]) {
  if (it.params == 1) return item_sums<1, true>(it, x, s, r, px, w, n, m);
  if (it.params == 2) return item_sums<2, true>(it, x, s, r, px, w, n, m);
  item_sums<3, true>(it, x, s, r, px, w, n, m);
}

[[gnu::target_clones("avx2", "default")]] void fixed_sums(const LogisticItem& it, const double* theta, const double* s,
                                                          const double* px, const PointWeights& w, std::size_t n,
                                                          double m[2][3]) {
  if (it.params == 1) return item_sums<1, false>(it, theta, s, nullptr, px, w, n, m);
  if (it.params == 2) return item_sums<2, false>(it, theta, s, nullptr, px, w, n, m);
  item_sums<3, false>(it, theta, s, nullptr, px, w, n, m);
}

[[gnu::target_clones("avx2", "default")]] void row_products(const double* row, const double* g, const double* h,
                                                            std::size_t n, double& sg, double& sh) {
  Lanes ag = {}, ah = {};
  std::size_t c = 0;
  for (; c + 4 <= n; c += 4) {
    Lanes x, y, z;
    load_lanes(x, row + c), load_lanes(y, g + c), load_lanes(z, h + c);
    ag += x * y;
    ah += x * z;
  }
  Partials pg(ag), ph(ah);
  for (; c < n; ++c) {
    add_to(pg, row[c] * g[c], c);
    add_to(ph, row[c] * h[c], c);
  }
  sg = pg.sum();
  sh = ph.sum();
}

}  // namespace vordex::link
