// Replays the seeds and saved findings of the mixed-file, equate and chain-plan fuzz targets
// (fuzz/corpus/<target>/, fuzz/regressions/<target>/) through the fuzzers' own entry points: each
// must have a normal outcome.
#include <gtest/gtest.h>

#include <string>

#include "../../fuzz/forms_harness.h"
#include "support/fuzz_replay.h"

namespace vordex::fuzz {
namespace {

int replay(const char* kind, FormsTarget t) {
  return testing::replay_saved_inputs<Finding>(kind, forms_target_name(t),
                                               [t](const std::string& path) { run_forms_one(t, read_file(path)); });
}

TEST(FormsFuzzReplay, SeedsAndSavedFindingsHaveNormalOutcomes) {
  for (FormsTarget t : {FormsTarget::MixedItems, FormsTarget::Equate, FormsTarget::ChainPlan}) {
    SCOPED_TRACE(forms_target_name(t));
    EXPECT_GT(replay("corpus", t), 0) << "every target has seeds";
    replay("regressions", t);
  }
}

}  // namespace
}  // namespace vordex::fuzz
