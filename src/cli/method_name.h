// The one reader of a linking method's name, with its symmetric variant, for every command line,
// manifest cell and plan cell, and the lists of names the help texts and messages show.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/method.h"

namespace vordex::cli {

// A method and whether its symmetric variant is meant.
struct MethodName {
  link::Method method{};
  bool symmetric = false;
  bool operator==(const MethodName&) const = default;
};

// "hb", "HB", " hb ", "hb-symmetric", "HB-Symmetric" and "hb-sym" alike: the token of a method row
// in any case, blanks around it ignored, "-symmetric" or "-sym" after a method with a symmetric
// variant. Nothing for any other text.
std::optional<MethodName> parse_method_name(std::string_view);

// The name as the outputs write it: "hb" or "hb-symmetric".
std::string method_name_text(MethodName);

// Every name parse_method_name takes, as a message lists them: "mm, ms, hb, sl, hb-symmetric or
// sl-symmetric".
std::string method_names_listed();
// The symmetric variants' names, joined by `separator`: "hb-symmetric, sl-symmetric".
std::string symmetric_names(std::string_view separator);
// The tokens from the highest --out rank down: "sl, hb, ms, mm".
std::string tokens_by_out_rank();

}  // namespace vordex::cli
