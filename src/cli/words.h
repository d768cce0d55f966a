// Command-line errors of the vordex commands in the house wording, shared by all of them.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/version.h"

namespace vordex::cli {

// The version line both commands and the program print.
inline constexpr const char* kVersionLine = "vordex " VORDEX_VERSION;

// The known option nearest to `typed` (at most a third of its letters apart, and at most 3), or
// nothing: "--weigths" gives "--weights".
std::optional<std::string> nearest_option(std::string_view typed, const std::vector<std::string>& known);

// The long option names of the app, with their dashes.
std::vector<std::string> long_options(const CLI::App&);

// A CLI11 parse error as vordex says it: an unknown option names the nearest known one
// ("--weigths is not an option; did you mean --weights?"), anything else keeps CLI11's words.
std::string parse_error_text(const CLI::App&, const CLI::ParseError&);
// The same, the nearest option looked for among `known` (an app that registered only some options).
std::string parse_error_text(const CLI::App&, const CLI::ParseError&, const std::vector<std::string>& known);

}  // namespace vordex::cli
