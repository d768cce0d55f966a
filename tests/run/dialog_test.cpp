// The run dialog on an in-memory console: the grid, the restarts, the folds,
// the settings each answer fills, and the refused file names.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "run/dialog.h"
#include "support/scratch.h"

namespace vordex {
namespace {

// A context whose console reads the given answers, in a scratch directory with the listing
// connected as the driver leaves it.
class Dialog : public ::testing::Test {
 protected:
  // Drops the context while the streams it was built on and the scratch directory still exist.
  // After a run that ended early, this is also the first point at which the context lets go of the
  // listing, since run() closes it only on success.
  void TearDown() override { ctx_.reset(); }

  // Runs VDXSET on the answers (one per line). Returns false when the run ended instead.
  bool run(const std::vector<std::string>& answers) {
    // Each call replaces the input and builds a new context, so settings never carry over from one
    // call to the next. The output stream is not emptied: a test that calls run() twice and then
    // counts prompts would count those of both runs.
    std::string text;
    for (const std::string& a : answers) text += a + "\n";
    in_.str(text);
    ctx_ = std::make_unique<RunContext>(in_, out_, err_);
    ctx_->rt.open(9, "VORDEXNP.OUT");
    Coef COEF{0.0f, 0.0f};
    try {
      VDXSET(*ctx_, COEF);
    } catch (const fmtio::IoFailure& f) {
      // Keeps the error number for the test to compare; ctx_ stays in place, so S() and T() can
      // still be read.
      failure_ = f.number;
      return false;
    }
    // Closed here so that listing() reads the finished file from disk.
    ctx_->rt.close(9);
    return true;
  }

  std::string listing() const { return test_support::read_file("VORDEXNP.OUT"); }
  // The search resumes one character past each hit, so overlapping matches count separately.
  static int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
  }

  // Needs an earlier run(): before it ctx_ is null.
  RunSettings& S() { return ctx_->S; }
  ItemTables& T() { return ctx_->T; }

  test_support::InScratchDir dir_{"vordex-dialog"};
  std::istringstream in_;
  std::ostringstream out_, err_;
  std::unique_ptr<RunContext> ctx_;
  int failure_ = 0;
};

// A dichotomous pass with the given point count and answers to the ability question.
std::vector<std::string> pass(const std::string& npts, std::vector<std::string> thetas = {"N"},
                              const std::string& ok = "Y") {
  // The answers follow the dialog's question order: title, point count, mode, parameter count,
  // then file, format, item count and metric for FROM and again for TO, and the output name. The
  // ability answers come next and the confirmation last, so a longer list in thetas shifts nothing
  // before it.
  std::vector<std::string> a = {"TITLE", npts, "D", "2", "from.dat", "(2F10.5)", "3", "L",
                                "to.dat", "(2F10.5)", "3", "L", "out.dat"};
  a.insert(a.end(), thetas.begin(), thetas.end());
  a.push_back(ok);
  return a;
}

// Chains passes in the order the dialog will read them. The left operand must already be a vector,
// as a bare brace list cannot start a sum.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The points are compared exactly because they come from repeated addition. With 7 points the step
// is 8/6, stored as 1.33333337, and the fourth point ends at 2.38418579E-7; computing -4 + 3 *
// step in floats would give 0 and fail. Steps of 8 and 2 are exact, so the other two grids have
// round values.
TEST_F(Dialog, GridAccumulatesInSinglePrecision) {
  struct Case {
    const char* npts;
    std::vector<float> points;
  };
  const Case cases[] = {
      {"7", {-4.0f, -2.66666651f, -1.33333313f, 2.38418579E-7f, 1.33333361f, 2.66666698f, 4.00000048f}},
      {"2", {-4.0f, 4.0f}},
      {"5", {-4.0f, -2.0f, 0.0f, 2.0f, 4.0f}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(run(pass(c.npts))) << failure_;
    ASSERT_EQ(S().NPTS, int32_t(c.points.size()));
    for (std::size_t p = 0; p < c.points.size(); ++p) {
      EXPECT_EQ(T().THPT(int(p) + 1), c.points[p]) << c.npts << " point " << p + 1;
    }
  }
  ASSERT_TRUE(run(pass("99")));
  // The rounding of 98 additions is allowed for by the tolerance; the entry after the last point
  // must remain zero.
  EXPECT_NEAR(T().THPT(99), 4.0f, 1e-4);
  EXPECT_EQ(T().THPT(100), 0.0f);
}

TEST_F(Dialog, PointCountsOutsideTwoToNinetyNineStartOverSilently) {
  // Each refused count is followed by the title question of the next pass.
  ASSERT_TRUE(run(std::vector<std::string>{"T", "100", "T", "1", "T", "0", "T", "-3"} + pass("4")));
  EXPECT_EQ(S().NPTS, 4);
  // Four refused counts plus the good pass make five titles, while only the good pass gets as far
  // as the response mode.
  EXPECT_EQ(count(out_.str(), "TYPE A TITLE FOR THE COMPUTER RUN"), 5);
  EXPECT_EQ(count(out_.str(), "RESPONSE MODE"), 1);
  EXPECT_EQ(count(out_.str(), "TOO LARGE"), 0);
}

TEST_F(Dialog, TooManyItemsStartOverWithAMessage) {
  // The first list is refused at the FROM count. The second has 100 accepted there, which fixes
  // the limit, and is refused at the TO count. No metric answer follows 101, so the check must
  // come before that question.
  std::vector<std::string> from101 = {"T", "5", "D", "2", "from.dat", "(2F10.5)", "101"};
  std::vector<std::string> to101 = {"T", "5", "D", "2", "from.dat", "(2F10.5)", "100", "L",
                                    "to.dat", "(2F10.5)", "101"};
  ASSERT_TRUE(run(from101 + to101 + pass("5")));
  EXPECT_EQ(count(out_.str(), "\nN ITEMS  101 TOO LARGE"), 2);
  EXPECT_EQ(count(out_.str(), "TYPE A TITLE FOR THE COMPUTER RUN"), 3);
  EXPECT_EQ(S().NITFR, 3);
}

TEST_F(Dialog, MetricIsAskedAgainUntilLOrN) {
  // FROM metric gets x, an empty line and n, hence three prompts; lower-case letters are stored as
  // capitals.
  ASSERT_TRUE(run({"T", "5", "d", "3", "from.dat", "(3F10.5)", "36", "x", "", "n",
                   "to.dat", "(3F10.5)", "36", "l", "out.dat", "N", "y"}));
  EXPECT_EQ(S().MODE, 'D');
  EXPECT_EQ(S().NPARM, 3);
  EXPECT_EQ(S().NCAT, 2);
  EXPECT_EQ(S().FRMET, 'N');
  EXPECT_EQ(S().TOMET, 'L');
  EXPECT_EQ(count(out_.str(), "IS FROM METRIC LOGISTIC OR NORMAL? L/N"), 3);
  EXPECT_EQ(count(out_.str(), "IS TO METRIC LOGISTIC OR NORMAL? L/N"), 1);
}

TEST_F(Dialog, NominalAsksFormsAndNeitherMetric) {
  // A form letter follows each file name, and the item count leads straight to the next question.
  // Both metrics must still end up as L although nobody answers for them.
  ASSERT_TRUE(run({"T", "25", "n", "from.dat", "g", "(2F10.5)", "30", "to.dat", "m", "(12F10.5)", "30",
                   "out.dat", "N", "Y"}));
  EXPECT_EQ(S().MODE, 'N');
  EXPECT_EQ(S().model, Model::Nominal);
  EXPECT_EQ(S().FRFORM, 'G');
  EXPECT_EQ(S().TOFORM, 'M');
  EXPECT_EQ(S().FRMET, 'L');
  EXPECT_EQ(S().TOMET, 'L');
  EXPECT_EQ(S().NPARM, 0);  // not asked
  EXPECT_EQ(S().NCAT, 0);
  EXPECT_EQ(count(out_.str(), "METRIC LOGISTIC"), 0);
  EXPECT_EQ(count(out_.str(), "ICC MODEL"), 0);
  const std::string l = listing();
  EXPECT_NE(l.find("\r\nFROM FILE IS IN LUMDAR FORM\r\n"), std::string::npos);
  EXPECT_NE(l.find("\r\n TO FILE IS IN MULTILOG FORM\r\n"), std::string::npos);
  EXPECT_NE(l.find("\r\n FROM TEST IS IN LOGISTIC OGIVE METRIC\r\n"), std::string::npos);
}

TEST_F(Dialog, OtherModeLettersAreKeptAndReadAsDichotomous) {
  // The empty mode answer is stored as a blank, yet the parameter count is still asked, as for D.
  ASSERT_TRUE(run({"T", "5", "", "1", "from.dat", "(F10.5)", "3", "L", "to.dat", "(F10.5)", "3", "L",
                   "out.dat", "N", "Y"}));
  EXPECT_EQ(S().MODE, ' ');
  EXPECT_EQ(S().model, Model::Dichotomous);
  EXPECT_EQ(S().NPARM, 1);
  EXPECT_EQ(S().FRFORM, '\0');  // never asked
  EXPECT_NE(listing().find("\r\n DICHOTOMOUS RESPONSE MODEL\r\n ICC MODEL HAS    1 PARAMETERS\r\n\r\n"),
            std::string::npos);
}

TEST_F(Dialog, ConfirmationNoStartsOverAndDropsTheAbilityRequest) {
  const std::vector<std::string> thetas = {"Y", "th.dat", "(F10.4)", "50", "th-out.dat"};
  // The second pass confirms with an empty line, which starts over just like N, so only the third
  // pass, with 9 points, takes effect. THETAS must fall back to 0 after the first pass had
  // requested abilities.
  ASSERT_TRUE(run(pass("5", thetas, "N") + pass("7", {"n"}, "") + pass("9", {"N"}, "Y")));
  EXPECT_EQ(S().THETAS, 0);
  EXPECT_EQ(S().NPTS, 9);
  // The earlier pass's answers stay in their fields, but nothing of it is echoed.
  EXPECT_EQ(S().NEXAM, 50);
  EXPECT_EQ(S().THFILE.trimmed(), "th.dat");
  EXPECT_EQ(S().IOUT, 9);
  const std::string l = listing();
  EXPECT_EQ(l.find("THETA"), std::string::npos);
  // One title in the listing after three passes shows that refused passes leave no echo there.
  EXPECT_EQ(count(l, "TITLE"), 1);
  EXPECT_NE(l.find(" NUMBER OF ABILITY SCALE POINTS=    9\r\n"), std::string::npos);
}

TEST_F(Dialog, AbilityRequestIsEchoed) {
  ASSERT_TRUE(run(pass("5", {"y", "th.dat", "(F10.4)", "50", "th-out.dat"})));
  // A request is stored as -1, against 0 when there is none.
  EXPECT_EQ(S().THETAS, -1);
  EXPECT_EQ(S().THFMT.trimmed(), "(F10.4)");
  EXPECT_EQ(S().THOFILE.trimmed(), "th-out.dat");
  const std::string l = listing();
  EXPECT_NE(l.find("\r\n\r\n NAME OF \"FROM\" THETA FILE IS \r\nth.dat"), std::string::npos);
  EXPECT_NE(l.find("\r\n NUMBER OF EXAMINEES IN \"FROM\" THETA FILE IS   50\r\n"), std::string::npos);
  EXPECT_NE(l.find("\r\n\r\n NAME OF FILE FOR TRANSFORMED THETAS IS \r\nth-out.dat"), std::string::npos);
}

TEST_F(Dialog, EndOfAnswersEndsTheRunWithEndOfFile) {
  // Input runs out where the parameter count is due.
  EXPECT_FALSE(run({"T", "5", "D"}));
  EXPECT_EQ(failure_, fmtio::err::kEndOfFile);
}

TEST_F(Dialog, LetterInANumberEndsTheRun) {
  // The title takes T, so x5 is read as the point count.
  EXPECT_FALSE(run({"T", "x5"}));
  EXPECT_EQ(failure_, fmtio::err::kInvalidChar);
}

// Answers that would overwrite a file the run uses are refused at their own question.
TEST_F(Dialog, OutputFilesMayNotOverwriteFilesInUse) {
  // Only from.dat is made on disk; to.dat and the rest are just names given earlier in the dialog.
  // Both kinds must be refused.
  std::ofstream("from.dat") << "   1.00000   0.00000\r\n";
  std::vector<std::string> a = {"T", "5", "D", "2", "from.dat", "(2F10.5)", "3", "L", "to.dat", "(2F10.5)",
                                "3", "L",
                                "./from.dat", "to.dat", "VORDEXNP.OUT", "out.dat",  // transformed items
                                "Y",
                                "out.dat", "th.dat",                                 // ability file
                                "(F10.4)", "50",
                                "VORDEXNP.OUT", "from.dat", "to.dat", "th.dat",
                                "out.dat", "th-out.dat",                             // transformed abilities
                                "Y"};
  ASSERT_TRUE(run(a)) << failure_;
  EXPECT_EQ(S().TRFILE.trimmed(), "out.dat");
  EXPECT_EQ(S().THFILE.trimmed(), "th.dat");
  EXPECT_EQ(S().THOFILE.trimmed(), "th-out.dat");
  const std::string o = out_.str();
  // Messages repeat the name as typed, so ./from.dat and from.dat are counted apart. to.dat, the
  // listing and out.dat are each refused at two different questions.
  EXPECT_EQ(count(o, "\nFILE ./from.dat IS ALREADY USED AS THE \"FROM\" ITEM PARAMETER FILE"), 1);
  EXPECT_EQ(count(o, "\nFILE to.dat IS ALREADY USED AS THE \"TO\" ITEM PARAMETER FILE"), 2);
  EXPECT_EQ(count(o, "\nFILE VORDEXNP.OUT IS ALREADY USED AS THE LISTING FILE"), 2);
  EXPECT_EQ(count(o, "\nFILE out.dat IS ALREADY USED AS THE TRANSFORMED ITEM PARAMETER FILE"), 2);
  EXPECT_EQ(count(o, "\nFILE from.dat IS ALREADY USED AS THE \"FROM\" ITEM PARAMETER FILE"), 1);
  EXPECT_EQ(count(o, "\nFILE th.dat IS ALREADY USED AS THE \"FROM\" THETA FILE"), 1);
  // Only the refused question is asked again.
  EXPECT_EQ(count(o, "TRANSFORMED ITEM PARAMETERS  "), 4);
  // One refusal plus the accepted th.dat gives 2 prompts; five refusals plus th-out.dat give 6.
  EXPECT_EQ(count(o, "ENTER NAME OF \"FROM\" THETA FILE"), 2);
  EXPECT_EQ(count(o, "ENTER NAME OF FILE FOR TRANSFORMED THETAS"), 6);
  EXPECT_EQ(count(o, "TYPE A TITLE"), 1);
}

}  // namespace
}  // namespace vordex
