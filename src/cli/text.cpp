// The small text rules of option values and table cells.
#include "cli/text.h"

#include <cctype>
#include <cmath>

namespace vordex::cli {

std::string trim(std::string_view s) {
  // The kept text is the half-open range [b, e). For all-blank text b runs up to e and the result
  // is empty. The casts matter because isspace is undefined for negative char values.
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string option_key(std::string_view name) {
  std::string out;
  for (char c : name) out += c == '-' ? '_' : char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string option_name(std::string_view name) {
  std::string out = "--";
  for (char c : name) out += c == '_' ? '-' : c;
  return out;
}

bool parse_real(std::string_view s, double& out) {
  // from_chars takes a leading '-' but no '+', so the plus is removed by hand. Without the test
  // below, "+-5" would then be read as -5.
  const bool plus = !s.empty() && s[0] == '+';
  if (plus) s.remove_prefix(1);
  if (s.empty() || s[0] == '+' || (plus && s[0] == '-')) return false;  // one sign at most
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // Stopping short of the end refuses "1.5x", and isfinite refuses "inf" and "nan", which
  // from_chars itself accepts. A false result may still have changed out: "1.5x" leaves 1.5 there.
  return ec == std::errc() && p == s.data() + s.size() && std::isfinite(out);
}

std::optional<bool> parse_bool(std::string_view value) {
  const std::string v = lower(trim(value));
  if (v == "" || v == "false" || v == "no" || v == "0" || v == "off") return false;
  if (v == "true" || v == "yes" || v == "1" || v == "on") return true;
  return std::nullopt;
}

std::vector<std::string> split_list(std::string_view s, char separator) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (true) {
    const std::size_t e = s.find(separator, pos);
    // The piece after the last separator is stored before the loop ends, so "a,,b," gives four
    // pieces: a, empty, b, empty.
    out.push_back(trim(s.substr(pos, e == std::string_view::npos ? std::string_view::npos : e - pos)));
    if (e == std::string_view::npos) break;
    pos = e + 1;
  }
  return out;
}

}  // namespace vordex::cli
