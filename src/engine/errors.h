// The two kinds of error a linking reports to its user, with the exit status each stands for.
#pragma once

#include <stdexcept>

namespace vordex::link {

struct UsageError : std::runtime_error {  // exit status 2: the command line or an option value
  using runtime_error::runtime_error;
};
struct DataError : std::runtime_error {  // exit status 1: the data, or a file that cannot be read or written
  using runtime_error::runtime_error;
};

}  // namespace vordex::link
