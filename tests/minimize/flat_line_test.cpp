// A criterion that does not change along the line: the bracket search must end.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>

#include "minimize/minimize.h"

namespace vordex {
namespace {

TEST(FlatLine, BracketSearchEndsWhenTheAbscissaIsNoLongerFinite) {
  std::istringstream in;
  std::ostringstream out, err;
  auto ctx = std::make_unique<RunContext>(in, out, err);
  long calls = 0;
  const Func1 flat = [&calls](float) {
    ++calls;
    return 0.25f;  // the same value at every abscissa, infinity and NaN included
  };
  float a = 0.0f, b = 1.0f, c = 0.0f, fa = 0.0f, fb = 0.0f, fc = 0.0f;
  MNBRAK(*ctx, a, b, c, fa, fb, fc, flat);
  EXPECT_FALSE(std::isfinite(c));
  EXPECT_TRUE(std::isfinite(b));
  EXPECT_LT(calls, 1000);  // the bracket grows geometrically: a few hundred passes at most
}

}  // namespace
}  // namespace vordex
