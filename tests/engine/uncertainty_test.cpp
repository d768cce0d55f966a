// Jackknife and bootstrap standard errors and robust-z screening, on the bundled KB04 forms.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <set>

#include "link/request.h"
#include "engine/uncertainty.h"

namespace vordex::link {
namespace {

const std::filesystem::path kData = std::filesystem::path(VORDEX_SOURCE_DIR) / "tests/link/data/kb04-3pl";
constexpr const char* kAnchors = "3,6,9,12,15,18,21,24,27,30,33,36";

// Form X onto Form Y, 3PL on the logistic metric as the parameters read, 41 points on -4…4.
Problem kb04(const char* methods = "mm,ms,hb,sl") {
  Request r;
  for (auto [name, value] : {std::pair{"from", "from.csv"}, {"to", "to.csv"}, {"model", "3pl"},
                             {"anchors", kAnchors}, {"method", methods}, {"points", "41"}, {"range", "-4:4"}})
    set_option(r, name, value);
  return load(r, kData);
}

TEST(Uncertainty, QuantilesInterpolateBetweenOrderStatistics) {
  const std::vector<double> v = {4, 1, 3, 2};  // sorted 1 2 3 4
  for (auto [p, q] : {std::pair{0.0, 1.0}, {1.0, 4.0}, {0.5, 2.5}, {0.25, 1.75}, {0.975, 3.925}})
    EXPECT_DOUBLE_EQ(quantile(v, p), q) << p;
  EXPECT_DOUBLE_EQ(quantile({7}, 0.3), 7);
  EXPECT_TRUE(std::isnan(quantile({}, 0.5)));
  EXPECT_DOUBLE_EQ(quantile({2, kNaN, 1}, 0.5), 1.5);
}

// Values printed by tools/jackknife_reference.py (NumPy/SciPy, independent of vordex) for the
// same forms, anchors and grid.
TEST(Uncertainty, JackknifeAgreesWithAnIndependentComputation) {
  struct Row {
    const char* method;
    double A, K, se_A, se_K;
  };
  const Row expected[] = {
      {"MM", 1.217265718547, -0.557155736071, 0.080816671746, 0.105748078866},
      {"MS", 1.168891002279, -0.515542595769, 0.077849851861, 0.069079479177},
      {"HB", 1.112160780399, -0.465711443421, 0.043618529563, 0.059672933531},
      {"SL", 1.119249434317, -0.485578072925, 0.044282429833, 0.065219911357},
  };
  AnalysisOptions options;
  options.se = SeKind::Jackknife;
  const Analysis a = analyse(kb04(), options);
  ASSERT_EQ(a.results.size(), 4u);
  ASSERT_EQ(a.spread.size(), 4u);
  for (std::size_t m = 0; m < 4; ++m) {
    SCOPED_TRACE(expected[m].method);
    EXPECT_EQ(method_code(a.results[m].method), expected[m].method);
    EXPECT_NEAR(a.results[m].A, expected[m].A, 1e-6);
    EXPECT_NEAR(a.results[m].K, expected[m].K, 1e-6);
    EXPECT_NEAR(a.spread[m].se_A, expected[m].se_A, 1e-6);
    EXPECT_NEAR(a.spread[m].se_K, expected[m].se_K, 1e-6);
    EXPECT_EQ(a.spread[m].replicates, 12);
    EXPECT_EQ(a.spread[m].failed, 0);
  }
}

TEST(Uncertainty, BootstrapIsTheSameOnAnyNumberOfThreadsAndFollowsTheSeed) {
  const Problem p = kb04("mm,sl");
  const std::vector<Spread> one = bootstrap(p, 60, 7, 1);
  const std::vector<Spread> four = bootstrap(p, 60, 7, 4);
  const std::vector<Spread> other = bootstrap(p, 60, 8, 4);
  ASSERT_EQ(one.size(), 2u);
  for (std::size_t m = 0; m < 2; ++m) {
    EXPECT_EQ(one[m].se_A, four[m].se_A);  // bit for bit
    EXPECT_EQ(one[m].ci_K_high, four[m].ci_K_high);
    EXPECT_NE(one[m].se_A, other[m].se_A);
    EXPECT_EQ(one[m].replicates + one[m].failed, 60);
    EXPECT_LT(one[m].ci_A_low, one[m].ci_A_high);
    // The basic interval is the percentile interval reflected about the estimate.
    const double A = solve(p)[m].A;
    EXPECT_NEAR(one[m].basic_A_low, 2 * A - one[m].ci_A_high, 1e-12);
    EXPECT_NEAR(one[m].basic_A_high, 2 * A - one[m].ci_A_low, 1e-12);
    const double K = solve(p)[m].K;
    EXPECT_NEAR(one[m].basic_K_low, 2 * K - one[m].ci_K_high, 1e-12);
    EXPECT_NEAR(one[m].basic_K_high, 2 * K - one[m].ci_K_low, 1e-12);
    EXPECT_GT(one[m].se_A, 0.01);
    EXPECT_LT(one[m].se_A, 0.3);
  }
}

// A stop asked from outside (the R package's interrupt) ends every kind of analysis before its next
// linking: the solver is called no more once it is asked, on one thread and on four (there at most
// the linkings already under way finish), and the analysis ends with Cancelled, not with figures.
TEST(Uncertainty, AStopAskedEndsTheAnalysisBeforeItsNextLinking) {
  const Problem p = kb04("mm,sl");
  struct Case {
    const char* name;
    SeKind se;
    bool screen;
    int threads;
    int stop_at;  // the call of the solver that asks the stop
  };
  const Case cases[] = {{"jackknife", SeKind::Jackknife, false, 1, 5},
                        {"bootstrap", SeKind::Bootstrap, false, 1, 7},
                        {"bootstrap on four threads", SeKind::Bootstrap, false, 4, 7},
                        {"screening", SeKind::None, true, 1, 1},
                        {"before the first linking", SeKind::Bootstrap, false, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cancel cancel;
    std::atomic<int> calls{0};
    const Solver counting = [&](const Problem& q) {
      if (++calls == c.stop_at) cancel.request();
      return solve(q);
    };
    if (c.stop_at == 0) cancel.request();
    AnalysisOptions o;
    o.se = c.se;
    o.bootstrap = 100000;
    o.threads = c.threads;
    if (c.screen) o.screen_cut = kDefaultCut;
    o.cancel = &cancel;
    EXPECT_THROW(analyse(p, o, counting), Cancelled);
    EXPECT_GE(calls.load(), c.stop_at);
    EXPECT_LE(calls.load(), c.stop_at + c.threads - 1);
  }
  // Without a stop the same analysis gives its figures.
  Cancel never;
  AnalysisOptions o;
  o.se = SeKind::Jackknife;
  o.cancel = &never;
  EXPECT_EQ(analyse(p, o).spread.size(), 2u);
}

// Values printed by tools/bootstrap_reference.py (the samples drawn again from the generator's
// algorithm, each linked by NumPy/SciPy) for 40 samples of seed 7: the standard errors with
// divisor B - 1 and the 0.025 and 0.975 quantiles.
TEST(Uncertainty, BootstrapAgreesWithAnIndependentComputation) {
  struct Row {
    const char* method;
    double se_A, se_K, ci_A_low, ci_A_high, ci_K_low, ci_K_high;
  };
  const Row expected[] = {
      {"MM", 0.067243852395, 0.106018588606, 1.110923549107, 1.333459818806, -0.759094855259, -0.391712246324},
      {"MS", 0.060146428760, 0.087617156213, 1.088914953123, 1.255542632003, -0.687910429818, -0.421744879008},
      {"HB", 0.043545584791, 0.063221649866, 1.056587954075, 1.213638787970, -0.613335652533, -0.391054517443},
  };
  const std::vector<Spread> s = bootstrap(kb04("mm,ms,hb"), 40, 7, 2);
  ASSERT_EQ(s.size(), 3u);
  for (std::size_t m = 0; m < 3; ++m) {
    SCOPED_TRACE(expected[m].method);
    EXPECT_EQ(s[m].replicates, 40);
    EXPECT_NEAR(s[m].se_A, expected[m].se_A, 1e-6);
    EXPECT_NEAR(s[m].se_K, expected[m].se_K, 1e-6);
    EXPECT_NEAR(s[m].ci_A_low, expected[m].ci_A_low, 1e-6);
    EXPECT_NEAR(s[m].ci_A_high, expected[m].ci_A_high, 1e-6);
    EXPECT_NEAR(s[m].ci_K_low, expected[m].ci_K_low, 1e-6);
    EXPECT_NEAR(s[m].ci_K_high, expected[m].ci_K_high, 1e-6);
  }
}

// The generator is a fixed algorithm: these numbers must never change, or every published
// bootstrap result would.
TEST(Uncertainty, TheBootstrapGeneratorIsFixed) {
  SplitMix64 g(0);
  EXPECT_EQ(g.next(), 0xE220A8397B1DCDAFULL);
  EXPECT_EQ(bootstrap_picks(1, 0, 12), (std::vector<std::size_t>{4, 11, 7, 2, 2, 0, 10, 5, 8, 5, 2, 2}));
  std::set<std::size_t> seen;
  for (std::size_t r = 0; r < 50; ++r)
    for (std::size_t k : bootstrap_picks(99, r, 5)) seen.insert(k);
  EXPECT_EQ(seen, (std::set<std::size_t>{0, 1, 2, 3, 4}));
  EXPECT_NE(bootstrap_picks(1, 0, 12), bootstrap_picks(1, 1, 12));
  EXPECT_NE(bootstrap_picks(1, 0, 12), bootstrap_picks(2, 0, 12));
}

// Ten anchors whose TO parameters are the FROM ones shifted by 0.5 with a little estimation noise,
// and one of them (item "a7") drifted by 0.8 more.
Problem planted(Model model) {
  const double noise_b[] = {0.03, -0.02, 0.04, -0.04, 0.01, 0.00, -0.03, 0.02, -0.01, 0.035};
  const double noise_a[] = {-0.02, 0.03, 0.00, 0.025, -0.035, 0.01, 0.02, -0.01, 0.04, -0.03};
  Problem p;
  p.methods = {Method::MeanMean, Method::StockingLord};
  for (int i = 0; i < 21; ++i) p.from_grid.points.push_back(-4 + 0.4 * i);
  p.from_grid.weights.assign(21, 1.0);
  p.to_grid = p.from_grid;
  for (int i = 0; i < 10; ++i) {
    Item from;
    from.id = "a" + std::to_string(i + 1);
    from.model = model;
    from.a = 0.8 + 0.1 * i;
    const double b = -2 + 0.45 * i;
    from.b = model == Model::Graded ? std::vector<double>{b - 0.8, b, b + 0.9} : std::vector<double>{b};
    if (model == Model::ThreePL) from.c = 0.2;
    Item to = from;
    to.a = from.a * std::exp(noise_a[i]);
    for (double& t : to.b) t += 0.5 + noise_b[i] + (i == 6 ? 0.8 : 0.0);
    p.from.push_back(from);
    p.to.push_back(to);
  }
  return p;
}

// The screen drops the drifted anchor, keeps the nine others, and the final coefficients are
// those of the linking without it.
TEST(Uncertainty, ScreeningDropsAPlantedDriftedAnchorOnly) {
  for (Model model : {Model::ThreePL, Model::Graded}) {
    SCOPED_TRACE(model == Model::Graded ? "graded" : "3pl");
    const Problem p = planted(model);
    const Screening s = screen(p, kDefaultCut);
    EXPECT_EQ(s.dropped, (std::vector<std::string>{"a7"}));
    ASSERT_EQ(s.rounds.size(), 2u);
    EXPECT_EQ(s.rounds[0].flagged, (std::vector<std::string>{"a7"}));
    EXPECT_TRUE(s.rounds[1].flagged.empty());
    for (const AnchorZ& z : s.rounds[0].anchors) {
      EXPECT_EQ(z.flagged, z.id == "a7") << z.id;
      EXPECT_LT(std::fabs(z.z_slope), kDefaultCut) << z.id;
    }
    const std::vector<std::size_t> others = {0, 1, 2, 3, 4, 5, 7, 8, 9};
    EXPECT_EQ(s.kept, others);
    const std::vector<MethodResult> without = solve(with_anchors(p, others));
    EXPECT_EQ(s.rounds.back().after[1].A, without[1].A);
    EXPECT_EQ(s.rounds.back().after[1].K, without[1].K);
    EXPECT_NEAR(without[1].K, 0.5, 0.05);
    EXPECT_GT(s.rounds[0].before[1].K, without[1].K + 0.02);  // the drift pulled K up
  }
}

// On the real forms the default cut flags item 27 alone, by its slope ratio (z = -4.23), and the
// second round none: the difficulty differences are taken after the mean/sigma link (A = 1.169),
// which leaves no anchor far off. Independent computation of the same statistics:
// item 27 z(b) -0.64, z(a) -4.23; item 21 z(b) 1.80, z(a) 2.33 (then 1.67, 2.47 without 27).
TEST(Uncertainty, ScreeningTheRealFormsDropsTheOneOddSlope) {
  const Screening s = screen(kb04("mm"), kDefaultCut);
  EXPECT_EQ(s.dropped, (std::vector<std::string>{"27"}));
  ASSERT_EQ(s.rounds.size(), 2u);
  for (const AnchorZ& z : s.rounds[0].anchors) {
    if (z.id == "27") {
      EXPECT_NEAR(z.z_slope, -4.23, 0.005);
    }
    if (z.id == "21") {
      EXPECT_NEAR(z.z_difficulty, 1.80, 0.005);
      EXPECT_NEAR(z.z_slope, 2.33, 0.005);
    }
  }
  for (const AnchorZ& z : s.rounds[1].anchors) {
    if (z.id == "21") {
      EXPECT_NEAR(z.z_difficulty, 1.67, 0.005);
    }
  }
}

// Past half the anchors the screen stops with an error (a cut of 1 would drop 9 of the 12).
TEST(Uncertainty, ScreeningRefusesToDropMoreThanHalfTheAnchors) {
  try {
    screen(kb04("mm"), 1.0);
    ADD_FAILURE() << "no error";
  } catch (const DataError& e) {
    EXPECT_NE(std::string(e.what()).find("more than half"), std::string::npos) << e.what();
  }
  Problem nominal = kb04("mm");
  for (std::vector<Item>* side : {&nominal.from, &nominal.to})
    for (Item& it : *side) it.model = Model::Nominal;
  EXPECT_THROW(screen(nominal, kDefaultCut), UsageError);
  Request r;
  for (const char* bad : {"robust", "robust-z:", "robust-z:0", "robust-z:-1", "robust-z:2x"})
    EXPECT_THROW(set_option(r, "screen", bad), UsageError) << bad;
  for (auto [rule, cut] : {std::pair{"robust-z", 2.7}, {"Robust-Z:2.5", 2.5}, {" robust-z:+3 ", 3.0}}) {
    set_option(r, "screen", rule);
    EXPECT_EQ(r.screen, cut) << rule;
  }
  set_option(r, "screen", "");
  EXPECT_FALSE(r.screen);
}

// n 2PL anchors with equal difficulties on both sides (so the difficulty differences have no
// spread and flag nothing) and log slope ratios r: the first `outliers` at 10, 1, 0.1, ... (each
// hidden in the spread of the larger ones, so one is dropped per round), the rest within 1e-6.
Problem cascade(std::size_t n, std::size_t outliers) {
  Problem p;
  p.methods = {Method::MeanMean};
  p.to_grid = p.from_grid = make_grid(11, -3, 3, false);
  for (std::size_t i = 0; i < n; ++i) {
    Item from;
    from.id = "i" + std::to_string(i + 1);
    from.model = Model::TwoPL;
    from.a = 1 + 0.05 * double(i);
    from.b = {-2 + 0.3 * double(i)};
    Item to = from;
    const double r = i < outliers ? 10 * std::pow(0.1, double(i)) : 1e-7 * double(i);
    to.a = from.a * std::exp(r);
    p.from.push_back(from);
    p.to.push_back(to);
  }
  return p;
}

// The screen may drop at most half the anchors, rounded down: with an odd n, floor(n/2) drops are
// kept and one more is refused.
TEST(Uncertainty, ScreeningDropsAtMostHalfTheAnchorsRoundedDown) {
  struct Case {
    std::size_t n, outliers;
    bool refused;
  } cases[] = {{5, 1, false}, {5, 2, false}, {5, 3, true}, {7, 3, false}, {7, 4, true},
               {9, 4, false}, {9, 5, true}, {8, 4, false}, {8, 5, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + " anchors, " + std::to_string(c.outliers) + " drifted");
    const Problem p = cascade(c.n, c.outliers);
    if (c.refused) {
      try {
        screen(p, kDefaultCut);
        ADD_FAILURE() << "no error";
      } catch (const DataError& e) {
        EXPECT_NE(std::string(e.what()).find("would drop " + std::to_string(c.outliers) + " of the " +
                                             std::to_string(c.n) + " anchor items, more than half"),
                  std::string::npos)
            << e.what();
      }
    } else {
      const Screening s = screen(p, kDefaultCut);
      EXPECT_EQ(s.dropped.size(), c.outliers);
      EXPECT_EQ(s.kept.size(), c.n - c.outliers);
    }
  }
}

}  // namespace
}  // namespace vordex::link
