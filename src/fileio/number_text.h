// Numbers as the reports print them: fixed decimals within a named magnitude, scientific notation
// beyond it, and never a text cut to fit a buffer.
#pragma once

#include <string>

namespace vordex::fileio {

// From this magnitude on a number is printed in scientific notation: a fixed-point text of 1e307
// would be a 300-digit number that no reader takes in, and a table column would not hold it.
inline constexpr double kMaxFixedMagnitude = 1e9;

// x with `decimals` digits after the point ("%.*f") while |x| < kMaxFixedMagnitude, else with as
// many after the point of its leading digit ("%.*e", such as 1.050354e+307); "nan", "inf", "-inf"
// for the values that are not finite. The text is always whole, however long.
std::string fixed_text(double x, int decimals);

// The same, right-aligned in at least width characters (more when the number needs them).
std::string fixed_text(double x, int decimals, int width);

}  // namespace vordex::fileio
