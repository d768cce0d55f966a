// Numbers printed whole: fixed decimals within the named magnitude, scientific notation beyond.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "fileio/number_text.h"

namespace vordex::fileio {
namespace {

TEST(NumberText, FixedWithinTheMagnitudeScientificBeyond) {
  struct Case {
    double x;
    int decimals, width;
    const char* want;
  };
  const Case cases[] = {
      {1.0503539692876499e+307, 6, 0, "1.050354e+307"},   // was a 63-digit cut number
      {-9.0e306, 6, 0, "-9.000000e+306"},
      {kMaxFixedMagnitude, 6, 0, "1.000000e+09"},
      {999999999.25, 2, 0, "999999999.25"},
      {-0.5, 6, 11, "  -0.500000"},
      {1e300, 4, 9, "1.0000e+300"},                       // wider than the width: whole
      {std::numeric_limits<double>::quiet_NaN(), 6, 0, "nan"},
      {-std::numeric_limits<double>::infinity(), 6, 5, " -inf"},
      {std::numeric_limits<double>::denorm_min(), 6, 0, "0.000000"},
  };
  for (const Case& c : cases) EXPECT_EQ(fixed_text(c.x, c.decimals, c.width), c.want) << c.x;
  EXPECT_EQ(fixed_text(-std::numeric_limits<double>::max(), 17).size(), std::string("-1.79769313486231571e+308").size());
}

// The text is printf's, digit for digit, at every precision the reports use and beyond, on both
// sides of the magnitude and at the roundings' halfway points.
TEST(NumberText, TheTextIsPrintfsAtEveryPrecision) {
  std::mt19937_64 random(20270104);
  std::vector<double> xs = {0.0, -0.0, 0.5, 2.5, -1.0000005, 0.1234565, 999999999.9999996, -kMaxFixedMagnitude,
                            std::nextafter(kMaxFixedMagnitude, 0.0), 5e-324, 1.7976931348623157e308};
  for (int i = 0; i < 2000; ++i) {
    const double mag = std::ldexp(1.0, int(random() % 80) - 40);
    xs.push_back((double(random() % 2000001) - 1e6) / 1e6 * mag);
  }
  for (double x : xs)
    for (int decimals : {0, 1, 4, 6, 10, 17, 40}) {
      const char* form = std::fabs(x) < kMaxFixedMagnitude ? "%.*f" : "%.*e";
      std::string want(std::size_t(std::snprintf(nullptr, 0, form, decimals, x)) + 1, '\0');
      std::snprintf(want.data(), want.size(), form, decimals, x);
      want.pop_back();
      EXPECT_EQ(fixed_text(x, decimals), want) << x << " " << decimals;
    }
}

}  // namespace
}  // namespace vordex::fileio
