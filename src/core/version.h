// The version of vordex, the program and the R package alike: this line is its only place.
#pragma once

#define VORDEX_VERSION "2.2.0"

namespace vordex {

inline constexpr const char* kVersion = VORDEX_VERSION;

}  // namespace vordex
