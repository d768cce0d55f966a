// The one way a message names a place in a file: FILE:LINE, the form compilers and editors read.
#pragma once

#include <string>
#include <string_view>

namespace vordex::fileio {

// "plan.csv:3": line 3 of the file as messages name it (lines from 1). A message goes on after
// ": ", a cell as "FILE:LINE: column C (name): ...".
inline std::string at_line(std::string_view file, long long line) {
  return std::string(file) + ":" + std::to_string(line);
}

}  // namespace vordex::fileio
