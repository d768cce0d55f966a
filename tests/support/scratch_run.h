// Test support: a run context in memory working in a scratch directory of its own.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "core/context.h"
#include "core/units.h"
#include "support/scratch.h"

namespace vordex::test_support {

// A run context in memory, its console on string streams, working in a scratch directory of its
// own with the listing connected on its unit, as the driver leaves it after the dialog.
class ScratchRun : public ::testing::Test {
 protected:
  static constexpr int kListing = kListingUnit;
  static constexpr const char* kListingName = vordex::kListingName.data();

  void SetUp() override {
    dir_ = std::make_unique<InScratchDir>("vordex-run");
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
    dir_.reset();
  }

  // A new context in a new scratch directory, for the next case of a table.
  void restart() {
    TearDown();
    SetUp();
  }

  // The listing as written so far (closes its unit first).
  std::string listing() {
    ctx->rt.close(kListing);
    return read_file(kListingName);
  }

  static bool exists(const std::string& name) { return fs::exists(name); }
  static std::string slurp(const std::string& name) { return read_file(name); }
  static void put(const std::string& name, const std::string& bytes) { write_file(name, bytes); }

  std::istringstream in;
  std::ostringstream out, err;
  std::unique_ptr<RunContext> ctx;

 private:
  std::unique_ptr<InScratchDir> dir_;
};

}  // namespace vordex::test_support
