// SHA-256 of a byte string.
#pragma once

#include <string>
#include <string_view>

namespace vordex::fileio {

// The SHA-256 of the bytes, as 64 lower-case hexadecimal digits (what sha256sum prints).
std::string sha256_hex(std::string_view bytes);

}  // namespace vordex::fileio
