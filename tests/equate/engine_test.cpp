// The equating engine's pieces on small cases whose answers are known by hand or by enumeration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/equate_bootstrap.h"
#include "engine/observed_score.h"
#include "engine/true_score.h"
#include "engine/uncertainty.h"

namespace vordex::link {
namespace {

Item three_pl(double a, double b, double c) {
  Item it;
  it.model = Model::ThreePL;
  it.a = a, it.b = {b}, it.c = c;
  return it;
}
Item graded(double a, std::vector<double> b) {
  Item it;
  it.model = Model::Graded;
  it.a = a, it.b = std::move(b);
  return it;
}

// Kolen & Brennan's inverse at a zero frequency: the mean of the upper and lower score; at 0 and
// 100 the ends of the scale.
// The limits of a scored form, each at its edge: items, then score points.
TEST(EquateEngine, AFormBeyondItsItemsOrScorePointsIsRefused) {
  std::vector<Item> items(kMostScoredItems, three_pl(1.0, 0.0, 0.2));
  EXPECT_NO_THROW(check_form_size(items, "FROM"));
  items.push_back(three_pl(1.0, 0.0, 0.2));
  EXPECT_THROW(check_form_size(items, "FROM"), DataError);
  // 2,000 items of 11 categories: 20,001 score points, the limit.
  std::vector<Item> wide(2000, graded(1.0, {-2, -1.5, -1, -0.5, 0, 0.5, 1, 1.5, 2, 2.5}));
  EXPECT_NO_THROW(check_form_size(wide, "TO"));
  wide.push_back(three_pl(1.0, 0.0, 0.2));
  try {
    check_form_size(wide, "TO");
    ADD_FAILURE() << "20,002 score points were taken";
  } catch (const DataError& e) {
    EXPECT_STREQ(e.what(), "the TO form has 20002 score points; an equating takes at most 20001 per form");
  }
}

TEST(EquateEngine, PercentilePointAveragesTheUpperAndLowerInverse) {
  const std::vector<double> G = cumulative(std::vector<double>{0.2, 0.0, 0.3, 0.5});
  struct Case {
    double P, want;
  } cases[] = {
      {0.0, -0.5},  // below every score: the lowest score's lower end
      {10.0, 0.0},  // inside score 0
      {20.0, 1.0},  // G jumps over score 1 (frequency 0): upper 1.5, lower 0.5
      {35.0, 2.0},  // inside score 2
      {100.0, 3.5}, // the top
  };
  for (const Case& c : cases) EXPECT_NEAR(percentile_point(G, 0, c.P), c.want, 1e-15) << c.P;
  // Offsets carry through: the same scale starting at 5.
  EXPECT_NEAR(percentile_point(G, 5, 35.0), 7.0, 1e-15);
  // Percentile ranks at the midpoint of each score's probability.
  EXPECT_DOUBLE_EQ(percentile_rank(G, 0), 10.0);
  EXPECT_DOUBLE_EQ(percentile_rank(G, 1), 20.0);
  EXPECT_DOUBLE_EQ(percentile_rank(G, 3), 75.0);
}

// The recursion against every response pattern of a 3PL item and two graded items.
TEST(EquateEngine, LordWingerskyEqualsTheSumOverResponsePatterns) {
  std::vector<Item> items = {three_pl(1.2, -0.3, 0.2), graded(0.9, {-1.0, 0.4}), graded(1.4, {-0.5, 0.1, 1.3})};
  for (int offset : {0, 1}) {
    ScoreForm f = score_form(items, offset, "FROM");
    EXPECT_EQ(f.min, 3.0 * offset);
    EXPECT_EQ(f.max, 3.0 * offset + 6);
    for (double theta : {-2.1, 0.0, 1.7}) {
      std::vector<double> lw;
      score_distribution(f, theta, lw);
      std::vector<double> brute(7, 0.0);
      double p0[kMaxCategories], p1[kMaxCategories], p2[kMaxCategories];
      category_probabilities(items[0], theta, p0, nullptr);
      category_probabilities(items[1], theta, p1, nullptr);
      category_probabilities(items[2], theta, p2, nullptr);
      for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
          for (int k = 0; k < 4; ++k) brute[i + j + k] += p0[i] * p1[j] * p2[k];
      ASSERT_EQ(lw.size(), brute.size());
      for (std::size_t x = 0; x < lw.size(); ++x) EXPECT_NEAR(lw[x], brute[x], 1e-15) << theta << " " << x;
      // The characteristic curve is the distribution's mean.
      double mean = 0, d = 0;
      for (std::size_t x = 0; x < lw.size(); ++x) mean += (f.min + double(x)) * lw[x];
      EXPECT_NEAR(characteristic_curve(f, theta, d), mean, 1e-13);
    }
  }
}

// A long mixed form, 3PL and graded items of 2 to 5 categories in a fixed jumble, on the TO scale.
ScoreForm long_form(int items) {
  std::vector<Item> v;
  for (int i = 0; i < items; ++i) {
    const double a = 0.6 + 0.07 * (i % 11), b = -2.0 + 0.13 * (i % 31);
    if (i % 3 == 1) {
      std::vector<double> steps;
      for (int k = 0; k <= i % 4; ++k) steps.push_back(b - 0.8 + 0.55 * k);
      v.push_back(graded(a, steps));
    } else {
      v.push_back(three_pl(a, b, i % 5 == 0 ? 0.0 : 0.1 + 0.02 * (i % 7)));
    }
  }
  return score_form(v, 0, "FROM");
}

// The recursion folded into one pass over the scores, four at a time, against the literal one
// (the next distribution cleared, then each category's terms added over every score): the same
// bits, the terms being the same and added in the same order.
TEST(EquateEngine, FoldedRecursionGivesTheLiteralOnesBits) {
  for (int items : {1, 2, 5, 9, 60}) {
    const ScoreForm f = long_form(items);
    for (double theta : {-3.3, -0.4, 0.0, 2.6}) {
      SCOPED_TRACE(std::to_string(items) + " items, theta " + std::to_string(theta));
      std::vector<double> out(std::size_t(f.max - f.min) + 1, 0.0), next(out.size());
      out[0] = 1;
      std::size_t reach = 0;
      double p[kMaxCategories];
      for (const Item& it : f.items) {
        const std::size_t k = category_probabilities(it, theta, p, nullptr);
        std::fill(next.begin(), next.end(), 0.0);
        for (std::size_t j = 0; j < k; ++j)
          for (std::size_t x = 0; x <= reach; ++x) next[x + j] += out[x] * p[j];
        reach += k - 1;
        out.swap(next);
      }
      std::vector<double> folded;
      score_distribution(f, theta, folded);
      ASSERT_EQ(folded.size(), out.size());
      for (std::size_t x = 0; x < out.size(); ++x) EXPECT_EQ(folded[x], out[x]) << "score " << x;
    }
  }
}

// Both equatings on one thread and on several (forms large enough to be given threads): the same
// rows, to the bit.
TEST(EquateEngine, ThreadsLeaveEveryFigureAlone) {
  const ScoreForm from = long_form(int(kThreadedItems / 2));
  ScoreForm to = long_form(int(kThreadedItems / 2) + 1);
  const EquatingForms f{from, to};
  std::vector<double> grid;
  for (int i = 0; i <= 20; ++i) grid.push_back(-4 + 0.4 * i);
  const Population p1 = normal_population(grid, 0, 1), p2 = normal_population(grid, 0.3, 1.1);
  const std::vector<ObservedScoreRow> one = observed_score_equating(f, p1, p2, 0.5, 0.5, 1);
  const std::vector<ObservedScoreRow> many = observed_score_equating(f, p1, p2, 0.5, 0.5, 5);
  ASSERT_EQ(one.size(), many.size());
  for (std::size_t x = 0; x < one.size(); ++x) {
    EXPECT_EQ(one[x].equivalent, many[x].equivalent) << x;
    EXPECT_EQ(one[x].from_freq, many[x].from_freq) << x;
    EXPECT_EQ(std::isnan(one[x].to_freq) ? 0 : one[x].to_freq, std::isnan(many[x].to_freq) ? 0 : many[x].to_freq) << x;
    EXPECT_EQ(one[x].eap, many[x].eap) << x;
  }
  const std::vector<TrueScoreRow> t1 = true_score_equating(f, LowScores::Kolen, nullptr, 1);
  const std::vector<TrueScoreRow> t5 = true_score_equating(f, LowScores::Kolen, nullptr, 5);
  ASSERT_EQ(t1.size(), t5.size());
  for (std::size_t i = 0; i < t1.size(); ++i) {
    EXPECT_EQ(t1[i].score, t5[i].score);
    EXPECT_EQ(std::isnan(t1[i].equivalent) ? -1 : t1[i].equivalent, std::isnan(t5[i].equivalent) ? -1 : t5[i].equivalent);
    EXPECT_EQ(t1[i].iterations, t5[i].iterations);
  }
}

// A FROM form that is the TO form carried by (A, K): both equatings give every score back.
TEST(EquateEngine, ATestEquatedOntoItselfIsTheIdentity) {
  std::vector<Item> to = {three_pl(1.0, -1.0, 0.2), three_pl(1.3, 0.0, 0.15), graded(0.8, {-0.7, 0.2, 1.1})};
  const double A = 1.2, K = -0.3;
  std::vector<Item> from;
  for (const Item& it : to) from.push_back(transform_item(it, 1 / A, -K / A));
  EquatingForms f = equating_forms(from, to, A, K, 0);
  for (const TrueScoreRow& r : true_score_equating(f, LowScores::Kolen)) {
    EXPECT_TRUE(r.converged);
    EXPECT_NEAR(r.equivalent, r.score, 1e-10) << r.score;
  }
  std::vector<double> grid;
  for (int i = 0; i <= 40; ++i) grid.push_back(-4 + 0.2 * i);
  const Population p = normal_population(grid, 0, 1);
  for (const ObservedScoreRow& r : observed_score_equating(f, p, p, 0.5, 0.5))
    EXPECT_NEAR(r.equivalent, r.score, 1e-10) << r.score;
}

// The Newton root meets its tolerance, and the characteristic curve at it is the score.
TEST(EquateEngine, RootOfTheCharacteristicCurve) {
  ScoreForm f = score_form({three_pl(1.0, -1.0, 0.2), three_pl(1.3, 0.0, 0.15), graded(0.8, {-0.7, 0.2, 1.1})}, 0, "FROM");
  for (double t : {0.4, 1.0, 2.5, 4.9}) {
    ThetaRoot r = theta_of_true_score(f, t);
    ASSERT_TRUE(r.converged) << r.why;
    double d = 0;
    EXPECT_NEAR(characteristic_curve(f, r.theta, d), t, 1e-12);
    EXPECT_LE(r.iterations, kNewtonIterations);
  }
  // Below the lowest expected score (0.35) the curve has no root: no bracket, a reason given.
  ThetaRoot none = theta_of_true_score(f, 0.3);
  EXPECT_FALSE(none.converged);
  EXPECT_TRUE(std::isnan(none.theta));
  EXPECT_NE(none.why.find("at or above 0.3"), std::string::npos) << none.why;
}

// The curve values kept from one score to the next leave every root as a search of its own finds
// it: the same theta to the bit and the same iterations, on a form whose roots lie far apart
// (the bracket doubled out to 2^4 and beyond) and in a given order that goes back and forth.
TEST(EquateEngine, TheRootsOfAllScoresAreThoseOfEachAlone) {
  ScoreForm from = score_form({three_pl(0.3, -3.0, 0.2), three_pl(1.3, 0.0, 0.15), three_pl(0.2, 4.0, 0.0),
                               graded(0.8, {-0.7, 0.2, 1.1})},
                              0, "FROM");
  ScoreForm to = from;
  const std::vector<double> scores = {5.9, 0.5, 3.0, 0.45, 5.5, 1.0, 4.75, 2.0};
  const std::vector<TrueScoreRow> rows = true_score_equating({from, to}, LowScores::None, &scores);
  ASSERT_EQ(rows.size(), scores.size());
  for (const TrueScoreRow& r : rows) {
    SCOPED_TRACE(r.score);
    const ThetaRoot alone = theta_of_true_score(from, r.score);
    ASSERT_TRUE(alone.converged) << alone.why;
    EXPECT_EQ(r.theta, alone.theta);
    EXPECT_EQ(r.iterations, alone.iterations);
  }
  EXPECT_GT(std::abs(rows[0].theta), 8.0);  // a far root: its bracket reaches 16
}

// The equivalents' bootstrap draws the link command's samples: equating A and K themselves gives
// the link bootstrap's standard errors of A and K.
TEST(EquateEngine, BootstrapUsesTheLinkCommandsSamples) {
  Problem p;
  const double a[] = {0.8, 1.1, 1.4, 0.9, 1.2, 1.0, 0.7};
  const double b[] = {-1.2, -0.4, 0.3, 0.9, 1.5, -0.8, 0.1};
  for (int i = 0; i < 7; ++i) {
    p.from.push_back(three_pl(a[i], b[i], 0.15));
    p.to.push_back(three_pl(a[i] / 1.1 * (1 + 0.03 * (i % 3 - 1)), 1.1 * b[i] + 0.2 + 0.05 * (i % 2), 0.15));
  }
  p.to_grid = make_grid(21, -4, 4, false);
  p.from_grid = p.to_grid;
  p.methods = {Method::StockingLord};
  const std::vector<Spread> link = bootstrap(p, 30, 11, 2);
  const std::vector<MethodResult> full = solve(p);
  std::size_t sl = 0;
  while (full[sl].method != Method::StockingLord) ++sl;
  const EquivalentSpread eq = bootstrap_equivalents(p, Method::StockingLord, false, 30, 11, 3,
                                                    [](double A, double K) { return std::vector<double>{A, K}; });
  ASSERT_EQ(eq.se.size(), 2u);
  EXPECT_EQ(eq.failed_links, link[sl].failed);
  EXPECT_NEAR(eq.se[0], link[sl].se_A, 1e-14);
  EXPECT_NEAR(eq.se[1], link[sl].se_K, 1e-14);
}

// Samples whose link did not converge or whose equating threw are counted as failed and left out;
// an equivalent a sample could not give (NaN) is left out of that equivalent's SE alone. A solver
// of its own (on one thread it sees samples 0, 1, ... in order) gives sample r the slope r + 1,
// converged except for sample 2, behind a result of another method; the equating of slope 4
// throws, that of slope 5 has no second equivalent.
TEST(EquateEngine, BootstrapLeavesOutFailedSamplesAndMissingEquivalents) {
  Problem p;
  for (double b : {-1.0, 0.0, 1.0}) {
    p.from.push_back(three_pl(1, b, 0.2));
    p.to.push_back(three_pl(1, b, 0.2));
  }
  int calls = 0;
  const Solver solver = [&](const Problem&) {
    const int r = calls++;
    MethodResult other, sl;
    other.method = Method::MeanSigma;
    other.A = 100;
    sl.method = Method::StockingLord;
    sl.A = r + 1;
    sl.K = 0.5;
    sl.converged = r != 2;
    return std::vector<MethodResult>{other, sl};
  };
  const EquateAt equate = [](double A, double K) {
    EXPECT_EQ(K, 0.5);
    if (A == 4) throw DataError("no equating at this slope");
    return std::vector<double>{A, A == 5 ? kNaN : A};
  };
  const EquivalentSpread s = bootstrap_equivalents(p, Method::StockingLord, false, 6, 1, 1, equate, solver);
  EXPECT_EQ(calls, 6);
  EXPECT_EQ(s.samples, 6);
  EXPECT_EQ(s.failed_links, 2);  // samples 2 and 3
  ASSERT_EQ(s.se.size(), 2u);
  EXPECT_EQ(s.replicates, (std::vector<int>{4, 3}));
  EXPECT_NEAR(s.se[0], std::sqrt(17.0 / 3), 1e-15);  // 1, 2, 5, 6: squares about 3.5 sum to 17
  EXPECT_NEAR(s.se[1], std::sqrt(7.0), 1e-15);       // 1, 2, 6: squares about 3 sum to 14
}

}  // namespace
}  // namespace vordex::link
