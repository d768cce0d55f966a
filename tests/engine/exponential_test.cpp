// The engine's exponential and logistic: within one unit in the last place of a long double
// reference over the whole range, the limits and NaN, and the four-lane forms giving the scalar
// forms' bits whatever mix of arguments shares a group of four.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "engine/exponential.h"

namespace vordex::link {
namespace {

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// |got - want| in units of the last place of the double nearest want (subnormal spacing below
// the normal range).
double ulps(double got, long double want) {
  const double w = double(want);
  const double spacing = std::fabs(w) < std::numeric_limits<double>::min()
                             ? std::numeric_limits<double>::denorm_min()
                             : std::nextafter(std::fabs(w), INFINITY) - std::fabs(w);
  return double(std::fabs((long double)got - want) / spacing);
}

// Arguments over the whole range: uniform on [-746, 710], on [-1, 1] and near 0, the edges of
// every range the function distinguishes, the limits and NaN.
std::vector<double> arguments() {
  std::vector<double> x = {0.0, -0.0, 1.0, -1.0, 708.0, -708.0, std::nextafter(708.0, 0.0), std::nextafter(708.0, 1e3),
                           709.78, 709.782712893384, 709.7827128933841, 710.0, -745.13, -745.1332191019411,
                           -745.1332191019412, -746.0, -740.0, -720.5, 1e-300, -1e-300, 5e-324,
                           std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN(), 1e308, -1e308};
  std::mt19937_64 draw(34);
  std::uniform_real_distribution<double> wide(-746, 710), unit(-1, 1);
  for (int i = 0; i < 200000; ++i) x.push_back(wide(draw));
  for (int i = 0; i < 100000; ++i) x.push_back(unit(draw));
  for (int i = 0; i < 20000; ++i) x.push_back(std::ldexp(unit(draw), -int(draw() % 60)));
  return x;
}

TEST(Exponential, WithinOneUnitInTheLastPlaceOfTheLongDoubleReference) {
  double worst = 0;
  for (double x : arguments()) {
    const double got = exponential(x);
    if (std::isnan(x)) {
      EXPECT_TRUE(std::isnan(got));
      continue;
    }
    const long double want = std::exp((long double)x);
    if (std::isinf(double(want)) || want == 0) {
      EXPECT_TRUE(same_bits(got, double(want))) << x << " gave " << got;  // +inf or +0 beyond the range
      continue;
    }
    const double e = ulps(got, want);
    EXPECT_LT(e, 1.0) << "e^" << x;
    worst = std::max(worst, e);
  }
  EXPECT_GT(worst, 0.4);  // the check measured something
  EXPECT_TRUE(same_bits(exponential(0.0), 1.0));
  EXPECT_TRUE(same_bits(exponential(-0.0), 1.0));
}

TEST(Exponential, LogisticWithinOneUnitAndWithoutOverflow) {
  for (double z : arguments()) {
    if (std::isnan(z)) {
      EXPECT_TRUE(std::isnan(logistic(z)));
      continue;
    }
    const long double want = z >= 0 ? 1 / (1 + std::exp(-(long double)z)) : std::exp((long double)z) / (1 + std::exp((long double)z));
    const double got = logistic(z);
    if (want == 0) {
      EXPECT_EQ(got, 0.0) << z;
      continue;
    }
    // Two more roundings than the exponential (the sum and the quotient).
    EXPECT_LT(ulps(got, want), 2.0) << "logistic(" << z << ")";
  }
  EXPECT_EQ(logistic(1e308), 1.0);
  EXPECT_EQ(logistic(-1e308), 0.0);
  EXPECT_EQ(logistic(0.0), 0.5);
}

TEST(Exponential, FourLanesGiveTheBitsOfOneAtATime) {
  const std::vector<double> x = arguments();
  // Every offset and length, so that each argument falls in every lane and in the scalar tail,
  // with neighbours in and out of range in the same group of four.
  for (std::size_t start : {0, 1, 2, 3}) {
    const std::size_t n = x.size() - start;
    std::vector<double> e(n), s(n);
    exponentials(x.data() + start, e.data(), n);
    logistics(x.data() + start, s.data(), n);
    for (std::size_t i = 0; i < n; ++i) {
      ASSERT_TRUE(same_bits(e[i], exponential(x[start + i]))) << "e^" << x[start + i];
      ASSERT_TRUE(same_bits(s[i], logistic(x[start + i]))) << "logistic(" << x[start + i] << ")";
    }
  }
  // In place, as the models call it.
  std::vector<double> y(x.begin(), x.begin() + 1001);
  logistics(y.data(), y.data(), y.size());
  for (std::size_t i = 0; i < y.size(); ++i) EXPECT_TRUE(same_bits(y[i], logistic(x[i])));
}

}  // namespace
}  // namespace vordex::link
