// Replays the manifest fuzz target's seeds and saved findings: each must have a normal outcome.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "../../fuzz/manifest_entry.h"
#include "command.h"

namespace vordex::fuzz {
namespace {

// Feeds the regular files of two seed folders, except .md notes, byte for byte to the fuzz entry
// point, and fails on an exception that escapes it.
TEST(ManifestFuzz, SeedsAndSavedFindingsHaveNormalOutcomes) {
  std::size_t replayed = 0;
  for (const char* kind : {"corpus", "regressions"}) {
    const std::filesystem::path dir = std::filesystem::path(VORDEX_SOURCE_DIR) / "fuzz" / kind / "manifest";
    // An absent folder is passed over without failing, so the count checked at the end guards
    // against an empty replay.
    if (!std::filesystem::is_directory(dir)) continue;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      if (!e.is_regular_file() || e.path().extension() == ".md") continue;
      SCOPED_TRACE(e.path().string());
      const std::string bytes = test_support::read_file(e.path());
      EXPECT_NO_THROW(manifest_entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
      ++replayed;
    }
  }
  EXPECT_GE(replayed, 4u);
}

}  // namespace
}  // namespace vordex::fuzz
