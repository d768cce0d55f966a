// Fuzz target: the calibration programs' item files (first byte: the program, or detection), their
// CSV written and read back, and a flexMIRT covariance file after a form feed.
#include "calibration_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return vordex::fuzz::abort_on_finding(
      [&] { vordex::fuzz::run_calibration_one(std::string_view(reinterpret_cast<const char*>(data), size)); });
}
