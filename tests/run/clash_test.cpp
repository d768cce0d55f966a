// The file-clash check: the same file under another name, names of files not yet made.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "run/clash.h"
#include "support/scratch.h"

namespace vordex {
namespace {

namespace fs = std::filesystem;

// The tests pass relative names, so the scratch directory has to be the working directory before
// SetUp fills it; scratch_ is built with the fixture, ahead of SetUp. The link gives from.dat a
// second name.
class Clash : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory("sub");
    std::ofstream("from.dat") << "x\r\n";
    std::ofstream("other.dat") << "y\r\n";
    fs::create_symlink("from.dat", "link.dat");
  }
  test_support::InScratchDir scratch_{"vordex-clash"};
  // Refers into scratch_, so it must stay declared after it.
  const fs::path& dir_ = scratch_.path();
};

TEST_F(Clash, SameFileUnderAnyName) {
  EXPECT_TRUE(same_file("from.dat", "from.dat"));
  EXPECT_TRUE(same_file("./from.dat", "from.dat"));
  EXPECT_TRUE(same_file("sub/../from.dat", "from.dat"));
  EXPECT_TRUE(same_file((dir_ / "from.dat").string(), "from.dat"));
  EXPECT_TRUE(same_file("link.dat", "from.dat"));
  EXPECT_FALSE(same_file("other.dat", "from.dat"));
}

TEST_F(Clash, NamesOfFilesNotYetMade) {
  // Neither name exists yet, so equality has to come from the names themselves once dot parts are
  // resolved.
  EXPECT_TRUE(same_file("new.out", "./new.out"));
  EXPECT_TRUE(same_file("sub/./new.out", "sub/new.out"));
  EXPECT_FALSE(same_file("new.out", "sub/new.out"));
  // Empty names match nothing, not even each other.
  EXPECT_FALSE(same_file("", ""));
  EXPECT_FALSE(same_file("new.out", "from.dat"));
}

TEST_F(Clash, NamesTheFirstUseFound) {
  // Two entries match ./from.dat; the earlier one in the list gives the role.
  const char* role = clash_with("./from.dat", {{"VORDEXNP.OUT", "THE LISTING FILE"},
                                               {"from.dat", "THE FROM FILE"},
                                               {"from.dat", "THE TO FILE"}});
  ASSERT_NE(role, nullptr);
  EXPECT_STREQ(role, "THE FROM FILE");
  EXPECT_EQ(clash_with("out.dat", {{"from.dat", "THE FROM FILE"}}), nullptr);
}

}  // namespace
}  // namespace vordex
