// The one way a message names a place in a file: FILE:LINE, the form compilers and editors read.
#pragma once

#include <string>
#include <string_view>

namespace vordex::fileio {

// A file's name as a message shows it: as given, unless it holds a control character (a line break,
// a tab) or a quote, which would break the message's line or be taken for its end: then in single
// quotes with the control characters written \n, \r, \t or \xHH and a quote as \'.
inline std::string shown_name(std::string_view name) {
  bool plain = true;
  for (unsigned char c : name) plain = plain && c >= 0x20 && c != 0x7f && c != '\'' && c != '\\';
  if (plain) return std::string(name);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "'";
  for (unsigned char c : name) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c == '\'' || c == '\\') out += std::string("\\") + char(c);
    else if (c < 0x20 || c == 0x7f) out += std::string("\\x") + kHex[c >> 4] + kHex[c & 15];
    else out += char(c);
  }
  return out + "'";
}

// "plan.csv:3": line 3 of the file as messages name it (lines from 1). A message goes on after
// ": ", a cell as "FILE:LINE: column C (name): ...".
inline std::string at_line(std::string_view file, long long line) {
  return shown_name(file) + ":" + std::to_string(line);
}

}  // namespace vordex::fileio
