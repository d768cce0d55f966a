// What a failed run tells its user: the whole report on standard error for a bad field in an item
// file, a missing item file and a faulty FROM format; and an endless answer line on standard input
// ends the run at once.
#include <gtest/gtest.h>

#include <string>

#include "e2e/e2e_util.h"

namespace vordex::e2e {
namespace {

std::string kb04_answers(const std::string& from_format) {
  return answers({"KB04", "25", "D", "3", "from.dat", from_format, "36", "L", "to.dat", "(3F10.5)", "36", "L",
                  "out.dat", "N", "Y", "3,6:", "3,6:"});
}

TEST(FailureMessages, ReportNamesTheFileTheRecordTheFieldOrTheFormat) {
  struct Case {
    const char* what;
    const char* from;  // test data copied as from.dat ("" for none)
    const char* from_format;
    int number;
    const char* text;  // the report's text line
  };
  const Case cases[] = {
      {"bad field", "failure/formx-bad30.dat", "(3F10.5)", 2514,
       "invalid character in a numeric field: record 30 of 'from.dat', field \"   2.24O10\" read with F10.5"},
      {"missing file", "", "(3F10.5)", 3012, "The file 'from.dat' does not exist."},
      {"FROM format", "failure/formx.dat", "(3F10.5", 2529,
       "In the format typed for the \"FROM\" item file, \"(3F10.5\": the format ends before its closing right "
       "parenthesis (or inside a quoted text)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::pair<std::string, fs::path>> files = {{"to.dat", data_path("failure/formx.dat")}};
    if (*c.from != 0) files.emplace_back("from.dat", data_path(c.from));
    const RunResult run = run_vordex(kb04_answers(c.from_format), files);
    EXPECT_EQ(run.status, 255);
    // The first line names the program's statement; the second is the user's.
    ASSERT_TRUE(run.err.starts_with("\nError at line ")) << run.err;
    const std::string lines = "  Error number " + std::to_string(c.number) + "\n      " + c.text + "\n";
    EXPECT_NE(run.err.find(lines), std::string::npos) << run.err;
  }
}

// A run that went on reading the endless line would be killed by the time limit (status -1).
TEST(FailureMessages, EndlessAnswerLineEndsTheRunAtOnce) {
  const RunResult run = run_vordex_reading("/dev/zero", {}, 10);
  EXPECT_EQ(run.status, 255);
  EXPECT_NE(run.err.find("  Error number 3024\n      A record on the console is longer than 1024 characters.\n"),
            std::string::npos)
      << run.err.substr(0, 300);
}

}  // namespace
}  // namespace vordex::e2e
