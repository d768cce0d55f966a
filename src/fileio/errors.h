// The one error the file layer raises: a file that cannot be read or written as asked.
#pragma once

#include <stdexcept>
#include <string>

namespace vordex::fileio {

// What went wrong, in words a user reads after the file's name ("cannot be opened (No such file
// or directory)"); the caller puts the name, or the option that named the file, in front.
struct IoError : std::runtime_error {
  using runtime_error::runtime_error;
};

}  // namespace vordex::fileio
