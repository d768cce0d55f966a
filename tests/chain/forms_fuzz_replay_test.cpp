// Replays the seeds and saved findings of the mixed-file, equate and chain-plan fuzz targets
// (fuzz/corpus/<target>/, fuzz/regressions/<target>/) through the fuzzers' own entry points: each
// must have a normal outcome.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "../../fuzz/forms_harness.h"

namespace vordex::fuzz {
namespace {

namespace fs = std::filesystem;

int replay(const char* kind, FormsTarget t) {
  fs::path dir = fs::path(VORDEX_SOURCE_DIR) / "fuzz" / kind / forms_target_name(t);
  if (!fs::is_directory(dir)) return 0;
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file() && e.path().extension() != ".md") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& p : files) {
    try {
      run_forms_one(t, read_file(p.string()));
    } catch (const Finding& f) {
      ADD_FAILURE() << p.string() << ": " << f.what;
    }
  }
  return int(files.size());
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
