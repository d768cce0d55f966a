// TRANSTH: the transformed ability file and the statistics block of the listing.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fmtio/errors.h"
#include "support/scratch_run.h"
#include "transform/transform.h"

namespace vordex {
namespace {

using test_support::ScratchRun;

class TransthTest : public ScratchRun {
 protected:
  void SetUp() override {
    ScratchRun::SetUp();
    ctx->S.THFILE.assign("theta.dat");
    ctx->S.THOFILE.assign("theta.out");
    ctx->S.THFMT.assign("(F10.3)");
  }
  std::string written() { return slurp("theta.out"); }
};

std::string block(const char* mean, const char* var, const char* sd) {
  return std::string("\r\n\r\n SUMMARY STATISTICS OF TRANSFORMED ABILITIES \r\n") +
         "              MEAN = " + mean + "\r\n           VARIANCE= " + var + "\r\n STANDARD DEVIATION= " + sd +
         "\r\n";
}

TEST_F(TransthTest, TransformsEachValueAndListsTheStatistics) {
  struct Case {
    const char* label;
    Coef coef;
    int32_t NEXAM;
    const char* THFMT;
    std::string input;
    std::string output;
    std::string stats;
    bool warns;
  };
  const std::vector<Case> cases = {
      {"A = 1.1, K = -0.2 and one value: N(N-1) = 0", {1.1f, -0.2f}, 1, "(F10.3)", "       1.0\r\n",
       "     0.900\r\n", block("    0.900000", "------------", "????????????"), true},
      {"divisor N - 1", {1.0f, 0.0f}, 3, "(F10.3)", "       1.0\r\n       2.0\r\n       3.0\r\n",
       "     1.000\r\n     2.000\r\n     3.000\r\n", block("    2.000000", "    1.000000", "    1.000000"), false},
      {"two fields per record: the first one, one record per value", {2.0f, 1.0f}, 2, "(F8.3,F8.3)",
       "   1.000   9.000\r\n  -0.500   9.000\r\n", "     3.000\r\n     0.000\r\n",
       block("    1.500000", "    4.500000", "    2.121320"), false},
      {"equal values: a tiny negative variance prints as zero", {1.0f, 0.0f}, 4, "(F10.3)",
       "       0.3\r\n       0.3\r\n       0.3\r\n       0.3\r\n",
       "     0.300\r\n     0.300\r\n     0.300\r\n     0.300\r\n",
       block("    0.300000", "    0.000000", "????????????"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    restart();
    ctx->S.NEXAM = c.NEXAM;
    ctx->S.THFMT.assign(c.THFMT);
    put("theta.dat", c.input);

    TRANSTH(*ctx, c.coef);

    EXPECT_EQ(written(), c.output);
    EXPECT_EQ(listing(), c.stats);
    EXPECT_EQ(err.str().find("Error number 1024") != std::string::npos, c.warns) << err.str();
  }
}

// The standard deviation is the root of the variance as stored and printed, not of the variance
// before it was rounded to a real: the two differ in the last digits shown, with the stored
// variance above the unrounded one in the first case and below it in the second.
TEST_F(TransthTest, StandardDeviationIsTheRootOfThePrintedVariance) {
  struct Case {
    const char* label;
    std::string input;
    const char* sd;             // as listed
    const char* unrounded_sd;   // the root of the variance before it is stored
  };
  const std::vector<Case> cases = {
      {"variance rounded up", "   158.267\r\n  -275.805\r\n   206.445\r\n", "  265.613983", "  265.613953"},
      {"variance rounded down", "  -150.567\r\n   269.582\r\n  -222.473\r\n", "  265.773621", "  265.773651"},
  };
  // The value printed on the listing line that begins with label.
  auto field = [](const std::string& listing, const std::string& label) {
    const std::size_t at = listing.find(label);
    return at == std::string::npos ? std::string() : listing.substr(at + label.size(), 12);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    restart();
    ctx->S.NEXAM = 3;
    put("theta.dat", c.input);
    TRANSTH(*ctx, Coef{1.0f, 0.0f});

    const std::string l = listing();
    const std::string variance = field(l, "           VARIANCE= ");
    const std::string sd = field(l, " STANDARD DEVIATION= ");
    // Six decimals name a real of this size exactly, so the printed variance is the stored one.
    const float stored = std::strtof(variance.c_str(), nullptr);
    char root[32];
    std::snprintf(root, sizeof root, "%12.6f", double(float(sqrtl((long double)stored))));
    EXPECT_EQ(sd, root) << l;
    EXPECT_EQ(sd, c.sd) << l;
    EXPECT_NE(sd, c.unrounded_sd) << l;
  }
}

TEST_F(TransthTest, NoExamineesLeaveAnExistingOutputFileAlone) {
  ctx->S.NEXAM = 0;
  put("theta.out", "keep me\r\n");  // and no input file at all: nothing is read

  TRANSTH(*ctx, Coef{1.0f, 0.0f});

  EXPECT_EQ(written(), "keep me\r\n");
  EXPECT_EQ(listing(), block("????????????", "????????????", "????????????"));
  EXPECT_NE(err.str().find("Error number 1024"), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("TRANSTH"), std::string::npos) << err.str();
}

TEST_F(TransthTest, ValuesWrittenBeforeAFailureStayOnDisk) {
  struct Case {
    const char* label;
    bool with_input;
    std::string input;
    int number;
    std::string output;
  };
  const std::vector<Case> cases = {
      {"fewer records than examinees", true, "       1.0\r\n       2.0\r\n", fmtio::err::kEndOfFile,
       "     1.000\r\n     2.000\r\n"},
      {"a record that does not fit the format", true, "       1.0\r\n       abc\r\n", fmtio::err::kInvalidChar,
       "     1.000\r\n"},
      {"no ability file", false, "", fmtio::err::kNoSuchFile, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    restart();
    ctx->S.NEXAM = 3;
    if (c.with_input) put("theta.dat", c.input);
    try {
      TRANSTH(*ctx, Coef{1.0f, 0.0f});
      ADD_FAILURE() << "the run should end at the failing read";
    } catch (const fmtio::IoFailure& f) {
      EXPECT_EQ(f.number, c.number);
      EXPECT_EQ(f.routine, "TRANSTH");
    }
    EXPECT_EQ(written(), c.output);
  }
}

}  // namespace
}  // namespace vordex
