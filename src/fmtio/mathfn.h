// The mathematical functions of the run-time library: their results, and when they warn.
#pragma once

namespace vordex::fmtio {

// Magnitude from which the exponential leaves the range of a stored real.
inline constexpr long double kExpLimit = 88.72283935546875L;

struct MathResult {
  long double value;
  bool warns;  // the library warns (the run goes on with value)
};

// The square root: a negative number, an infinity or a NaN warns (+inf stays +inf, the others
// give a NaN); either zero gives 0.
MathResult checked_sqrt(long double x);
// The exponential: a NaN warns and stays NaN; a magnitude of kExpLimit or more warns and gives
// +inf or 0.
MathResult checked_exp(long double x);

}  // namespace vordex::fmtio
