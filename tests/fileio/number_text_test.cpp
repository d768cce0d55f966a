// Numbers printed whole: fixed decimals within the named magnitude, scientific notation beyond.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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

}  // namespace
}  // namespace vordex::fileio
