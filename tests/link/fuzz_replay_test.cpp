// Replays the link fuzz targets' seeds and saved findings (fuzz/corpus/link_*/,
// fuzz/regressions/link_*/) through the fuzzers' own entry points: each must have a normal outcome.
#include <gtest/gtest.h>

#include <string>

#include "../../fuzz/link_harness.h"
#include "support/fuzz_replay.h"

namespace vordex::fuzz {
namespace {

int replay(const char* kind, LinkTarget t) {
  return testing::replay_saved_inputs<Finding>(kind, link_target_name(t),
                                               [t](const std::string& path) { run_link_one(t, read_file(path)); });
}

TEST(LinkFuzzReplay, SeedsAndSavedFindingsHaveNormalOutcomes) {
  for (LinkTarget t : {LinkTarget::Items, LinkTarget::Cli}) {
    SCOPED_TRACE(link_target_name(t));
    EXPECT_GT(replay("corpus", t), 0) << "every target has seeds";
    replay("regressions", t);
  }
}

}  // namespace
}  // namespace vordex::fuzz
