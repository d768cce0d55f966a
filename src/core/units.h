// The unit numbers the run connects its files to, and the listing's file name.
#pragma once

#include <string_view>

namespace vordex {

inline constexpr int kListingUnit = 9;        // the listing
inline constexpr int kToItemUnit = 11;        // TO item parameter file
inline constexpr int kFromItemUnit = 12;      // FROM item parameter file
inline constexpr int kTransformedUnit = 13;   // transformed item parameter file
inline constexpr int kAbilityInUnit = 14;     // FROM ability file
inline constexpr int kAbilityOutUnit = 15;    // transformed ability file

inline constexpr std::string_view kListingName = "VORDEXNP.OUT";

}  // namespace vordex
