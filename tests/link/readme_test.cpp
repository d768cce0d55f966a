// The README's link examples as a user types them: the files they name exist, and the table the
// README prints is what the program prints for its first example.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_util.h"

namespace vordex::testing {
namespace {

namespace fs = std::filesystem;
const fs::path kRoot = VORDEX_SOURCE_DIR;

std::vector<std::string> readme_lines() {
  std::ifstream in(kRoot / "README.md");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> words(const std::string& line) {
  std::istringstream s(line);
  std::vector<std::string> out;
  for (std::string w; s >> w;) out.push_back(w);
  return out;
}

TEST(Readme, EveryLinkExampleNamesFilesThatExist) {
  int examples = 0;
  for (const std::string& line : readme_lines()) {
    std::vector<std::string> w = words(line);
    if (w.size() < 4 || w[0] != "vordex" || w[1] != "link") continue;
    ++examples;
    for (std::size_t i = 2; i < 4; ++i) EXPECT_TRUE(fs::exists(kRoot / w[i])) << line;
  }
  EXPECT_GE(examples, 5);
}

TEST(Readme, TheLinkTableIsWhatTheProgramPrints) {
  const std::vector<std::string> lines = readme_lines();
  std::size_t at = 0;
  while (at < lines.size() && lines[at].rfind("    vordex link ", 0) != 0) ++at;
  ASSERT_LT(at, lines.size()) << "no vordex link example in the README";
  std::vector<std::string> args = words(lines[at]);
  args.erase(args.begin());  // "vordex"
  // Run in a scratch directory holding the two files at the paths the example names.
  const std::vector<std::pair<std::string, fs::path>> files = {{args[1], kRoot / args[1]}, {args[2], kRoot / args[2]}};
  // The table: the indented lines from the one beginning "method" to the first blank one.
  std::string table;
  std::size_t t = at + 1;
  while (t < lines.size() && lines[t].rfind("    method", 0) != 0) ++t;
  for (; t < lines.size() && !lines[t].empty(); ++t) table += lines[t].substr(4) + "\n";
  ASSERT_FALSE(table.empty());
  e2e::RunResult r = e2e::run_vordex("", files, 60, VORDEX_BINARY, args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\n\n" + table + "\n"), std::string::npos) << "README:\n" << table << "program:\n" << r.out;
}

}  // namespace
}  // namespace vordex::testing
