// The small text rules of option values and table cells, written once for every command.
#pragma once

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vordex::cli {

// Blanks (spaces, tabs, line ends) dropped at both ends.
std::string trim(std::string_view);
// ASCII lower case.
std::string lower(std::string_view);

// An option's name as compared and as a manifest or plan column: lower case, '_' for '-'
// ("From-Metric" gives from_metric).
std::string option_key(std::string_view name);
// An option as the user types it: "--" and '-' for '_' (to_anchors gives --to-anchors).
std::string option_name(std::string_view name);

// A whole decimal number filling the text (no sign for an unsigned type, no blanks).
template <typename T>
bool parse_integer(std::string_view s, T& out) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return !s.empty() && ec == std::errc() && p == s.data() + s.size();
}
template <typename T>
std::optional<T> whole_number(std::string_view s) {
  T v{};
  if (!parse_integer(s, v)) return std::nullopt;
  return v;
}

// A finite real number filling the text (no blanks); a leading '+' is allowed once.
bool parse_real(std::string_view s, double& out);

// true, yes, 1, on / false, no, 0, off, blank (any case, blanks ignored); nothing for other text.
std::optional<bool> parse_bool(std::string_view);

// The pieces of a comma-separated list, each trimmed; one empty piece for empty text.
std::vector<std::string> split_list(std::string_view, char separator = ',');

}  // namespace vordex::cli
