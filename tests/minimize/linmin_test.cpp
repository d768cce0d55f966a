// The line minimization: MNBRAK's bracket, BRENT's minimum and its iteration limit, LINMIN's
// step and F1DIM's line through the criterion.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "criterion/criterion.h"
#include "criterion/fixture.h"
#include "minimize/minimize.h"

namespace vordex {
namespace {

using fixture::TestRun;

// A one-dimensional function that counts its evaluations.
struct Counted {
  std::function<double(double)> g;
  int calls = 0;
  Func1 f() {
    return [this](float t) {
      ++calls;
      return float(g(t));
    };
  }
};

TEST(Mnbrak, BracketsAMinimum) {
  struct Case {
    const char* what;
    std::function<double(double)> g;
    double minimum;
  };
  const Case cases[] = {
      {"minimum ahead", [](double t) { return (t - 3) * (t - 3); }, 3.0},
      {"minimum far ahead", [](double t) { return (t - 250) * (t - 250) + 1; }, 250.0},
      {"minimum behind: exchange", [](double t) { return (t + 2) * (t + 2); }, -2.0},
      {"between the starts", [](double t) { return std::cosh(t - 0.3); }, 0.3},
      {"flat then rising", [](double t) { return t < 5 ? 1.0 : 1.0 + (t - 5) * (t - 5); }, 5.0},
  };
  for (const Case& c : cases) {
    TestRun run;
    Counted fn{c.g};
    float a = 0.0f, b = 1.0f, cc = 12345.0f, fa, fb, fc;
    MNBRAK(*run, a, b, cc, fa, fb, fc, fn.f());
    EXPECT_GT((ld(b) - a) * (ld(cc) - b), 0.0L) << c.what << ": b lies between a and c";
    EXPECT_LE(fb, fa) << c.what;
    EXPECT_LT(fb, fc) << c.what;
    EXPECT_EQ(fa, float(c.g(a))) << c.what;
    EXPECT_EQ(fb, float(c.g(b))) << c.what;
    EXPECT_EQ(fc, float(c.g(cc))) << c.what;
    EXPECT_LE(std::min(a, cc), c.minimum) << c.what;
    EXPECT_GE(std::max(a, cc), c.minimum) << c.what;
  }
}

// f(0) < f(1): the starts are exchanged and the search runs towards negative abscissae; with
// f(0) = f(1) nothing is exchanged.
TEST(Mnbrak, ExchangeOnlyWhenTheFunctionRises) {
  TestRun run;
  float a = 0.0f, b = 1.0f, c, fa, fb, fc;
  MNBRAK(*run, a, b, c, fa, fb, fc, [](float t) { return float((ld(t) + 2) * (ld(t) + 2)); });
  EXPECT_LT(c, 0.0f);
  EXPECT_LE(std::min(a, c), -2.0f);
  EXPECT_GE(std::max(a, c), -2.0f);

  a = 0.0f;
  b = 1.0f;
  MNBRAK(*run, a, b, c, fa, fb, fc, [](float t) { return float((ld(t) - 0.5L) * (ld(t) - 0.5L)); });
  EXPECT_EQ(a, 0.0f);
  EXPECT_EQ(b, 1.0f);
  EXPECT_EQ(c, float(1.0L + ld(1.618034f)));
  EXPECT_EQ(fa, fb);
}

// NaN values end the search at once.
TEST(Mnbrak, UnorderedValuesEndTheSearch) {
  TestRun run;
  Counted fn{[](double) { return std::nan(""); }};
  float a = 0.0f, b = 1.0f, c, fa, fb, fc;
  MNBRAK(*run, a, b, c, fa, fb, fc, fn.f());
  EXPECT_EQ(fn.calls, 3);
}

TEST(Brent, FindsTheMinimumOfABracket) {
  struct Case {
    const char* what;
    std::function<double(double)> g;
    float a, b, c;
    double minimum;
  };
  const Case cases[] = {
      {"parabola", [](double t) { return (t - 2) * (t - 2) + 1; }, 0.0f, 1.0f, 2.618034f, 2.0},
      {"quartic", [](double t) { return std::pow(t + 0.7, 4) - t; }, -3.0f, -0.5f, 1.0f, std::cbrt(0.25) - 0.7},
      {"reversed bracket", [](double t) { return std::cosh(t - 0.3); }, 1.0f, 0.0f, -1.618034f, 0.3},
  };
  for (const Case& c : cases) {
    TestRun run;
    Counted fn{c.g};
    float tmin = 0.0f;
    const float fmin = BRENT(*run, c.a, c.b, c.c, fn.f(), 1.0E-4f, tmin);
    EXPECT_NEAR(tmin, c.minimum, 2e-4 * std::fabs(c.minimum) + 1e-6) << c.what;
    EXPECT_EQ(fmin, float(c.g(tmin))) << c.what << ": the value computed at tmin";
    EXPECT_LE(fn.calls, 101) << c.what;
    EXPECT_EQ(run.err.str(), "") << c.what;
  }
}

// A bracket already narrower than the tolerance: one evaluation, tmin = b, the value there.
TEST(Brent, NarrowBracketStopsAtOnce) {
  TestRun run;
  Counted fn{[](double t) { return (t - 7) * (t - 7); }};
  float tmin = 0.0f;
  const float fmin = BRENT(*run, 1.0f, 1.00001f, 1.00002f, fn.f(), 1.0E-4f, tmin);
  EXPECT_EQ(fn.calls, 1);
  EXPECT_EQ(tmin, 1.00001f);
  EXPECT_EQ(fmin, float((ld(1.00001f) - 7) * (ld(1.00001f) - 7)));
}

// Around 1e6 the float spacing (1/16) is far above the tolerance, so the stop test never holds:
// after 100 iterations the run pauses (an empty console line resumes it) and the best point
// found is returned.
TEST(Brent, IterationLimitPausesAndKeepsTheBest) {
  TestRun run("\n");
  float best_t = 0.0f, best_f = INFINITY;
  int calls = 0;
  auto f = [&](float t) {
    ++calls;
    const float v = float((ld(t) - 1000000.3L) * (ld(t) - 1000000.3L));
    if (v < best_f) {
      best_f = v;
      best_t = t;
    }
    return v;
  };
  float tmin = 0.0f;
  const float fmin = BRENT(*run, 999000.0f, 1000000.0f, 1001000.0f, f, 1.0E-10f, tmin);
  EXPECT_EQ(calls, 101);
  EXPECT_EQ(run.err.str(), "\nExecution suspended : Brent exceed maximum iterations.\n");
  EXPECT_EQ(fmin, best_f);
  EXPECT_EQ(tmin, best_t);
  EXPECT_NEAR(tmin, 1000000.3, 0.07);
}

// A small criterion: kb04 2PL anchors, the FROM test carried back by (1.3, -0.4).
void small_criterion(RunContext& ctx) {
  fixture::set_grid(ctx, 21);
  const auto to = fixture::kb04("formy-3pl.dat", 2);
  fixture::set_dichotomous(ctx, 2, fixture::carry_back(to, 1.3f, -0.4f), to);
  float f;
  std::array<float, 2> g;
  DFUNC(ctx, f, {1.0f, 0.0f}, g, 1);
}

TEST(F1dim, EvaluatesTheCriterionOnTheLine) {
  TestRun run;
  small_criterion(*run);
  run->line.NDIM = 2;
  run->line.PBASE = {1.1f, 0.2f};
  run->line.PDIR = {0.3f, -0.7f};
  for (float t : {0.0f, 1.0f, -0.37f, 2.5f}) {
    const Coef pt{float(ld(1.1f) + ld(t) * ld(0.3f)), float(ld(0.2f) + ld(t) * ld(-0.7f))};
    EXPECT_EQ(F1DIM(*run, t), FUNC(*run, pt)) << t;
  }
}

// LINMIN brackets and isolates the minimum along the direction, returns the displacement
// tmin * direction in XDIR, moves the point by it and returns BRENT's value as FMIN; uphill
// (the direction reversed) tmin is negative.
TEST(Linmin, StepsToTheLineMinimum) {
  TestRun run;
  small_criterion(*run);
  const Func1 f1dim = [&](float t) { return F1DIM(*run, t); };
  for (float sense : {1.0f, -1.0f}) {
    const Coef start{1.0f, 0.0f};
    float f0;
    std::array<float, 2> g;
    DFUNC(*run, f0, start, g, 2);
    const std::array<float, 2> given{-sense * g[0], -sense * g[1]};

    // The same search by hand.
    run->line.NDIM = 2;
    run->line.PBASE = start;
    run->line.PDIR = given;
    float a = 0.0f, b = 1.0f, c, fa, fb, fc, tmin = 0.0f;
    MNBRAK(*run, a, b, c, fa, fb, fc, f1dim);
    const float expected = BRENT(*run, a, b, c, f1dim, 1.0E-4f, tmin);
    EXPECT_EQ(tmin > 0.0f, sense > 0.0f);

    Coef coef = start;
    std::array<float, 2> dir = given;
    float fmin = -1.0f;
    LINMIN(*run, coef, dir, 2, fmin);
    EXPECT_EQ(fmin, expected);
    EXPECT_LT(fmin, f0);
    for (int j = 0; j < 2; ++j) {
      EXPECT_EQ(dir[j], float(ld(tmin) * ld(given[j])));
      EXPECT_EQ(coef[j], float(ld(start[j]) + ld(dir[j])));
    }
    EXPECT_EQ(fmin, F1DIM(*run, tmin)) << "FMIN is the value at tmin, not recomputed at COEF";
    EXPECT_LE(fmin, F1DIM(*run, tmin * 1.01f));
    EXPECT_LE(fmin, F1DIM(*run, tmin * 0.99f));
    EXPECT_EQ(run->line.PBASE, start);
    EXPECT_EQ(run->line.PDIR, given);
  }
}

}  // namespace
}  // namespace vordex
