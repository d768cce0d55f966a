// The delta method's sums across grid points, four points at a time: the 1-3PL curve's derivatives in
// its point and parameters in closed form, the criteria's Hessian and mixed derivatives, and the
// covariance products J S J'.
#pragma once

#include <cstddef>

#include "engine/model.h"

namespace vordex::link {

// A 1-3PL item as its closed form takes it: P = c + g s, g = 1 - c, s = logistic(a (x - b)), a the
// slope the engine holds (D times the file's, or the 1PL's fixed slope). Its parameters in
// item_param_names order: 1pl b; 2pl a (the file's), b; 3pl a, b, c.
struct LogisticItem {
  double a = 1, b = 0, c = 0, D = 1;
  std::size_t params = 3;  // 1, 2 or 3
  double g = 1, ga = 1, gaa = 1, gD = 1;  // 1 - c, g a, g a a, g D
};
inline LogisticItem logistic_item(const Item& it) {
  LogisticItem l;
  l.a = it.a;
  l.b = it.b[0];
  l.c = it.model == Model::ThreePL ? it.c : 0.0;
  l.D = it.scaling;
  l.params = it.model == Model::OnePL ? 1 : it.model == Model::TwoPL ? 2 : 3;
  l.g = 1 - l.c;
  l.ga = l.g * l.a;
  l.gaa = l.ga * l.a;
  l.gD = l.g * l.D;
  return l;
}
inline bool is_logistic(const Item& it) {
  return it.model == Model::OnePL || it.model == Model::TwoPL || it.model == Model::ThreePL;
}

// The curve at one point (or four, V a lane type), from s: value, derivatives in x, and in each
// of its P parameters with the second derivative in x and it. One set of operations for every
// width, so four lanes give the bits of four single points.
template <typename V>
struct LogisticPoint {
  V v, dx, dxx, dp[3], dxp[3];
};
template <std::size_t P, typename V>
[[gnu::always_inline]] inline void logistic_point(const LogisticItem& it, const V& x, const V& s, LogisticPoint<V>& o) {
  const V s1 = s * (1 - s), s2 = s1 * (1 - 2 * s);
  o.v = it.c + it.g * s;
  o.dx = it.ga * s1;
  o.dxx = it.gaa * s2;
  if constexpr (P == 1) {  // b
    o.dp[0] = -o.dx;
    o.dxp[0] = -o.dxx;
  } else {
    const V u = x - it.b;
    o.dp[0] = it.gD * (s1 * u);                 // a (the file's)
    o.dxp[0] = it.gD * (it.a * (s2 * u) + s1);  // d2/dx da
    o.dp[1] = -o.dx;                            // b
    o.dxp[1] = -o.dxx;
    if constexpr (P == 3) {  // c
      o.dp[2] = 1 - s;
      o.dxp[2] = -(it.a * s1);
    }
  }
}
// One point, the item's own number of parameters.
inline void logistic_point(const LogisticItem& it, double x, double s, LogisticPoint<double>& o) {
  if (it.params == 1) return logistic_point<1>(it, x, s, o);
  if (it.params == 2) return logistic_point<2>(it, x, s, o);
  logistic_point<3>(it, x, s, o);
}

// The logistic parts s = logistic(a (x - b)) of a 1-3PL item at the n points x, at once; their
// arguments a (x - b) alone.
void logistic_parts(const LogisticItem&, const double* x, std::size_t n, double* s);
void logistic_args(const LogisticItem&, const double* x, std::size_t n, double* z);

// The derivatives in x and in the coefficients (A, K) of the point an item moved by them is
// evaluated at, weighted: at point q with weight w, cA = 2 w dx/dA, cK = 2 w dx/dK, and for the
// Hessian e_uv = 2 w dx/du dx/dv and f_uv = 2 w d2x/du dv (uv = AA, AK, KK; f is 0 for x = A theta + K).
struct PointWeights {
  const double *cA, *cK, *eAA, *eAK, *eKK, *fAA, *fAK, *fKK;
};

// Sums over points are taken in four interleaved partial sums (point q in partial q mod 4), added
// as (p0 + p1) + (p2 + p3): the same order for every width, the tail's points included.

// At every point: r += v_moved - v_fixed, px += dx_moved, pxx += dxx_moved, from the items'
// logistic parts sm, sf (Stocking-Lord's summed residual and its derivatives; Haebara's per item).
void add_residuals(const LogisticItem& moved, const LogisticItem& fixed, const double* sm, const double* sf,
                   std::size_t n, double* r, double* px, double* pxx);

// H_uv = sum_q (px px + r pxx) e_uv + r px f_uv, into H[0] (AA), H[1] (AK), H[2] (KK).
void hessian_sums(const double* r, const double* px, const double* pxx, const PointWeights&, std::size_t n, double H[3]);

// The moved item's mixed derivatives: m[u][i] = sum_q c_u (px dp_i + r dxp_i) at its points x with
// logistic parts s (u = A, K; i its parameters).
void moved_sums(const LogisticItem&, const double* x, const double* s, const double* r, const double* px,
                const PointWeights&, std::size_t n, double m[2][3]);

// The fixed item's: m[u][i] = sum_q (c_u px) dp_i at its points theta with logistic parts s.
void fixed_sums(const LogisticItem&, const double* theta, const double* s, const double* px, const PointWeights&,
                std::size_t n, double m[2][3]);

// sum_c row[c] g[c] and sum_c row[c] h[c] over c in [0, n) at once: a covariance row's products.
void row_products(const double* row, const double* g, const double* h, std::size_t n, double& sg, double& sh);

}  // namespace vordex::link
