// Two spellings of one file are one file: the comparison behind refusing clashing outputs.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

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

TEST(Paths, TheResolverResolvesAsWeaklyCanonicalWithTheFilesSizeAndTime) {
  ScratchDir dir;
  fs::create_directory(dir / "d");
  write_file(dir / "d/in.csv", "12345");
  write_file(dir / "other.csv", "x");
  fs::create_symlink(dir / "other.csv", dir / "d/link.csv");
  fs::create_directory_symlink(dir / "d", dir / "dl");
  fs::last_write_time(dir / "d/in.csv", fs::file_time_type::clock::now() - std::chrono::hours(5));
  PathResolver resolver;
  // Twice each, so that a folder's resolution kept from the first is used by the second.
  for (int round = 0; round < 2; ++round)
    for (const std::string name : {"d/in.csv", "dl/in.csv", "dl/../other.csv", "d/link.csv", "dl/link.csv", "d/./in.csv",
                                   "d/new.csv", "dl/nodir/new.csv", "d/in.csv/x", "dl/.", "dl/..", "dl/"}) {
      SCOPED_TRACE(name);
      const fs::path p = dir / name;
      const ResolvedFile got = resolver.resolve(p);
      std::error_code ec;
      EXPECT_EQ(got.path, fs::weakly_canonical(p, ec));
      EXPECT_EQ(got.exists, fs::exists(p, ec));
      EXPECT_EQ(got.regular, fs::is_regular_file(p, ec));
      if (!got.exists || fs::is_directory(p, ec)) continue;
      EXPECT_EQ(got.size, fs::file_size(p));
      EXPECT_EQ(got.modified, std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::file_clock::to_sys(fs::last_write_time(p)).time_since_epoch())
                                  .count());
    }
  // A name relative to the current folder.
  const fs::path relative = fs::relative(dir / "d/in.csv", fs::current_path());
  EXPECT_EQ(resolver.resolve(relative).path, fs::weakly_canonical(dir / "d/in.csv"));
}

}  // namespace
}  // namespace vordex::fileio
