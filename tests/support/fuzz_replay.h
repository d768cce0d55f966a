// Replays a fuzz target's saved inputs (fuzz/corpus/<target>/ or fuzz/regressions/<target>/) in the
// ordinary suite: every file through the target's own entry point, a finding a test failure.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace vordex::testing {

// Runs `run(path)` on every file of fuzz/KIND/TARGET in name order (notes, *.md, left out); a thrown
// Finding (anything with a `what` member) is reported with its file. Returns the number of files.
template <class Finding, class Run>
int replay_saved_inputs(const char* kind, const std::string& target, Run run) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(VORDEX_SOURCE_DIR) / "fuzz" / kind / target;
  if (!fs::is_directory(dir)) return 0;
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file() && e.path().extension() != ".md") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& p : files) {
    try {
      run(p.string());
    } catch (const Finding& f) {
      ADD_FAILURE() << p.string() << ": " << f.what;
    }
  }
  return int(files.size());
}

}  // namespace vordex::testing
