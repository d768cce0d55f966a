// Printing numbers whole.
#include "fileio/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace vordex::fileio {

std::string fixed_text(double x, int decimals) { return fixed_text(x, decimals, 0); }

std::string fixed_text(double x, int decimals, int width) {
  std::string s;
  if (std::isnan(x)) {
    s = "nan";
  } else if (std::isinf(x)) {
    s = x > 0 ? "inf" : "-inf";
  } else {
    // to_chars with a precision writes what printf's "%.*f" and "%.*e" write, without the
    // format string's parsing (a chain's table prints thousands of numbers). Below the magnitude
    // a number has at most 9 digits before the point; the buffer holds any precision asked.
    const std::chars_format form = std::fabs(x) < kMaxFixedMagnitude ? std::chars_format::fixed : std::chars_format::scientific;
    char buf[400];
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, x, form, decimals);
    if (r.ec == std::errc()) {
      s.assign(buf, r.ptr);
    } else {  // a precision beyond the buffer
      const char* printf_form = form == std::chars_format::fixed ? "%.*f" : "%.*e";
      s.assign(static_cast<std::size_t>(std::snprintf(nullptr, 0, printf_form, decimals, x)) + 1, '\0');
      std::snprintf(s.data(), s.size(), printf_form, decimals, x);
      s.pop_back();
    }
  }
  if (width > 0 && s.size() < static_cast<std::size_t>(width)) s.insert(0, static_cast<std::size_t>(width) - s.size(), ' ');
  return s;
}

}  // namespace vordex::fileio
