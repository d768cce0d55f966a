// The linking engine: analytic gradients, recovery of a known transformation in every model,
// anchor resampling, reproducibility across threads, and results that cannot be computed.
#include <gtest/gtest.h>

#include <limits>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/engine.h"

namespace vordex::link {
namespace {

// Five TO items of each model, varied enough that no criterion is flat.
std::vector<Item> to_items(Model m) {
  std::vector<Item> items;
  for (int j = 0; j < 5; ++j) {
    Item it;
    it.id = std::to_string(j + 1);
    it.model = m;
    it.a = 0.6 + 0.3 * j;
    double b = -1.5 + 0.7 * j;
    // A switch without a default: a model added to the registry without items here is a
    // compiler warning, and the check below fails every test that loops over the registry.
    switch (m) {
      case Model::OnePL:
      case Model::TwoPL:
      case Model::ThreePL:
        if (m == Model::OnePL) it.a = 1;
        if (m == Model::ThreePL) it.c = 0.05 * j;
        it.b = {b};
        break;
      case Model::Graded:
        it.b = {b - 0.8, b, b + 0.5 + 0.1 * j};
        if (j == 4) it.b = {b};  // a two-category graded item: one curve in Haebara
        break;
      case Model::Gpcm:
      case Model::Pcm:
        // Steps out of order (reversals are common), one item in the location form, one of two
        // categories (one curve in Haebara).
        it.b = {b + 0.4, b - 0.6, b + 0.9, b + 0.1 * j};
        if (m == Model::Pcm) it.a = 1;
        if (j == 2) {
          it.location_form = true;
          it.location = b;
          it.d = {-0.4, 0.6, -0.9};
          it.b.clear();
          for (double d : it.d) it.b.push_back(b - d);
        }
        if (j == 4) it.b = {b};
        break;
      case Model::Mcm: {
        std::size_t k = j == 4 ? 2 : 4;  // response categories
        it.slopes.push_back(-1.4 - 0.1 * j);
        it.intercepts.push_back(-0.5 + 0.2 * j);
        for (std::size_t c = 0; c < k; ++c) {
          it.slopes.push_back(-0.6 + 0.5 * double(c) + 0.1 * j);
          it.intercepts.push_back(0.4 * double(c) - 0.2 * j + (c == 1 ? 0.6 : 0.0));
          it.d.push_back(1.0 / double(k) + (c == 0 ? 0.1 : c == 1 ? -0.1 : 0.0));
        }
        break;
      }
      case Model::Nominal: {
        std::size_t k = j == 4 ? 2 : 4;
        for (std::size_t c = 0; c < k; ++c) {
          it.slopes.push_back(-1.0 + 0.8 * double(c) + 0.1 * j);
          it.intercepts.push_back(0.5 * double(c) - 0.3 * j + (c == 1 ? 0.7 : 0.0));
        }
        break;
      }
    }
    if (it.b.empty() && it.slopes.empty()) ADD_FAILURE() << "no test items for model " << model_name(m);
    items.push_back(it);
  }
  return items;
}

// The FROM items: the TO items carried back onto a scale with theta_TO = A theta_FROM + K.
std::vector<Item> carried_back(const std::vector<Item>& to, double A, double K) {
  std::vector<Item> from;
  for (const Item& t : to) from.push_back(transform_item(t, 1 / A, -K / A));
  return from;
}

Problem problem(Model m, std::vector<Method> methods, bool symmetric) {
  Problem pb;
  pb.to = to_items(m);
  pb.from = carried_back(pb.to, 1.3, -0.4);
  if (!pb.from[1].b.empty()) pb.from[1].b[0] += 0.2;  // not an exact fit
  if (m == Model::Nominal || m == Model::Mcm) pb.from[1].intercepts[0] += 0.3;
  pb.to_grid = make_grid(21, -4, 4, false);
  pb.from_grid = make_grid(17, -3, 3, true);
  pb.methods = std::move(methods);
  pb.symmetric = symmetric;
  return pb;
}

// Every registered model, in registry order: a model added there is tested by every loop below.
std::vector<Model> registered_models() {
  std::vector<Model> out;
  for (const ItemModel* m : item_models()) out.push_back(m->model());
  return out;
}

// The methods that minimize a criterion, from the method rows, and those a model's items take.
std::vector<Method> criterion_methods() {
  std::vector<Method> out;
  for (const MethodRow& row : method_rows())
    if (!row.moment) out.push_back(row.method);
  return out;
}
bool takes(Method method, Model m) { return method_row(method).accepts(model_face(m)); }

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Every model's rows across the points are its curves and score point by point, to the bit, on
// grids of every length around the width of four lanes and a long one.
TEST(LinkEngine, EveryModelAtAllPointsGivesItsPointwiseBits) {
  for (Model m : registered_models())
    for (std::size_t n : {1, 2, 3, 4, 5, 7, 8, 9, 99}) {
      SCOPED_TRACE(std::to_string(int(m)) + ", " + std::to_string(n) + " points");
      std::vector<double> x(n);
      for (std::size_t i = 0; i < n; ++i) x[i] = -4.5 + 9.0 * double(i) / double(std::max<std::size_t>(1, n - 1)) + 0.01;
      for (const Item& it : carried_back(to_items(m), 1.3, -0.4)) {
        const ItemModel& face_of = face(it);
        std::vector<double> p(kMaxCategories * n), dp(kMaxCategories * n), s(n), ds(n);
        const std::size_t c = face_of.curves_at(it, x.data(), n, p.data(), dp.data());
        if (face_of.scored()) face_of.score_at(it, x.data(), n, s.data(), ds.data());
        for (std::size_t i = 0; i < n; ++i) {
          double q[kMaxCategories], dq[kMaxCategories];
          ASSERT_EQ(face_of.curves(it, x[i], q, dq), c);
          for (std::size_t k = 0; k < c; ++k) {
            EXPECT_TRUE(same_bits(p[k * n + i], q[k])) << "curve " << k << " at " << x[i];
            EXPECT_TRUE(same_bits(dp[k * n + i], dq[k])) << "curve " << k << " at " << x[i];
          }
          if (!face_of.scored()) continue;
          double d = 0;
          EXPECT_TRUE(same_bits(s[i], face_of.score(it, x[i], d))) << "score at " << x[i];
          EXPECT_TRUE(same_bits(ds[i], d)) << "score at " << x[i];
        }
      }
    }
}

// And its curves across many items at one point are each item's curves, to the bit (with more
// items than one chunk of the logistic models' evaluation).
TEST(LinkEngine, EveryModelAcrossItemsGivesEachItemsBits) {
  for (Model m : registered_models()) {
    SCOPED_TRACE(std::to_string(int(m)));
    std::vector<Item> items;
    for (int r = 0; r < 15; ++r)
      for (const Item& it : carried_back(to_items(m), 1.0 + 0.05 * r, -0.4 + 0.03 * r)) items.push_back(it);
    const ItemModel& face_of = model_face(m);
    for (double x : {-3.7, -0.2, 0.0, 1.9}) {
      std::vector<double> p(kMaxCategories * items.size()), dp(p.size());
      std::vector<std::size_t> count(items.size()), cats(items.size());
      face_of.curves_of(items, x, p.data(), dp.data(), count.data(), cats.data());
      for (std::size_t j = 0; j < items.size(); ++j) {
        double q[kMaxCategories], dq[kMaxCategories];
        ASSERT_EQ(count[j], face_of.curves(items[j], x, q, dq)) << j;
        EXPECT_EQ(cats[j], face_of.categories(items[j])) << j;
        for (std::size_t k = 0; k < count[j]; ++k)
          EXPECT_TRUE(same_bits(p[j * kMaxCategories + k], q[k]) && same_bits(dp[j * kMaxCategories + k], dq[k]))
              << "item " << j << " curve " << k << " at " << x;
      }
    }
  }
}

// The criterion set up once and evaluated at many pairs gives each pair's bits.
TEST(LinkEngine, CriterionSetUpOnceGivesEachPairsBits) {
  const std::vector<std::pair<double, double>> at = {{1.1, -0.2}, {0.7, 0.5}, {1.6, -1.0}, {1.3, -0.4}};
  for (Model m : registered_models())
    for (Method method : criterion_methods())
      for (bool sym : {false, true}) {
        if (!takes(method, m)) continue;
        SCOPED_TRACE(std::to_string(int(m)) + std::string(method_code(method)) + (sym ? " sym" : ""));
        const Problem pb = problem(m, {method}, sym);
        const std::vector<CriterionValue> v = criterion_at(pb, method, sym, at);
        ASSERT_EQ(v.size(), at.size());
        for (std::size_t i = 0; i < at.size(); ++i) {
          const CriterionValue one = criterion(pb, method, sym, at[i].first, at[i].second);
          EXPECT_TRUE(same_bits(v[i].f, one.f) && same_bits(v[i].dA, one.dA) && same_bits(v[i].dK, one.dK)) << i;
        }
      }
}

TEST(LinkEngine, AnalyticGradientsMatchCentralDifferences) {
  // Also under the other programs' rules for nominal and multiple-choice items (Stocking-Lord by
  // category position, Haebara with the latent curve).
  for (bool ruled : {false, true})
  for (Model m : registered_models())
    for (Method method : criterion_methods())
      for (bool sym : {false, true}) {
        if (!takes(method, m) && !ruled) continue;
        SCOPED_TRACE(std::to_string(int(m)) + std::string(method_code(method)) + (sym ? " sym" : "") +
                     (ruled ? " ruled" : ""));
        Problem pb = problem(m, {method}, sym);
        pb.rules = {ruled, ruled, ruled};
        for (auto [A, K] : {std::pair{1.1, -0.2}, std::pair{0.7, 0.5}, std::pair{1.6, -1.0}}) {
          CriterionValue v = criterion(pb, method, sym, A, K);
          const double h = 1e-6;
          double dA = (criterion(pb, method, sym, A + h, K).f - criterion(pb, method, sym, A - h, K).f) / (2 * h);
          double dK = (criterion(pb, method, sym, A, K + h).f - criterion(pb, method, sym, A, K - h).f) / (2 * h);
          EXPECT_NEAR(v.dA, dA, 1e-6 * (1 + std::fabs(dA)));
          EXPECT_NEAR(v.dK, dK, 1e-6 * (1 + std::fabs(dK)));
        }
      }
}

// The symmetric criterion is the forward one on the TO grid plus the backward one on the FROM
// grid: the TO items carried onto the FROM scale, which is the forward criterion of the problem
// with its sides (items and grids) exchanged, at the inverse transformation (1/A, -K/A). The two
// grids differ here (21 uniform points on -4..4, 17 normal-weighted on -3..3), as in a chain of
// forms.
TEST(LinkEngine, TheSymmetricCriterionTakesEachSideOnItsOwnGrid) {
  for (Model m : registered_models())
    for (Method method : criterion_methods()) {
      if (!takes(method, m)) continue;
      SCOPED_TRACE(std::to_string(int(m)) + std::string(method_code(method)));
      const Problem pb = problem(m, {method}, true);
      ASSERT_NE(pb.from_grid.points.size(), pb.to_grid.points.size());
      const Problem swapped = link::swapped(pb);
      for (auto [A, K] : {std::pair{1.1, -0.2}, std::pair{0.7, 0.5}}) {
        const double sym = criterion(pb, method, true, A, K).f;
        const double forward = criterion(pb, method, false, A, K).f;
        const double backward = criterion(swapped, method, false, 1 / A, -K / A).f;
        EXPECT_GT(backward, 1e-6);
        EXPECT_NEAR(sym, forward + backward, 1e-12 * (1 + sym));
        // The plain criterion is the FROM items on the TO grid alone: another FROM grid leaves
        // it as it is, another TO grid does not.
        Problem other = pb;
        other.from_grid = make_grid(5, 2, 3, false);
        EXPECT_EQ(criterion(other, method, false, A, K).f, forward);
        other = pb;
        other.to_grid = make_grid(5, 2, 3, false);
        EXPECT_NE(criterion(other, method, false, A, K).f, forward);
      }
    }
}

TEST(LinkEngine, EveryMethodRecoversAnExactTransformation) {
  for (Model m : registered_models()) {
    SCOPED_TRACE(std::string(model_name(m)));
    Problem pb;
      pb.to = to_items(m);
    // 1PL and PCM keep A at the ratio of the fixed slopes: TO slopes 1/1.3 make it 1.3.
    if (m == Model::OnePL || m == Model::Pcm)
      for (Item& it : pb.to) it.a = 1 / 1.3;
    pb.from = carried_back(pb.to, 1.3, -0.4);
    pb.to_grid = pb.from_grid = make_grid(31, -4, 4, false);
    // Every method whose anchors these items can all be: the model takes it, and it leaves none out.
    for (const MethodRow& row : method_rows())
      if (takes(row.method, m) && anchor_use(pb, row.method).left_out == 0) pb.methods.push_back(row.method);
    ASSERT_FALSE(pb.methods.empty());
    pb.symmetric = true;
    for (const MethodResult& r : solve(pb)) {
      SCOPED_TRACE(std::string(method_code(r.method)) + (r.symmetric ? " sym" : ""));
      EXPECT_TRUE(r.converged);
      EXPECT_NEAR(r.A, 1.3, 1e-9);
      EXPECT_NEAR(r.K, -0.4, 1e-9);
    }
  }
}

// Every model's transformation leaves its category probabilities (and expected score) where they
// were: the item carried by (A, K) at A theta + K is the item at theta; the location form keeps
// b_v = b - d_v.
TEST(LinkEngine, EveryModelsTransformationKeepsItsCategoryProbabilities) {
  for (Model m : registered_models())
    for (const Item& it : to_items(m))
      for (auto [A, K] : {std::pair{1.3, -0.45}, std::pair{0.7, 0.8}}) {
        SCOPED_TRACE(std::string(model_name(m)) + " item " + it.id + " A " + std::to_string(A));
        const Item t = transform_item(it, A, K);
        for (double x : {-3.1, -0.7, 0.0, 1.2, 2.9}) {
          double p[kMaxCategories], dp[kMaxCategories], q[kMaxCategories], dq[kMaxCategories];
          std::size_t n = face(it).curves(it, x, p, dp);
          ASSERT_EQ(face(t).curves(t, A * x + K, q, dq), n);
          for (std::size_t k = 0; k < n; ++k) {
            EXPECT_NEAR(q[k], p[k], 1e-13);
            EXPECT_NEAR(dq[k] * A, dp[k], 1e-12);  // d/dx of P(A x + K)
          }
          EXPECT_NEAR(expected_score(t, A * x + K), expected_score(it, x), 1e-12);
        }
        if (t.location_form) {
          for (std::size_t v = 0; v < t.b.size(); ++v) EXPECT_NEAR(t.b[v], t.location - t.d[v], 1e-13);
        }
      }
}

// The curves' derivatives in theta, which the criteria's gradients rest on, against central
// differences, in every model.
TEST(LinkEngine, EveryModelsCurveDerivativesMatchCentralDifferences) {
  for (Model m : registered_models())
    for (const Item& it : to_items(m))
      for (double x : {-2.3, -0.2, 0.9, 3.4}) {
        SCOPED_TRACE(std::string(model_name(m)) + " item " + it.id);
        double p[kMaxCategories], dp[kMaxCategories], hi[kMaxCategories], lo[kMaxCategories], s[kMaxCategories];
        const double h = 1e-6;
        std::size_t n = face(it).curves(it, x, p, dp);
        face(it).curves(it, x + h, hi, s);
        face(it).curves(it, x - h, lo, s);
        for (std::size_t k = 0; k < n; ++k) EXPECT_NEAR(dp[k], (hi[k] - lo[k]) / (2 * h), 1e-8);
        if (face(it).scored()) {
          double d = 0, unused = 0;
          face(it).score(it, x, d);
          double num = (face(it).score(it, x + h, unused) - face(it).score(it, x - h, unused)) / (2 * h);
          EXPECT_NEAR(d, num, 1e-8);
        }
      }
}

// A mixed anchor set: the moment methods pool only the anchors with slope and location values (the
// nominal ones here take no part, and the 1PL slopes are fixed, so A is their ratio), Stocking-Lord
// leaves the nominal anchors out, Haebara takes all; each recovers an exact transformation.
TEST(LinkEngine, AMixedAnchorSetIsLinkedByEachMethodsOwnAnchors) {
  for (Model other : {Model::OnePL, Model::Pcm, Model::Gpcm}) {
    SCOPED_TRACE(std::string(model_name(other)));
    Problem pb;
    pb.to = to_items(other);
    if (other != Model::Gpcm)
      for (Item& it : pb.to) it.a = 1 / 1.3;
    for (const Item& it : to_items(Model::Nominal)) pb.to.push_back(it);
    for (const Item& it : to_items(Model::Mcm)) pb.to.push_back(it);
    pb.from = carried_back(pb.to, 1.3, -0.4);
    pb.to_grid = pb.from_grid = make_grid(31, -4, 4, false);
    pb.methods = {Method::MeanMean, Method::MeanSigma, Method::Haebara, Method::StockingLord};
    pb.symmetric = true;
    EXPECT_EQ(anchor_use(pb, Method::MeanMean).used, 5u);
    EXPECT_EQ(anchor_use(pb, Method::StockingLord).left_out, 10u);
    EXPECT_EQ(anchor_use(pb, Method::Haebara).used, 15u);
    for (const MethodResult& r : solve(pb)) {
      SCOPED_TRACE(std::string(method_code(r.method)) + (r.symmetric ? " sym" : ""));
      EXPECT_TRUE(r.converged);
      EXPECT_NEAR(r.A, 1.3, 1e-9);
      EXPECT_NEAR(r.K, -0.4, 1e-9);
    }
  }
}

TEST(LinkEngine, MinimizedMethodsStartFromMeanMeanAndReportTheirWork) {
  Problem pb = problem(Model::ThreePL, {Method::StockingLord, Method::MeanMean}, true);
  std::vector<MethodResult> r = solve(pb);
  ASSERT_EQ(r.size(), 3u);  // in the order asked, the symmetric one after the plain ones
  EXPECT_EQ(r[0].method, Method::StockingLord);
  EXPECT_EQ(r[1].method, Method::MeanMean);
  EXPECT_EQ(r[2].method, Method::StockingLord);
  EXPECT_TRUE(r[2].symmetric);
  EXPECT_GT(r[0].iterations, 0);
  EXPECT_LT(r[0].gradient_norm, 1e-6);
  CriterionValue at = criterion(pb, Method::StockingLord, false, r[0].A, r[0].K);
  EXPECT_EQ(at.f, r[0].criterion);
  // A minimum: every nearby point is higher.
  for (auto [dA, dK] : {std::pair{1e-4, 0.0}, std::pair{-1e-4, 0.0}, std::pair{0.0, 1e-4}, std::pair{0.0, -1e-4}})
    EXPECT_GT(criterion(pb, Method::StockingLord, false, r[0].A + dA, r[0].K + dK).f, r[0].criterion);
}

TEST(LinkEngine, ResampledAnchorsAndThreadsGiveTheSameBits) {
  Problem pb = problem(Model::Graded, {Method::MeanMean, Method::MeanSigma, Method::Haebara, Method::StockingLord}, true);
  std::vector<std::size_t> all{0, 1, 2, 3, 4}, picks{4, 0, 0, 2};
  Problem same = with_anchors(pb, all);
  Problem resampled = with_anchors(pb, picks);
  ASSERT_EQ(resampled.from.size(), 4u);
  EXPECT_EQ(resampled.to[0].b, pb.to[4].b);
  EXPECT_EQ(resampled.from[2].b, pb.from[0].b);
  auto bits = [](const std::vector<MethodResult>& rs) {
    std::vector<unsigned char> out;
    for (const MethodResult& r : rs)
      for (double x : {r.A, r.K, r.criterion, r.gradient_norm}) {
        unsigned char b[sizeof x];
        std::memcpy(b, &x, sizeof x);
        out.insert(out.end(), b, b + sizeof x);
      }
    return out;
  };
  auto expected = bits(solve(pb));
  EXPECT_EQ(bits(solve(same)), expected);
  std::vector<std::vector<unsigned char>> seen(4);
  std::vector<std::thread> threads;
  for (auto& s : seen) threads.emplace_back([&] { s = bits(solve(resampled)); });
  for (auto& t : threads) t.join();
  for (auto& s : seen) EXPECT_EQ(s, seen[0]);
  EXPECT_NE(seen[0], expected);
}

TEST(LinkEngine, AMethodTheAnchorsCannotDetermineIsReportedNotHidden) {
  // One dichotomous anchor: its difficulty has no spread, so mean/sigma has no slope.
  Problem pb = problem(Model::TwoPL, {Method::MeanSigma, Method::Haebara}, false);
  std::vector<std::size_t> one{2};
  std::vector<MethodResult> r = solve(with_anchors(pb, one));
  EXPECT_FALSE(r[0].converged);
  EXPECT_FALSE(std::isfinite(r[0].A));
  EXPECT_TRUE(std::isfinite(r[1].A));  // Haebara still starts from mean/mean
}

// A slope of 0 (or below, or not finite) links nothing, whatever the method's own stop said:
// TO difficulties all equal give mean/sigma A = 0, which was once "converged".
TEST(LinkEngine, AResultWhoseSlopeIsNotPositiveAndFiniteIsNeverConverged) {
  Problem pb = problem(Model::TwoPL, {Method::MeanSigma}, false);
  for (Item& it : pb.to) it.b = {0.25};
  std::vector<MethodResult> r = solve(pb);
  EXPECT_EQ(r[0].A, 0.0);
  EXPECT_FALSE(r[0].converged);
  for (double A : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    MethodResult m;
    m.A = A;
    EXPECT_FALSE(usable_constants(m.A, m.K)) << A;
  }
  MethodResult k;
  k.K = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(usable_constants(k.A, k.K));
  EXPECT_TRUE(usable_constants(MethodResult{}.A, MethodResult{}.K));
  EXPECT_TRUE(usable(MethodResult{}));
  MethodResult stopped;
  stopped.converged = false;
  EXPECT_FALSE(usable(stopped));
}

TEST(LinkEngine, GridsIncludeBothEndsAndNormalWeightsSumToOne) {
  Grid u = make_grid(41, -4, 4, false);
  EXPECT_EQ(u.points.front(), -4);
  EXPECT_EQ(u.points.back(), 4);
  EXPECT_DOUBLE_EQ(u.points[20], 0);
  EXPECT_EQ(u.weights, std::vector<double>(41, 1.0));
  Grid n = make_grid(5, -2, 2, true);
  double s = 0;
  for (double w : n.weights) s += w;
  EXPECT_NEAR(s, 1, 1e-15);
  EXPECT_NEAR(n.weights[2] / n.weights[0], std::exp(2.0), 1e-12);
}

}  // namespace
}  // namespace vordex::link
