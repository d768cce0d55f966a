// The minimizer on its own: functions whose minimum is known, one and two variables, the stops.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "engine/bfgs.h"

namespace vordex::link {
namespace {

// (x - 1)^2 + 10 (y + 2)^2 + x y: minimum where 2(x-1) + y = 0 and 20(y+2) + x = 0.
double bowl(const Vec2& v, Vec2& g) {
  const double x = v[0], y = v[1];
  g = {2 * (x - 1) + y, 20 * (y + 2) + x};
  return (x - 1) * (x - 1) + 10 * (y + 2) * (y + 2) + x * y;
}

double rosenbrock(const Vec2& v, Vec2& g) {
  const double x = v[0], y = v[1];
  g = {-2 * (1 - x) - 400 * x * (y - x * x), 200 * (y - x * x)};
  return (1 - x) * (1 - x) + 100 * (y - x * x) * (y - x * x);
}

TEST(Bfgs, FindsKnownMinimaInTwoVariables) {
  BfgsOptions o;
  o.gradient_tolerance = 1e-10;
  // The bowl's minimum by Cramer's rule: 2x + y = 2, x + 20y = -40.
  const double det = 2 * 20 - 1 * 1, x = (2 * 20 - 1 * -40) / det, y = (2 * -40 - 1 * 2) / det;
  BfgsResult b = bfgs(bowl, {5, 5}, 2, o);
  EXPECT_TRUE(b.converged);
  EXPECT_NEAR(b.x[0], x, 1e-9);
  EXPECT_NEAR(b.x[1], y, 1e-9);
  EXPECT_LE(b.iterations, 10);  // a quadratic: a handful of steps
  EXPECT_LE(b.gradient_norm, o.settled_gradient * std::sqrt(2.0));  // converged: small, or settled

  BfgsResult r = bfgs(rosenbrock, {-1.2, 1}, 2, o);
  EXPECT_TRUE(r.converged);
  EXPECT_NEAR(r.x[0], 1, 1e-7);
  EXPECT_NEAR(r.x[1], 1, 1e-7);
  EXPECT_GT(r.iterations, 10);
  EXPECT_LT(r.iterations, o.max_iterations);
  EXPECT_NEAR(r.f, 0, 1e-14);
}

TEST(Bfgs, OneVariableLeavesTheSecondAlone) {
  Objective f = [](const Vec2& v, Vec2& g) {
    g = {2 * (v[0] - 3), 0};
    return (v[0] - 3) * (v[0] - 3) + v[1];
  };
  BfgsResult b = bfgs(f, {-4, 7.5}, 1, BfgsOptions{});
  EXPECT_TRUE(b.converged);
  EXPECT_NEAR(b.x[0], 3, 1e-9);
  EXPECT_EQ(b.x[1], 7.5);
}

// A bowl on top of a large constant, with a few units in the last place of jitter that depends on
// the point, as a criterion summed over many terms has: near the minimum the values differ by
// rounding only, and no sufficient decrease can be shown. The minimizer stops there after about
// as many evaluations as without the offset, instead of refining steps rounding cannot tell apart
// (70 evaluations at 1e6 without the stop), and judges the point by the settled gradient.
TEST(Bfgs, StopsAtTheRoundingFloorOfTheFunction) {
  for (const double offset : {1e3, 1e6, 1e9}) {
    SCOPED_TRACE(offset);
    const Objective f = [offset](const Vec2& v, Vec2& g) {
      const double x = v[0] - 1, y = v[1] + 2;
      g = {2 * x + 0.5 * y, 4 * y + 0.5 * x};
      std::uint64_t h, k;
      std::memcpy(&h, &v[0], sizeof h);
      std::memcpy(&k, &v[1], sizeof k);
      h = (h ^ (k * 0x9E3779B97F4A7C15ull)) * 0xBF58476D1CE4E5B9ull;
      h ^= h >> 31;
      const double jitter = double(int(h % 9) - 4) * std::numeric_limits<double>::epsilon() * offset;
      return offset + (x * x + 2 * y * y + 0.5 * x * y) + jitter;
    };
    BfgsOptions o;
    o.gradient_tolerance = 1e-14;
    o.settled_gradient = 1e-1;
    const BfgsResult b = bfgs(f, {4, 3}, 2, o);
    EXPECT_TRUE(b.converged);
    const double resolvable = std::sqrt(64 * std::numeric_limits<double>::epsilon() * offset);
    EXPECT_NEAR(b.x[0], 1, resolvable);
    EXPECT_NEAR(b.x[1], -2, resolvable);
    EXPECT_LE(b.evaluations, 20);
  }
}

TEST(Bfgs, StopsWithoutConvergingWhereItCannotGoOn) {
  BfgsOptions o;
  // Out of iterations.
  o.max_iterations = 2;
  BfgsResult r = bfgs(rosenbrock, {-1.2, 1}, 2, o);
  EXPECT_FALSE(r.converged);
  EXPECT_EQ(r.iterations, 2);
  // A start where the function is not defined.
  Objective undefined = [](const Vec2&, Vec2& g) {
    g = {0, 0};
    return std::numeric_limits<double>::infinity();
  };
  BfgsResult u = bfgs(undefined, {0, 0}, 2, BfgsOptions{});
  EXPECT_FALSE(u.converged);
  EXPECT_EQ(u.iterations, 0);
  // A start at the minimum: converged at once.
  BfgsResult m = bfgs(rosenbrock, {1, 1}, 2, BfgsOptions{});
  EXPECT_TRUE(m.converged);
  EXPECT_EQ(m.iterations, 0);
}

// A function defined only for x > 0 (log barrier) with its minimum near the edge: the line search
// backs off the undefined side, and the lower bound keeps the first step from overshooting.
TEST(Bfgs, StaysWhereTheFunctionIsDefined) {
  Objective f = [](const Vec2& v, Vec2& g) {
    if (!(v[0] > 0)) return std::numeric_limits<double>::quiet_NaN();
    g = {1 - 0.01 / v[0], 0};
    return v[0] - 0.01 * std::log(v[0]) + 1;  // minimum 1.01 - 0.01 log 0.01 at x = 0.01
  };
  BfgsOptions o;
  o.lower_bound = 0;
  BfgsResult b = bfgs(f, {2, 0}, 1, o);
  EXPECT_TRUE(b.converged);
  EXPECT_NEAR(b.x[0], 0.01, 1e-8);
}

}  // namespace
}  // namespace vordex::link
