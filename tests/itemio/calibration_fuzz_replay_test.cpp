// Replays the calibration readers' fuzz seeds and saved findings (fuzz/corpus/calibration/,
// fuzz/regressions/calibration/) through the fuzzer's own entry point: each must have a normal outcome.
#include <gtest/gtest.h>

#include <string>

#include "../../fuzz/calibration_harness.h"
#include "support/fuzz_replay.h"

namespace vordex::fuzz {
namespace {

TEST(CalibrationFuzzReplay, SeedsAndSavedFindingsHaveNormalOutcomes) {
  auto replay = [](const char* kind) {
    return testing::replay_saved_inputs<Finding>(kind, "calibration",
                                                 [](const std::string& path) { run_calibration_one(read_file(path)); });
  };
  EXPECT_GT(replay("corpus"), 0) << "the target has seeds";
  replay("regressions");
}

}  // namespace
}  // namespace vordex::fuzz
