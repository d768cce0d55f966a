// Printing numbers whole.
#include "fileio/number_text.h"

#include <cmath>
#include <cstdio>

namespace vordex::fileio {

std::string fixed_text(double x, int decimals) { return fixed_text(x, decimals, 0); }

std::string fixed_text(double x, int decimals, int width) {
  std::string s;
  if (std::isnan(x)) {
    s = "nan";
  } else if (std::isinf(x)) {
    s = x > 0 ? "inf" : "-inf";
  } else {
    const char* form = std::fabs(x) < kMaxFixedMagnitude ? "%.*f" : "%.*e";
    const int n = std::snprintf(nullptr, 0, form, decimals, x);
    s.assign(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(s.data(), s.size(), form, decimals, x);
    s.pop_back();
  }
  if (width > 0 && s.size() < static_cast<std::size_t>(width)) s.insert(0, static_cast<std::size_t>(width) - s.size(), ' ');
  return s;
}

}  // namespace vordex::fileio
