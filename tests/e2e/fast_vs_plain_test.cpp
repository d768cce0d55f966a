// The program against vordex_plain, whose criterion evaluates every exponential in long double
// through the literal per-point loops: on the largest run of each mode the two must leave the
// same listing (clock lines masked), the same console transcript and messages, and the same
// output files, byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "e2e/e2e_util.h"

namespace vordex::e2e {
namespace {

// Replaces the first occurrence of line (a whole line) by replacement; fails the test if the
// line is not there.
std::string replace_line(std::string text, const std::string& line, const std::string& replacement) {
  const std::size_t at = text.rfind(line + "\n", 0) == 0 ? 0 : text.find("\n" + line + "\n");
  EXPECT_NE(at, std::string::npos) << "no line " << line;
  if (at == std::string::npos) return text;
  const std::size_t start = at == 0 ? 0 : at + 1;
  text.replace(start, line.size(), replacement);
  return text;
}

struct Case {
  std::string name;
  std::string example;  // directory under examples/
  bool shifted;         // FROM anchors 1-99 against TO anchors 2-100: no exact fit
};

// The example's answers, or the variant in which FROM anchor j is matched with TO item j + 1,
// so that the minimizer has a real misfit to work on.
std::string answers_for(const Case& c, const fs::path& dir) {
  std::string text = read_file(dir / "answers.txt");
  if (!c.shifted) return text;
  text = replace_line(text, "1-100:", "1-99:");
  return replace_line(text, "1-100:", "2-100:");
}

// Every file of the example except its answers and expected results, for the run directory.
std::vector<std::pair<std::string, fs::path>> inputs(const fs::path& dir) {
  std::vector<std::pair<std::string, fs::path>> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (!entry.is_regular_file() || entry.path().filename() == "answers.txt") continue;
    files.emplace_back(entry.path().filename().string(), entry.path());
  }
  return files;
}

// The files a run left in its directory, by name, the listing with its clock lines masked.
std::vector<std::pair<std::string, std::string>> outputs(const RunResult& run) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : fs::directory_iterator(run.dir)) {
    const std::string name = entry.path().filename().string();
    files.emplace_back(name, name == "VORDEXNP.OUT" ? run.listing() : read_file(entry.path()));
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(FastVsPlain, LargestRunsAreByteForByteIdentical) {
  const Case cases[] = {
      {"3pl", "largest-3pl", false},
      {"graded", "largest-graded", false},
      {"nominal", "largest-nominal", false},
      {"3pl shifted", "largest-3pl", true},
      {"graded shifted", "largest-graded", true},
      {"nominal shifted", "largest-nominal", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = fs::path(VORDEX_SOURCE_DIR) / "examples" / c.example;
    const std::string answers = answers_for(c, dir);
    const RunResult fast = run_vordex(answers, inputs(dir));
    const RunResult plain = run_vordex(answers, inputs(dir), 600, VORDEX_PLAIN_BINARY);
    ASSERT_EQ(fast.status, 0) << fast.err;
    EXPECT_EQ(plain.status, fast.status);
    EXPECT_NE(fast.out.find("ITERATION =    1"), std::string::npos) << "the run did not reach the minimizer";
    EXPECT_NE(fast.listing().find(" FUNCTION VALUE = "), std::string::npos);
    EXPECT_EQ(plain.out, fast.out);
    EXPECT_EQ(plain.err, fast.err);
    const auto fast_files = outputs(fast);
    const auto plain_files = outputs(plain);
    ASSERT_EQ(fast_files.size(), plain_files.size());
    for (std::size_t i = 0; i < fast_files.size(); ++i) {
      EXPECT_EQ(plain_files[i].first, fast_files[i].first);
      EXPECT_TRUE(plain_files[i].second == fast_files[i].second) << "file " << fast_files[i].first << " differs";
    }
  }
}

}  // namespace
}  // namespace vordex::e2e
