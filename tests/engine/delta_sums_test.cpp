// The delta method's sums: the 1-3PL closed form against the forward derivatives, the four-lane
// sums giving the bits of single points added in their fixed order (every length, so that each point
// falls in every lane and in the tail), and the covariance products and rows against plain loops
// on dense, block, gapped and unindexed matrices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "engine/covariance.h"
#include "engine/delta.h"
#include "engine/delta_sums.h"
#include "engine/exponential.h"
#include "engine/param_curves.h"

namespace vordex::link {
namespace {

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A 1PL, a 2PL and two 3PL items (slopes on the engine's metric, D a for D = 1.702).
std::vector<Item> logistic_items() {
  std::vector<Item> items(4);
  items[0].model = Model::OnePL, items[0].a = 1.3, items[0].b = {-0.4};
  items[1].model = Model::TwoPL, items[1].a = 0.8, items[1].b = {0.6};
  items[2].model = Model::ThreePL, items[2].a = 1.702 * 1.1, items[2].b = {0.2}, items[2].c = 0.18,
  items[2].scaling = 1.702;
  items[3].model = Model::ThreePL, items[3].a = 2.4, items[3].b = {-1.3}, items[3].c = 0.05;
  for (std::size_t j = 0; j < items.size(); ++j) items[j].id = "I" + std::to_string(j);
  return items;
}

// A point's sums in the fixed order: point q in partial q mod 4, added as (p0 + p1) + (p2 + p3).
struct Interleaved {
  double p[4] = {0, 0, 0, 0};
  void add(std::size_t q, double t) { p[q % 4] += t; }
  double sum() const { return (p[0] + p[1]) + (p[2] + p[3]); }
};

// The closed form's value and derivatives are the forward derivatives' of the item's curve.
TEST(DeltaSums, TheClosedFormIsTheCurvesForwardDerivatives) {
  for (const Item& it : logistic_items()) {
    SCOPED_TRACE(it.id);
    const LogisticItem l = logistic_item(it);
    const std::vector<double> values = item_param_values(it);
    ASSERT_EQ(values.size(), l.params);
    ASSERT_EQ(item_param_count(it), l.params);
    Jet<4> q[4];
    param_jets(values, q);
    for (double x : {-3.1, -0.2, 0.0, 0.9, 2.7}) {
      double s = 0;
      logistic_parts(l, &x, 1, &s);
      LogisticPoint<double> o;
      logistic_point(l, x, s, o);
      Jet<4> p[kMaxCategories + 1];
      ASSERT_EQ(param_curves(it, q, Jet<4>::variable(x, values.size() + 1, 0), p), 1u);
      EXPECT_NEAR(o.v, p[0].v, 1e-14);
      EXPECT_NEAR(o.dx, p[0].d[0], 1e-13);
      EXPECT_NEAR(o.dxx, p[0].h[0], 1e-13);
      for (std::size_t i = 0; i < l.params; ++i) {
        EXPECT_NEAR(o.dp[i], p[0].d[i + 1], 1e-13) << "parameter " << i;
        EXPECT_NEAR(o.dxp[i], p[0].h[i + 1], 1e-13) << "parameter " << i;
      }
    }
  }
}

// Every kernel across n points against its terms point by point (the scalar closed form) summed in
// the fixed order, to the bit, for every n up to 13 and the bench's 41.
TEST(DeltaSums, FourLanesGiveTheBitsOfSinglePointsInTheirOrder) {
  std::mt19937_64 draw(31);
  std::uniform_real_distribution<double> u(-1, 1);
  const std::vector<Item> items = logistic_items();
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 13; ++n) lengths.push_back(n);
  lengths.push_back(41);
  for (std::size_t n : lengths) {
    std::vector<double> x(n), theta(n), r(n), px(n), pxx(n), cells[8];
    for (std::size_t q = 0; q < n; ++q) x[q] = 3 * u(draw), theta[q] = 3 * u(draw), r[q] = u(draw), px[q] = u(draw);
    for (auto& c : cells) {
      c.resize(n);
      for (double& v : c) v = u(draw);
    }
    const PointWeights w{cells[0].data(), cells[1].data(), cells[2].data(), cells[3].data(),
                         cells[4].data(), cells[5].data(), cells[6].data(), cells[7].data()};
    for (std::size_t j = 0; j < items.size(); ++j) {
      SCOPED_TRACE(items[j].id + " at " + std::to_string(n) + " points");
      Item other = items[j];  // the fixed item: the same model, other parameters
      other.a *= 0.9, other.b[0] += 0.3;
      const LogisticItem mi = logistic_item(items[j]), fi = logistic_item(other);
      std::vector<double> sm(n), sf(n);
      logistic_parts(mi, x.data(), n, sm.data());
      logistic_parts(fi, theta.data(), n, sf.data());
      for (std::size_t q = 0; q < n; ++q) {
        ASSERT_TRUE(same_bits(sm[q], logistic(mi.a * (x[q] - mi.b))));
        ASSERT_TRUE(same_bits(sf[q], logistic(fi.a * (theta[q] - fi.b))));
      }
      // Residuals, point by point.
      std::vector<double> rr = r, pp = px, ppp(n, 0.5);
      add_residuals(mi, fi, sm.data(), sf.data(), n, rr.data(), pp.data(), ppp.data());
      for (std::size_t q = 0; q < n; ++q) {
        LogisticPoint<double> m, f;
        logistic_point(mi, x[q], sm[q], m);
        logistic_point(fi, theta[q], sf[q], f);
        EXPECT_TRUE(same_bits(rr[q], r[q] + (m.v - f.v))) << q;
        EXPECT_TRUE(same_bits(pp[q], px[q] + m.dx)) << q;
        EXPECT_TRUE(same_bits(ppp[q], 0.5 + m.dxx)) << q;
      }
      // The Hessian's entries and the mixed derivatives, moved and fixed.
      for (std::size_t q = 0; q < n; ++q) pxx[q] = ppp[q];
      // The mixed derivatives by their definition (to rounding), and by the terms the sums take,
      // the items' constant factors k_i (g D, -g a, 1 for a, b, c) applied after (to the bit).
      Interleaved H[3], M[2][3], F[2][3];
      double Mdef[2][3] = {}, Fdef[2][3] = {};
      auto factor = [](const LogisticItem& l, std::size_t i) {
        const std::size_t which = l.params == 1 ? 1 : i;  // 0 a, 1 b, 2 c
        return which == 0 ? l.gD : which == 1 ? -l.ga : 1.0;
      };
      for (std::size_t q = 0; q < n; ++q) {
        const double t = px[q] * px[q] + r[q] * pxx[q], rp = r[q] * px[q];
        H[0].add(q, t * w.eAA[q] + rp * w.fAA[q]);
        H[1].add(q, t * w.eAK[q] + rp * w.fAK[q]);
        H[2].add(q, t * w.eKK[q] + rp * w.fKK[q]);
        LogisticPoint<double> m, f;
        logistic_point(mi, x[q], sm[q], m);
        logistic_point(fi, theta[q], sf[q], f);
        const double tm = 1 - sm[q], s1 = sm[q] * tm, as2 = mi.a * (s1 * (tm - sm[q])), um = x[q] - mi.b;
        const double dm[3] = {px[q] * (s1 * um) + r[q] * (as2 * um + s1), px[q] * s1 + r[q] * as2,
                              px[q] * tm - r[q] * (mi.a * s1)};
        const double tf = 1 - sf[q], f1 = sf[q] * tf;
        const double ef[3] = {f1 * (theta[q] - fi.b), f1, tf};
        for (std::size_t i = 0; i < mi.params; ++i) {
          const std::size_t at = mi.params == 1 ? 1 : i;
          M[0][i].add(q, w.cA[q] * dm[at]);
          M[1][i].add(q, w.cK[q] * dm[at]);
          F[0][i].add(q, (w.cA[q] * px[q]) * ef[at]);
          F[1][i].add(q, (w.cK[q] * px[q]) * ef[at]);
          const double d = px[q] * m.dp[i] + r[q] * m.dxp[i];
          Mdef[0][i] += w.cA[q] * d, Mdef[1][i] += w.cK[q] * d;
          Fdef[0][i] += w.cA[q] * px[q] * f.dp[i], Fdef[1][i] += w.cK[q] * px[q] * f.dp[i];
        }
      }
      double h[3], m[2][3], f[2][3];
      hessian_sums(r.data(), px.data(), pxx.data(), w, n, h);
      moved_sums(mi, x.data(), sm.data(), r.data(), px.data(), w, n, m);
      fixed_sums(fi, theta.data(), sf.data(), px.data(), w, n, f);
      for (int k = 0; k < 3; ++k) EXPECT_TRUE(same_bits(h[k], H[k].sum())) << "H entry " << k;
      for (int v = 0; v < 2; ++v)
        for (std::size_t i = 0; i < mi.params; ++i) {
          EXPECT_TRUE(same_bits(m[v][i], factor(mi, i) * M[v][i].sum())) << "moved " << v << " " << i;
          EXPECT_TRUE(same_bits(f[v][i], factor(fi, i) * F[v][i].sum())) << "fixed " << v << " " << i;
          EXPECT_NEAR(m[v][i], Mdef[v][i], 1e-13) << "moved " << v << " " << i;
          EXPECT_NEAR(f[v][i], Fdef[v][i], 1e-13) << "fixed " << v << " " << i;
        }
    }
    // A covariance row's products.
    double sg = 0, sh = 0;
    row_products(x.data(), theta.data(), r.data(), n, sg, sh);
    Interleaved G, Hh;
    for (std::size_t q = 0; q < n; ++q) G.add(q, x[q] * theta[q]), Hh.add(q, x[q] * r[q]);
    EXPECT_TRUE(same_bits(sg, G.sum()) && same_bits(sh, Hh.sum())) << n << " cells";
  }
}

// A matrix over items I0..I3's parameters (1 + 2 + 3 + 3 rows) of a given pattern.
ParamCovariance matrix_of(const std::vector<Item>& items, const std::vector<std::size_t>& order, bool dense,
                          double gap_row_scale, std::mt19937_64& draw) {
  ParamCovariance m;
  std::vector<std::size_t> item_of;
  for (std::size_t j : order) {
    const std::vector<std::string> names = item_param_names(items[j]);
    for (const std::string& p : names) m.items.push_back(items[j].id), m.params.push_back(p), item_of.push_back(j);
  }
  const std::size_t n = m.size();
  // S = L L' with L lower triangular: dense, or within items only (a block per item).
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<double> L(n * n, 0.0);
  for (std::size_t r = 0; r < n; ++r)
    for (std::size_t c = 0; c <= r; ++c)
      if (dense || item_of[r] == item_of[c]) L[r * n + c] = c == r ? 1 + u(draw) * 0.5 : u(draw);
  m.values.assign(n * n, 0.0);
  for (std::size_t r = 0; r < n; ++r)
    for (std::size_t c = 0; c < n; ++c) {
      double s = 0;
      for (std::size_t k = 0; k < n; ++k) s += L[r * n + k] * L[c * n + k];
      m.at(r, c) = 1e-3 * s;
    }
  // A covariance of the first and last rows only, across the zero cells between (a run with a gap
  // of more than kRunGap zeros when not dense).
  if (gap_row_scale != 0) m.at(0, n - 1) = m.at(n - 1, 0) = gap_row_scale * std::sqrt(m.at(0, 0) * m.at(n - 1, n - 1));
  symmetrize(m);
  return m;
}

// g' S h, and a gradient carried onto the rows, against plain loops: dense and block matrices, the
// items in and out of order, a covariance across a long run of zeros, gradients 0 at the ends,
// indexed as read or not indexed at all.
TEST(DeltaSums, CovarianceProductsAndRowsAreThePlainLoops) {
  std::mt19937_64 draw(5);
  std::uniform_real_distribution<double> u(-1, 1);
  const std::vector<Item> items = logistic_items();
  struct Case {
    const char* what;
    std::vector<std::size_t> order;
    bool dense;
    double gap;
  } cases[] = {{"dense", {0, 1, 2, 3}, true, 0},
               {"blocks", {0, 1, 2, 3}, false, 0},
               {"blocks out of order", {2, 0, 3, 1}, false, 0},
               {"blocks and a far covariance", {0, 1, 2, 3}, false, 0.3},
               {"dense out of order", {3, 1, 0, 2}, true, 0}};
  for (const Case& c : cases)
    for (bool indexed : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (indexed ? ", indexed" : ", not indexed"));
      ParamCovariance m = matrix_of(items, c.order, c.dense, c.gap, draw);
      if (indexed) index_covariance(m, items);
      const std::size_t n = m.size();
      // Both 0 at the ends (0, 1 or 2 rows), or g alone 0 on every other row (as dA is everywhere
      // when A is fixed).
      for (int zeros : {0, 1, 2, -1}) {
        std::vector<double> g(n), h(n);
        for (std::size_t r = 0; r < n; ++r) g[r] = u(draw), h[r] = u(draw);
        for (int k = 0; k < zeros; ++k) g[k] = h[k] = g[n - 1 - k] = h[n - 1 - k] = 0;
        if (zeros < 0)
          for (std::size_t r = 0; r < n; r += 2) g[r] = 0;
        double want = 0;
        for (std::size_t r = 0; r < n; ++r)
          for (std::size_t cc = 0; cc < n; ++cc) want += g[r] * m.at(r, cc) * h[cc];
        EXPECT_NEAR(quadratic(m, g, h), want, 1e-14 * std::max(1e-3, std::fabs(want)));
      }
      // Each anchor's parameter derivatives land on the rows its labels name.
      std::vector<std::vector<double>> per(items.size());
      for (std::size_t j = 0; j < items.size(); ++j)
        for (std::size_t i = 0; i < item_param_count(items[j]); ++i) per[j].push_back(double(10 * j + i + 1));
      const std::vector<double> rows = on_rows(items, per, m);
      ASSERT_EQ(rows.size(), n);
      for (std::size_t r = 0; r < n; ++r) {
        std::size_t j = 0;
        while (items[j].id != m.items[r]) ++j;
        const std::vector<std::string> names = item_param_names(items[j]);
        const std::size_t i = std::size_t(std::find(names.begin(), names.end(), m.params[r]) - names.begin());
        EXPECT_EQ(rows[r], per[j][i]) << m.items[r] << ":" << m.params[r];
      }
    }
}

}  // namespace
}  // namespace vordex::link
