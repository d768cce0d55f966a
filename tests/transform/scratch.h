// Test fixture: a run context in memory, working in a fresh scratch directory of its own.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "core/context.h"

namespace vordex::testing_support {

class ScratchRun : public ::testing::Test {
 protected:
  static constexpr int kListing = 9;
  static constexpr const char* kListingName = "VORDEXNP.OUT";

  void SetUp() override {
    home_ = std::filesystem::current_path();
    std::string tmpl = (std::filesystem::temp_directory_path() / "vordex-transform-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    std::filesystem::current_path(dir_);
    in.str("");
    in.clear();
    out.str("");
    err.str("");
    ctx = std::make_unique<RunContext>(in, out, err);
    ctx->S.IOUT = kListing;
    ctx->rt.open(kListing, kListingName);
  }

  void TearDown() override {
    ctx.reset();
    std::filesystem::current_path(home_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // A new context in a new scratch directory, for the next case of a table.
  void restart() {
    TearDown();
    SetUp();
  }

  // The listing as written so far (closes unit 9 first).
  std::string listing() {
    ctx->rt.close(kListing);
    return slurp(kListingName);
  }

  static bool exists(const std::string& name) { return std::filesystem::exists(name); }

  static std::string slurp(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }

  static void put(const std::string& name, const std::string& bytes) {
    std::ofstream f(name, std::ios::binary);
    f << bytes;
  }

  std::istringstream in;
  std::ostringstream out, err;
  std::unique_ptr<RunContext> ctx;

 private:
  std::filesystem::path home_;
  std::filesystem::path dir_;
};

}  // namespace vordex::testing_support
