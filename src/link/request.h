// One linking as the user asks for it (command line or manifest row), and its loading into a Problem.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "link/engine.h"

namespace vordex::link {

struct UsageError : std::runtime_error {  // exit status 2
  using runtime_error::runtime_error;
};
struct DataError : std::runtime_error {  // exit status 1
  using runtime_error::runtime_error;
};

struct Request {
  std::string from, to;  // item file paths
  std::string model, anchors, to_anchors, method = "mm,ms,hb,sl";
  bool symmetric = false;
  int points = 41;
  std::string range = "-4:4";
  std::string weights = "uniform";
  std::string from_metric = "logistic", to_metric = "logistic", from_format, to_format, categories;
  std::string se;  // "", "jackknife", "bootstrap"
  int bootstrap = 1000;
  std::uint64_t seed = 1;
  std::string screen;  // "", "robust-z", "robust-z:2.5"
};

// Sets one option from its text, as typed after --NAME on the command line or in the manifest
// column NAME (no dashes, '-' or '_' alike); throws UsageError naming the option and the value.
void set_option(Request&, std::string_view name, std::string_view value);

// Reads both item files (relative paths against base_dir), picks and pairs the anchors, builds the
// grids; throws DataError naming the file, row and column, UsageError for bad option values.
Problem load(const Request&, const std::filesystem::path& base_dir);

}  // namespace vordex::link
