// Two spellings of one file are one file: the comparison behind refusing clashing outputs.
#include <unistd.h>

#include <gtest/gtest.h>

#include "fileio/paths.h"
#include "support/scratch.h"

namespace vordex::fileio {
namespace {

namespace fs = std::filesystem;
using test_support::ScratchDir;
using test_support::write_file;

TEST(Paths, NormalPathIsAbsoluteAndLexicallyNormal) {
  EXPECT_EQ(normal_path("./o.csv", "/w"), fs::path("/w/o.csv"));
  EXPECT_EQ(normal_path("d/../o.csv", "/w"), fs::path("/w/o.csv"));
  EXPECT_EQ(normal_path("/x/./y//z.csv", "/w"), fs::path("/x/y/z.csv"));
}

TEST(Paths, SamePathSeesEverySpellingOfOneFile) {
  ScratchDir dir;
  const fs::path base = dir.path();
  fs::create_directory(dir / "d");
  write_file(dir / "in.csv", "x");
  write_file(dir / "other.csv", "x");
  fs::create_symlink(dir / "in.csv", dir / "link.csv");
  fs::create_directory_symlink(dir / "d", dir / "dl");
  ASSERT_EQ(::link((dir / "in.csv").c_str(), (dir / "hard.csv").c_str()), 0);
  struct Case {
    std::string a, b;
    bool same;
  };
  const Case cases[] = {
      {"o.csv", "./o.csv", true},           // a new file, two spellings
      {"o.csv", "d/../o.csv", true},
      {"d/o.csv", "dl/o.csv", true},        // a new file under a linked folder
      {"in.csv", "link.csv", true},         // a symbolic link to an existing file
      {"in.csv", "hard.csv", true},         // a hard link
      {"in.csv", (dir / "in.csv").string(), true},
      {"in.csv", "other.csv", false},
      {"o.csv", "p.csv", false},
      {"o.csv", "d/o.csv", false},
  };
  for (const Case& c : cases) EXPECT_EQ(same_path(c.a, c.b, base), c.same) << c.a << " vs " << c.b;
}

}  // namespace
}  // namespace vordex::fileio
