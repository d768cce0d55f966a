// The mathematical functions of the run-time library: their results, and when they warn.
#include "fmtio/mathfn.h"

#include <cmath>
#include <limits>

namespace vordex::fmtio {

MathResult checked_sqrt(long double x) {
  if (x == 0) return {0.0L, false};  // either sign of zero
  if (std::isnan(x) || x < 0 || std::isinf(x)) return {x > 0 ? x : sqrtl(x), true};
  return {sqrtl(x), false};
}

MathResult checked_exp(long double x) {
  if (std::isnan(x)) return {x, true};
  if (std::fabs(x) >= kExpLimit) return {x > 0 ? std::numeric_limits<long double>::infinity() : 0.0L, true};
  return {expl(x), false};
}

}  // namespace vordex::fmtio
