// DFPMIN: recovery of a known transformation in every mode, its listing and console lines,
// the one-parameter model and the iteration limit.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "criterion/criterion.h"
#include "criterion/fixture.h"
#include "minimize/minimize.h"
#include "support/scratch.h"

namespace vordex {
namespace {

using fixture::TestRun;

constexpr float kA = 1.3f;
constexpr float kK = -0.4f;
constexpr int kListing = 9;

// A listing file of its own for each test.
struct Listing {
  test_support::ScratchDir dir{"vordex-dfpmin"};
  std::filesystem::path path = dir / "VORDEXNP.OUT";
  explicit Listing(RunContext& ctx) { ctx.rt.open(kListing, path.string()); }
  std::string text() const { return test_support::read_file(path); }
};

struct Result {
  Coef coef;
  int32_t niter = -1;
  float fmin = -1.0f;
};

Result minimize(RunContext& ctx, Coef start, float ctol = 1.0E-4f) {
  Result r{start};
  DFPMIN(ctx, r.coef, 2, ctol, r.niter, r.fmin, kListing);
  return r;
}

enum class Mode { Dich3pl, Dich2pl, Graded4, Graded9, Nominal };

void build(RunContext& ctx, Mode m) {
  switch (m) {
    case Mode::Dich3pl: {
      fixture::set_grid(ctx, 41);
      const auto to = fixture::kb04("formy-3pl.dat");
      fixture::set_dichotomous(ctx, 3, fixture::carry_back(to, kA, kK), to);
      break;
    }
    case Mode::Dich2pl: {
      fixture::set_grid(ctx, 41);
      const auto to = fixture::kb04("formy-3pl.dat", 2);
      fixture::set_dichotomous(ctx, 2, fixture::carry_back(to, kA, kK), to);
      break;
    }
    case Mode::Graded4:
    case Mode::Graded9: {
      fixture::set_grid(ctx, 41);
      const auto to = fixture::graded_from_kb04("formy-3pl.dat", m == Mode::Graded4 ? 4 : 9);
      fixture::set_graded(ctx, fixture::carry_back(to, kA, kK), to);
      break;
    }
    case Mode::Nominal: {
      fixture::set_grid(ctx, 25);
      const auto to = fixture::act1998();
      fixture::set_nominal(ctx, fixture::carry_back(to, kA, kK), to);
      break;
    }
  }
}

// FROM anchors generated from the TO anchors by (A, K) = (1.3, -0.4) are linked back.
TEST(Dfpmin, RecoversAKnownTransformation) {
  const char* names[] = {"3PL", "2PL", "graded 4", "graded 9", "nominal"};
  int n = 0;
  for (Mode m : {Mode::Dich3pl, Mode::Dich2pl, Mode::Graded4, Mode::Graded9, Mode::Nominal}) {
    const char* what = names[n++];
    for (Coef start : {Coef{1.0f, 0.0f}, Coef{1.6f, 0.3f}}) {
      TestRun run;
      build(*run, m);
      Listing listing(*run);
      const Result r = minimize(*run, start);
      EXPECT_NEAR(r.coef[0], kA, 1e-3) << what;
      EXPECT_NEAR(r.coef[1], kK, 1e-3) << what;
      EXPECT_GE(r.niter, 1) << what;
      EXPECT_LT(r.niter, 200) << what;
      EXPECT_LT(r.fmin, 1e-6f) << what;
      EXPECT_EQ(run.err.str(), "") << what;
    }
  }
}

// The update's sums (H y, y's, y'Hy, the new direction) and the reciprocals 1/y's and 1/y'Hy are
// stored reals: kept in extended precision instead, these runs end one unit in the last place
// away, or after another number of iterations.
TEST(Dfpmin, UpdateSumsAreStoredReals) {
  struct Case {
    Mode mode;
    Coef start;
    int32_t niter;
    Coef coef;
    float fmin;
  };
  const Case cases[] = {
      {Mode::Dich3pl, {1.0f, 0.0f}, 6, {0x1.4cccccp+0f, -0x1.99999cp-2f}, 0x1.2bb512p-44f},
      {Mode::Graded9, {1.0f, 0.0f}, 6, {0x1.4cccdp+0f, -0x1.9999ap-2f}, 0x1.87063ep-32f},
      {Mode::Graded9, {0x1.666666p-1f, 0x1.ccccccp-1f}, 9, {0x1.4cccccp+0f, -0x1.99999ap-2f}, 0x1.a0c7cep-33f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start[0]);
    TestRun run;
    build(*run, c.mode);
    Listing listing(*run);
    const Result r = minimize(*run, c.start);
    EXPECT_EQ(r.niter, c.niter);
    EXPECT_EQ(r.coef, c.coef);
    EXPECT_EQ(r.fmin, c.fmin);
  }
}

// An anchor with a lower asymptote of 1 on both sides (a constant curve) does not disturb the
// link.
TEST(Dfpmin, ConstantCurveAnchorStillLinks) {
  TestRun run;
  fixture::set_grid(*run, 41);
  auto to = fixture::kb04("formy-3pl.dat");
  to[4].c = 1.0f;
  fixture::set_dichotomous(*run, 3, fixture::carry_back(to, kA, kK), to);
  Listing listing(*run);
  const Result r = minimize(*run, {1.0f, 0.0f});
  EXPECT_NEAR(r.coef[0], kA, 1e-3);
  EXPECT_NEAR(r.coef[1], kK, 1e-3);
  EXPECT_EQ(run.err.str(), "");
}

// The initial criterion goes to the listing (then two empty lines), one console line per
// iteration; FMIN on convergence is the line minimization's value.
TEST(Dfpmin, ListingAndConsoleLines) {
  TestRun run;
  build(*run, Mode::Dich3pl);
  Listing listing(*run);
  float f0;
  std::array<float, 2> g;
  const Coef start{1.0f, 0.0f};
  {
    TestRun probe;
    build(*probe, Mode::Dich3pl);
    DFUNC(*probe, f0, start, g, 1);
  }
  const Result r = minimize(*run, start);

  std::ostringstream value;
  value.setf(std::ios::fixed);
  value.precision(6);
  value.width(12);
  value << f0;
  EXPECT_EQ(listing.text(), " FUNCTION AT INITIAL VALUES = " + value.str() + "\r\n\r\n\r\n");

  std::string console;
  for (int i = 1; i <= r.niter; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "\nITERATION = %4d", i);
    console += line;
  }
  EXPECT_EQ(run.out.str(), console);
}

// The one-parameter model: GRAD(1) is always zero, so A keeps its starting value exactly and
// only K is fitted.
TEST(Dfpmin, OneParameterModelFitsKOnly) {
  TestRun run;
  fixture::set_grid(*run, 41);
  const auto to = fixture::kb04("formy-3pl.dat", 1);
  fixture::set_dichotomous(*run, 1, fixture::carry_back(to, 1.0f, kK), to);
  Listing listing(*run);
  const Result r = minimize(*run, {1.0f, 0.5f});
  EXPECT_EQ(r.coef[0], 1.0f);
  EXPECT_NEAR(r.coef[1], kK, 1e-3);

  TestRun shifted;
  fixture::set_grid(*shifted, 41);
  fixture::set_dichotomous(*shifted, 1, fixture::carry_back(to, 1.0f, kK), to);
  Listing l2(*shifted);
  const Result r2 = minimize(*shifted, {1.1f, 0.0f});
  EXPECT_EQ(r2.coef[0], 1.1f);
  EXPECT_GT(r2.niter, 0);
}

// Identical anchors and COEF = (1, 0): the line minimization leaves the criterion at exactly
// zero, which converges in the first iteration with the point unchanged.
TEST(Dfpmin, UnchangedCriterionConvergesAtOnce) {
  TestRun run;
  fixture::set_grid(*run, 9);
  const auto items = fixture::kb04("formy-3pl.dat");
  fixture::set_dichotomous(*run, 3, {items[0], items[1]}, {items[0], items[1]});
  Listing listing(*run);
  const Result r = minimize(*run, {1.0f, 0.0f});
  EXPECT_EQ(r.niter, 1);
  EXPECT_EQ(r.fmin, 0.0f);
  EXPECT_EQ(r.coef, (Coef{1.0f, 0.0f}));
}

// A tolerance no change can meet: 200 iterations, the pause after the console line of
// iteration 200 (an empty line resumes), then the last point with DFUNC's value there.
TEST(Dfpmin, IterationLimitPausesAndReturnsTheLastPoint) {
  std::istringstream in("\n");
  std::ostringstream console;  // output and messages in one stream, to see their order
  auto ctx = std::make_unique<RunContext>(in, console, console);
  fixture::set_grid(*ctx, 9);
  auto to = fixture::kb04("formy-3pl.dat");
  to.resize(4);
  auto from = fixture::carry_back(to, kA, kK);
  from[0].b += 0.3f;  // no exact fit
  fixture::set_dichotomous(*ctx, 3, from, to);
  Listing listing(*ctx);
  const Result r = minimize(*ctx, {1.0f, 0.0f}, -1.0f);
  EXPECT_EQ(r.niter, 200);
  const std::string text = console.str();
  const std::string tail = "\nITERATION =  200\nExecution suspended : too many iterations in DFPMIN\n";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  float f;
  std::array<float, 2> g;
  DFUNC(*ctx, f, r.coef, g, 2);
  EXPECT_EQ(r.fmin, f);
  EXPECT_NEAR(r.coef[0], kA, 0.1);
}

// A criterion that is not a finite number at the start can only stay so: the run stops after
// the initial line instead of running every iteration on not-a-numbers.
TEST(Dfpmin, CriterionNotFiniteAtTheStartStopsTheRun) {
  struct Case {
    const char* name;
    Coef start;
    float to_c;  // lower asymptote of the TO anchor item
  };
  const Case cases[] = {
      {"not-a-number slope coefficient", {std::nanf(""), 0.0f}, 0.0f},
      {"infinite TO lower asymptote", {1.0f, 0.0f}, INFINITY},
      {"TO lower asymptote whose square overflows", {1.0f, 0.0f}, 3.0E38f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestRun run;
    fixture::set_grid(*run, 2);
    fixture::set_dichotomous(*run, 3, {{1.0f, 0.0f, 0.0f}}, {{1.0f, 0.5f, c.to_c}});
    Listing listing(*run);
    Result r{c.start};
    try {
      DFPMIN(*run, r.coef, 2, 1.0E-4f, r.niter, r.fmin, kListing);
      ADD_FAILURE() << "DFPMIN returned";
    } catch (const fmtio::StopRun& stop) {
      EXPECT_EQ(stop.code, 1);
    }
    EXPECT_EQ(r.niter, -1) << "no iteration began";
    const std::string text = listing.text();
    const auto initial = text.find(" FUNCTION AT INITIAL VALUES = ");
    ASSERT_NE(initial, std::string::npos);
    EXPECT_NE(text.find(" CRITERION AT THE STARTING VALUES IS NOT A FINITE NUMBER: CHECK THE ITEM PARAMETERS\r\n",
                        initial),
              std::string::npos);
    EXPECT_EQ(run.out.str().find("ITERATION"), std::string::npos);
  }
}

}  // namespace
}  // namespace vordex
