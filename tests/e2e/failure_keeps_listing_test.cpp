// A run that fails midway keeps every listing record written before the failure: a 3PL run whose
// item file has a bad field in a later record ends with the error report and exit status 255,
// and its listing holds, byte for byte, the header, the echo of the run's answers and the anchor
// lines written up to that point, and nothing after them.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_util.h"

namespace vordex::e2e {
namespace {

// Pads a text with blanks to a field's length, as A editing writes a fixed-length field.
std::string pad(const std::string& text, std::size_t n) { return text + std::string(n - text.size(), ' '); }

const std::string kAnchors = "3,6,9,12,15,18,21,24,27,30,33,36:";

std::string three_pl_answers() {
  return answers({"KB04 FORM X ONTO FORM Y, 3PL", "25", "D", "3", "from.dat", "(3F10.5)", "36", "L", "to.dat",
                  "(3F10.5)", "36", "L", "from-on-to.dat", "N", "Y", kAnchors, kAnchors});
}

// The listing up to the FROM anchor line: header, echo and the FROM anchor list.
std::vector<std::string> listing_through_from_anchors() {
  return {
      " ***** VORDEX VERSION 2.1 *****",
      " DATE: <masked>",
      " START TIME= <masked>",
      pad("KB04 FORM X ONTO FORM Y, 3PL", 64),
      " NUMBER OF ABILITY SCALE POINTS=   25",
      " DICHOTOMOUS RESPONSE MODEL",
      " ICC MODEL HAS    3 PARAMETERS",
      "",
      " FROM METRIC ITEM PARAMETER FILE NAME IS ",
      pad("from.dat", 64),
      " FILE FORMAT IS " + pad("(3F10.5)", 64),
      " NUMBER OF ITEMS IN \"FROM\" TEST IS   36",
      " FROM TEST IS IN LOGISTIC OGIVE METRIC",
      "",
      " TO METRIC ITEM PARAMETER FILE NAME IS ",
      pad("to.dat", 64),
      " FILE FORMAT IS " + pad("(3F10.5)", 64),
      " NUMBER OF ITEMS IN \"TO\" TEST IS   36",
      " TO TEST IS IN LOGISTIC OGIVE METRIC",
      "",
      " TRANSFORMED ITEM PARAMETER FILE NAME IS ",
      pad("from-on-to.dat", 64),
      "",
      " TRANSFORMED PARAMETERS WILL BE IN",
      "   LOGISTIC OGIVE METRIC",
      "",
      "  ANCHOR ITEM IDs FOR \"FROM\" INSTRUMENT ARE ",
      "  " + pad(kAnchors, 72),
  };
}

std::string as_file(const std::vector<std::string>& records) {
  std::string s;
  for (const std::string& r : records) s += r + "\r\n";
  return s;
}

TEST(FailureKeepsListing, BadFieldInALaterRecordEndsTheRunAndKeepsEveryEarlierRecord) {
  struct Case {
    const char* what;
    const char* from;
    const char* to;
    bool to_anchors_listed;
  } cases[] = {
      {"bad field in record 30 of the FROM file", "failure/formx-bad30.dat", "failure/formx.dat", false},
      {"bad field in record 30 of the TO file", "failure/formx.dat", "failure/formy-bad30.dat", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto run = run_vordex(three_pl_answers(), {{"from.dat", data_path(c.from)}, {"to.dat", data_path(c.to)}});

    EXPECT_EQ(run.status, 255);
    EXPECT_NE(run.err.find("Error at line "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("  Error number 2514"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Execution terminated"), std::string::npos) << run.err;

    std::vector<std::string> expected = listing_through_from_anchors();
    if (c.to_anchors_listed) {
      expected.push_back("  ANCHOR ITEM IDs FOR \"TO\" INSTRUMENT ARE ");
      expected.push_back("  " + pad(kAnchors, 72));
    }
    EXPECT_EQ(run.listing(), as_file(expected));
    // The failure came before anything was transformed.
    EXPECT_FALSE(run.exists("from-on-to.dat"));
  }
}

// Answers piped in, and the FROM file missing: a graded run fails right after the last category
// answer, whose prompt left the console line open. The run ends that line before it ends.
TEST(FailureKeepsListing, MissingFromFileEndsTheConsoleLine) {
  const fs::path example = fs::path(VORDEX_SOURCE_DIR) / "examples" / "graded";
  std::istringstream all(read_file(example / "answers.txt"));
  std::string text, line;
  for (int n = 0; n < 39 && std::getline(all, line); ++n) text += line + "\n";  // through the FROM categories
  auto run = run_vordex(text, {{"to.dat", example / "to.dat"}});
  EXPECT_EQ(run.status, 255);
  EXPECT_NE(run.err.find("  Error number 3012"), std::string::npos) << run.err;
  EXPECT_TRUE(run.out.ends_with("ITEM I =  20\n")) << run.out;
}

}  // namespace
}  // namespace vordex::e2e
