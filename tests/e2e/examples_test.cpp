// Every bundled example end to end: each directory under examples/ that holds an answers.txt
// is run in a fresh directory with copies of its input files, and everything the run shows and
// writes is compared byte for byte with its expected/ directory (made by
// tools/update-expected.sh): the listing (its date and time lines masked), the console
// transcript, the messages on standard error and every file the run creates. The examples
// generated from a known transformation must also give that transformation back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "e2e/e2e_util.h"

namespace vordex::e2e {
namespace {

const fs::path kExamples = fs::path(VORDEX_SOURCE_DIR) / "examples";

// The examples whose FROM anchors are their TO anchors carried back by a known A and K
// (tools/gen_examples.py): the fitted coefficients must come back to within 1e-3.
const std::map<std::string, std::pair<double, double>> kGenerated = {
    {"graded", {1.3, -0.4}},
    {"largest-3pl", {1.3, -0.4}},
    {"largest-graded", {1.3, -0.4}},
    {"largest-nominal", {1.3, -0.4}},
};

std::vector<std::string> example_names() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(kExamples, ec)) {
    if (entry.is_directory() && fs::exists(entry.path() / "answers.txt")) {
      names.push_back(entry.path().filename().string());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::set<std::string> file_names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.is_regular_file()) names.insert(entry.path().filename().string());
  }
  return names;
}

// The text with carriage returns shown, so that a line end that differs is visible.
std::string visible(const std::string& line) {
  std::string out;
  for (char c : line) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

// Empty when the two texts are equal; otherwise the first line in which they differ.
std::string first_difference(const std::string& expected, const std::string& actual) {
  if (expected == actual) return {};
  std::size_t pos = 0;
  int line = 1;
  while (true) {
    const std::size_t e_end = expected.find('\n', pos);
    const std::size_t a_end = actual.find('\n', pos);
    const std::string e = expected.substr(pos, e_end == std::string::npos ? std::string::npos : e_end + 1 - pos);
    const std::string a = actual.substr(pos, a_end == std::string::npos ? std::string::npos : a_end + 1 - pos);
    if (e != a || e_end == std::string::npos) {
      return "line " + std::to_string(line) + ": expected «" + visible(e) + "», got «" + visible(a) + "»";
    }
    pos = e_end + 1;
    ++line;
  }
}

std::string line_starting(const std::string& text, const std::string& prefix) {
  const std::size_t pos = text.rfind(prefix, 0) == 0 ? 0 : text.find("\n" + prefix);
  if (pos == std::string::npos) return {};
  const std::size_t begin = pos == 0 ? 0 : pos + 1;
  return text.substr(begin, text.find('\n', begin) - begin);
}

class Example : public testing::TestWithParam<std::string> {};

TEST_P(Example, ShowsAndWritesWhatItsExpectedFilesHold) {
  const std::string name = GetParam();
  const fs::path dir = kExamples / name;
  const fs::path expected = dir / "expected";
  ASSERT_TRUE(fs::is_directory(expected)) << expected << " is missing: make it with tools/update-expected.sh";

  std::vector<std::pair<std::string, fs::path>> inputs;
  const std::set<std::string> input_names = file_names(dir);
  for (const std::string& file : input_names) inputs.emplace_back(file, dir / file);
  const RunResult run = run_vordex(read_file(dir / "answers.txt"), inputs);
  EXPECT_EQ(run.status, 0) << run.err;

  EXPECT_EQ(first_difference(read_file(expected / "stdout.txt"), run.out), "") << "console transcript";
  EXPECT_EQ(first_difference(read_file(expected / "stderr.txt"), run.err), "") << "standard error";

  // The run creates exactly the files expected/ holds besides the two console captures.
  std::set<std::string> created;
  for (const std::string& file : file_names(run.dir)) {
    if (input_names.count(file) == 0) created.insert(file);
  }
  std::set<std::string> wanted = file_names(expected);
  wanted.erase("stdout.txt");
  wanted.erase("stderr.txt");
  EXPECT_EQ(created, wanted);

  for (const std::string& file : wanted) {
    if (created.count(file) == 0) continue;
    if (file == "VORDEXNP.OUT") {
      const std::string listing = run.file(file);
      EXPECT_EQ(first_difference(mask_clock(read_file(expected / file)), mask_clock(listing)), "") << file;
      // The masked lines still have their fixed layout: I2 fields blank-filled, a four-digit year.
      EXPECT_TRUE(std::regex_match(line_starting(listing, " DATE: "),
                                   std::regex(R"( DATE:  DAY= [ 1-3]\d MONTH= [ 1]\d YEAR= \d{4}\r)")))
          << line_starting(listing, " DATE: ");
      EXPECT_TRUE(std::regex_match(line_starting(listing, " START TIME= "),
                                   std::regex(R"( START TIME= [ 12]\d:[ 1-5]\d:[ 1-5]\d\r)")))
          << line_starting(listing, " START TIME= ");
      EXPECT_TRUE(std::regex_match(line_starting(listing, "       END TIME= "),
                                   std::regex(R"(       END TIME= [ 12]\d:[ 1-5]\d:[ 1-5]\d\r)")))
          << line_starting(listing, "       END TIME= ");
      EXPECT_TRUE(listing.ends_with("\r\n\r\n")) << "the listing ends with an empty line";
    } else {
      EXPECT_EQ(first_difference(read_file(expected / file), run.file(file)), "") << file;
    }
  }

  const auto generated = kGenerated.find(name);
  if (generated != kGenerated.end()) {
    const std::string line = line_starting(run.file("VORDEXNP.OUT"), " A= ");
    double A = NAN, K = NAN;
    ASSERT_EQ(std::sscanf(line.c_str(), " A= %lf K= %lf", &A, &K), 2) << "no coefficient line: «" << line << "»";
    EXPECT_NEAR(A, generated->second.first, 1e-3) << line;
    EXPECT_NEAR(K, generated->second.second, 1e-3) << line;
  }
}

std::string test_name(const testing::TestParamInfo<std::string>& info) {
  std::string s = info.param;
  std::replace_if(s.begin(), s.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return s;
}

INSTANTIATE_TEST_SUITE_P(Bundled, Example, testing::ValuesIn(example_names()), test_name);

// The recovery check above is made only for examples that exist: a renamed directory must not
// silently drop it.
TEST(Examples, EveryGeneratedExampleIsBundled) {
  const std::vector<std::string> names = example_names();
  for (const auto& [name, coef] : kGenerated) {
    EXPECT_TRUE(std::find(names.begin(), names.end(), name) != names.end()) << name;
  }
}

}  // namespace
}  // namespace vordex::e2e
