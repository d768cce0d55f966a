// Replays every saved fuzz finding (fuzz/regressions/<target>/) and every seed of the fuzz corpus
// (fuzz/corpus/<target>/) through the fuzzers' own entry point: each must have a normal outcome.
// Also pins the harness rules that keep a fuzzed run inside its scratch directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../../fuzz/harness.h"

namespace vordex::fuzz {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> saved_inputs(const char* kind, Target t) {
  std::vector<fs::path> files;
  fs::path dir = fs::path(VORDEX_SOURCE_DIR) / "fuzz" / kind / target_name(t);
  if (!fs::is_directory(dir)) return files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file() && e.path().extension() != ".md") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

void replay(const char* kind, Target t) {
  for (const fs::path& p : saved_inputs(kind, t)) {
    SCOPED_TRACE(p.string());
    try {
      run_one(t, read_file(p.string()));
    } catch (const Finding& f) {
      ADD_FAILURE() << p.string() << ": " << f.what;
    }
  }
}

class FuzzReplay : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzReplay, SavedFindingsHaveNormalOutcomes) { replay("regressions", GetParam()); }

TEST_P(FuzzReplay, SeedCorpusHasNormalOutcomes) {
  EXPECT_FALSE(saved_inputs("corpus", GetParam()).empty()) << "every target has seeds";
  replay("corpus", GetParam());
}

INSTANTIATE_TEST_SUITE_P(AllTargets, FuzzReplay,
                         ::testing::Values(Target::Format, Target::Output, Target::Input, Target::Anchors,
                                           Target::Run),
                         [](const ::testing::TestParamInfo<Target>& info) {
                           return std::string(target_name(info.param));
                         });

// Answers that could be file names lose "/" and ".."; formats keep their slashes.
TEST(FuzzHarness, ConfinesFileNamesToTheScratchDirectory) {
  struct Case {
    const char* answers;
    const char* confined;
  } cases[] = {
      {"../listing\n", ".__listing\n"},
      {"/etc/passwd\n", "_etc_passwd\n"},
      {"  ../../x", "  .__.__x"},
      {"....\n", "._._\n"},
      {"(2F10.5/)\n", "(2F10.5/)\n"},
      {"  (8X,4F8.3/)\n", "  (8X,4F8.3/)\n"},
      {"a/../b\n", "a_.__b\n"},
      {"TITLE\n25\nD\n3\nsub/from.dat\n(3F10.5)\n", "TITLE\n25\nD\n3\nsub_from.dat\n(3F10.5)\n"},
  };
  for (const Case& c : cases) {
    std::string got = confine_answers(c.answers);
    EXPECT_EQ(got, c.confined) << c.answers;
  }
}

// The guards of the whole-run target: a file beside the scratch directory, a torn record.
TEST(FuzzHarness, FlagsAFileOutsideTheScratchDirectoryAndATornRecord) {
  Scratch scratch;
  write_file(scratch.dir() + "/../escaped", "x");
  EXPECT_THROW(scratch.check_and_clean("test"), Finding);
  EXPECT_NO_THROW(scratch.check_and_clean("test")) << "the stray file is removed once reported";

  write_file(scratch.path("whole"), " A\r\n\r\n");
  write_file(scratch.path("empty"), "");
  write_file(scratch.path("torn"), " A\r\n B");
  EXPECT_NO_THROW(check_whole_records(scratch.path("whole"), "test"));
  EXPECT_NO_THROW(check_whole_records(scratch.path("empty"), "test"));
  EXPECT_THROW(check_whole_records(scratch.path("torn"), "test"), Finding);
  EXPECT_NO_THROW(scratch.check_and_clean("test"));
}

// The console shows a file's records under carriage control.
TEST(FuzzHarness, MapsFileRecordsToWhatTheConsoleShows) {
  EXPECT_EQ(as_console(" A\r\n0B\r\n1C\r\n+D\r\n\r\nxE\r\n"), "\nA\n\nB\f\rC\rD\n\nE");
  EXPECT_EQ(as_console(""), "");
}

TEST(FuzzHarness, SplitsARunInputIntoAnswersAndFiles) {
  RunInput r = split_run_input("T\n5\n#FROM\n1.0\r\n#TO\n2.0\r\n#THETA\n0.5\r\n");
  EXPECT_EQ(r.answers, "T\n5\n");
  EXPECT_EQ(r.from, "1.0\r\n");
  EXPECT_EQ(r.to, "2.0\r\n");
  EXPECT_EQ(r.thetas, "0.5\r\n");
  RunInput only = split_run_input("T\n5\n");
  EXPECT_EQ(only.answers, "T\n5\n");
  EXPECT_FALSE(only.has_from || only.has_to || only.has_thetas);
  RunInput no_from = split_run_input("T\n#TO\nx");
  EXPECT_FALSE(no_from.has_from);
  EXPECT_EQ(no_from.to, "x");
}

// The walker check rests on two facts about a parsed format: its shape, and how many control
// edits one pass over it carries out.
TEST(FuzzHarness, ChecksTheShapeAndCountsControlEditsOfOnePass) {
  using K = fmtio::FormatNode::Kind;
  auto node = [](K kind, int match = -1, int repeat = 1) {
    fmtio::FormatNode n;
    n.kind = kind;
    n.match = match;
    n.repeat = repeat;
    if (kind == K::Data) n.edit.letter = 'I';
    return n;
  };
  // ('A',3(/,I5),2X)
  fmtio::ParsedFormat f;
  f.nodes = {node(K::GroupOpen, 7), node(K::Literal),       node(K::GroupOpen, 5, 3), node(K::Slash),
             node(K::Data),         node(K::GroupClose, 2), node(K::MoveRight),       node(K::GroupClose, 0)};
  f.reversion = 2;
  f.has_data = true;
  EXPECT_NO_THROW(check_structure(f, "test"));
  EXPECT_EQ(control_edits(f, 1, 7), 1u + 3u * 1u + 1u);

  fmtio::ParsedFormat crossed = f;
  crossed.nodes[5].match = 3;
  EXPECT_THROW(check_structure(crossed, "test"), Finding);
  fmtio::ParsedFormat no_data = f;
  no_data.has_data = false;
  EXPECT_THROW(check_structure(no_data, "test"), Finding);
  fmtio::ParsedFormat bad_reversion = f;
  bad_reversion.reversion = 3;
  EXPECT_THROW(check_structure(bad_reversion, "test"), Finding);
}

}  // namespace
}  // namespace vordex::fuzz
