// TRANSIP: the transformed item parameter file, byte for byte, and the dichotomous summary
// statistics in the listing.
#include <string>
#include <vector>

#include "fmtio/errors.h"
#include "support/scratch_run.h"
#include "transform/transform.h"

namespace vordex {
namespace {

using test_support::ScratchRun;

const std::string kHeading = "\r\n\r\n  SUMMARY STATISTICS FOR TRANSFORMED ITEMS \r\n";

class TransipTest : public ScratchRun {
 protected:
  void SetUp() override {
    ScratchRun::SetUp();
    ctx->S.TRFILE.assign("items.out");
  }
  std::string written() { return slurp("items.out"); }
  int sqrt_warnings() const {
    const std::string e = err.str();
    int n = 0;
    for (std::size_t p = e.find("Error number 1024"); p != std::string::npos; p = e.find("Error number 1024", p + 1)) ++n;
    return n;
  }
};

// Three dichotomous items carried with A = 2, K = 0.5. Only item 2 is an anchor: the
// statistics still cover all three. b: -1.5, 0.5, 3.5; a/A: 0.5, 1.0, 0.25; c as read.
struct DichotomousCase {
  const char* label;
  int32_t NPARM;
  char TOMET;
  bool slopes_transformed;
  std::string stats;  // the listing after the heading
  std::string file;
};

const std::string kStatsB = "     MEAN B=    0.833 VARIANCE B=    6.333  STD DEV B=    2.517\r\n";
const std::string kStatsA = "     MEAN A=    0.583 VARIANCE A=    0.146  STD DEV A=    0.382\r\n";
const std::string kStatsANormal = "     MEAN A=    0.343 VARIANCE A=    0.050  STD DEV A=    0.224\r\n";
const std::string kStatsC = "     MEAN C=    0.200 VARIANCE C=    0.010  STD DEV C=    0.100\r\n";
const std::string kFile1 = "   -1.500000\r\n    0.500000\r\n    3.500000\r\n";

const std::vector<DichotomousCase> kDichotomous = {
    {"one parameter: b line only, b values only", 1, 'L', false, kStatsB, kFile1},
    {"one parameter, normal TO metric: nothing to convert", 1, 'N', false, kStatsB, kFile1},
    {"two parameters: empty record before each item", 2, 'L', true, kStatsB + kStatsA,
     "\r\n     0.500    -1.500\r\n\r\n     1.000     0.500\r\n\r\n     0.250     3.500\r\n"},
    {"two parameters, normal TO metric: slopes divided by 1.702", 2, 'N', true, kStatsB + kStatsANormal,
     "\r\n     0.294    -1.500\r\n\r\n     0.588     0.500\r\n\r\n     0.147     3.500\r\n"},
    {"three parameters: c written and summarized as read", 3, 'L', true, kStatsB + kStatsA + kStatsC,
     "    0.500000   -1.500000    0.200000\r\n    1.000000    0.500000    0.300000\r\n"
     "    0.250000    3.500000    0.100000\r\n"},
    {"three parameters, normal TO metric", 3, 'N', true, kStatsB + kStatsANormal + kStatsC,
     "    0.293772   -1.500000    0.200000\r\n    0.587544    0.500000    0.300000\r\n"
     "    0.146886    3.500000    0.100000\r\n"},
    {"NPARM 0: slopes transformed for the a line, one-parameter file", 0, 'L', true, kStatsB + kStatsA, kFile1},
    {"NPARM 4: a line, no c line, one-parameter file", 4, 'L', true, kStatsB + kStatsA, kFile1},
};

TEST_F(TransipTest, DichotomousFileAndStatistics) {
  for (const DichotomousCase& c : kDichotomous) {
    SCOPED_TRACE(c.label);
    restart();
    RunSettings& S = ctx->S;
    ItemTables& T = ctx->T;
    S.set_mode('D');
    S.NCAT = 2;
    S.NPARM = c.NPARM;
    S.TOMET = c.TOMET;
    S.NITFR = 3;
    const float a[] = {1.0f, 2.0f, 0.5f}, b[] = {-1.0f, 0.0f, 1.5f}, cc[] = {0.2f, 0.3f, 0.1f};
    for (int I = 1; I <= 3; ++I) {
      T.AFR(I) = a[I - 1];
      T.BFR(I, 1) = b[I - 1];
      T.CFR(I) = cc[I - 1];
      T.NCFR(I) = 2;
    }
    T.IANFR(2) = 1;

    TRANSIP(*ctx, Coef{2.0f, 0.5f});

    EXPECT_EQ(listing(), kHeading + c.stats);
    EXPECT_EQ(written(), c.file);
    EXPECT_EQ(T.TRA(1) != 0.0f, c.slopes_transformed);
    EXPECT_EQ(sqrt_warnings(), 0);
  }
}

// Degenerate statistics: the arithmetic has no guards; the line is still written and the run
// goes on.
TEST_F(TransipTest, DegenerateStatisticsAreListedWithTheSqrtWarning) {
  struct Case {
    const char* label;
    int32_t NPARM;
    std::vector<float> a, b, c;
    std::string stats;
    int warnings;
  };
  const std::vector<Case> cases = {
      {"a single item: 0/0 variance", 1, {1.0f}, {0.5f}, {0.0f},
       "     MEAN B=    0.500 VARIANCE B= ????????  STD DEV B= ????????\r\n", 1},
      {"a common c: rounding makes the variance slightly negative; equal slopes give exactly 0", 3,
       {1.0f, 1.0f, 1.0f}, {-1.0f, 0.0f, 1.0f}, {0.2f, 0.2f, 0.2f},
       "     MEAN B=    0.000 VARIANCE B=    1.000  STD DEV B=    1.000\r\n"
       "     MEAN A=    1.000 VARIANCE A=    0.000  STD DEV A=    0.000\r\n"
       "     MEAN C=    0.200 VARIANCE C=    0.000  STD DEV C= ????????\r\n",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    restart();
    ctx->S.set_mode('D');
    ctx->S.NPARM = c.NPARM;
    ctx->S.TOMET = 'L';
    ctx->S.NITFR = int32_t(c.b.size());
    for (int I = 1; I <= ctx->S.NITFR; ++I) {
      ctx->T.AFR(I) = c.a[std::size_t(I - 1)];
      ctx->T.BFR(I, 1) = c.b[std::size_t(I - 1)];
      ctx->T.CFR(I) = c.c[std::size_t(I - 1)];
    }

    TRANSIP(*ctx, Coef{1.0f, 0.0f});

    EXPECT_EQ(listing(), kHeading + c.stats);
    EXPECT_EQ(sqrt_warnings(), c.warnings);
    EXPECT_NE(err.str().find("TRANSIP"), std::string::npos) << err.str();
    EXPECT_TRUE(exists("items.out"));
  }
}

// Graded items with A = 2, K = 1: each item on its own statement, thresholds back in the FROM
// file's order, no statistics.
TEST_F(TransipTest, GradedThresholdsInFileOrder) {
  struct Case {
    char TOMET;
    std::string file;
  };
  const std::vector<Case> cases = {
      {'L',
       "\r\n     0.500     2.000     3.000     4.000\r\n"
       "\r\n     1.500    -1.000     1.000     5.000\r\n"
       "\r\n     1.000     0.000     1.500\r\n"
       "\r\n     0.250\r\n"},
      {'N',
       "\r\n     0.294     2.000     3.000     4.000\r\n"
       "\r\n     0.881    -1.000     1.000     5.000\r\n"
       "\r\n     0.588     0.000     1.500\r\n"
       "\r\n     0.147\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.TOMET);
    restart();
    RunSettings& S = ctx->S;
    ItemTables& T = ctx->T;
    S.set_mode('G');
    S.TOMET = c.TOMET;
    S.NITFR = 4;
    // 1: high weight on the last category, thresholds stored as in the file (0.5, 1, 1.5).
    T.NCFR(1) = 4, T.IHIFR(1) = 4, T.AFR(1) = 1.0f;
    T.BFR(1, 1) = 0.5f, T.BFR(1, 2) = 1.0f, T.BFR(1, 3) = 1.5f;
    // 2: high weight on category 1; the file read -1, 0, 2 and the reader stored them reversed.
    T.NCFR(2) = 4, T.IHIFR(2) = 1, T.AFR(2) = 3.0f;
    T.BFR(2, 1) = 2.0f, T.BFR(2, 2) = 0.0f, T.BFR(2, 3) = -1.0f;
    // 3: two thresholds, reversed on reading (file: -0.5, 0.25).
    T.NCFR(3) = 3, T.IHIFR(3) = 1, T.AFR(3) = 2.0f;
    T.BFR(3, 1) = 0.25f, T.BFR(3, 2) = -0.5f;
    // 4: a single category: the record holds only the slope.
    T.NCFR(4) = 1, T.IHIFR(4) = 1, T.AFR(4) = 0.5f;

    TRANSIP(*ctx, Coef{2.0f, 1.0f});

    EXPECT_EQ(written(), c.file);
    EXPECT_FALSE(exists(kListingName)) << "graded runs list no statistics";
  }
}

// Nominal items with A = 2, K = 0.5: one record per category, slope a/A and intercept
// c - K*(a/A); the TO metric plays no part.
TEST_F(TransipTest, NominalOneRecordPerCategory) {
  for (char TOMET : {'L', 'N'}) {
    SCOPED_TRACE(TOMET);
    restart();
    RunSettings& S = ctx->S;
    ItemTables& T = ctx->T;
    S.set_mode('N');
    S.TOMET = TOMET;
    S.NITFR = 2;
    T.NCFR(1) = 2;
    T.ANFR(1, 1) = -1.0f, T.ANFR(1, 2) = 1.0f;
    T.BFR(1, 1) = 0.5f, T.BFR(1, 2) = -0.5f;
    T.NCFR(2) = 3;
    T.ANFR(2, 1) = -0.8f, T.ANFR(2, 2) = 0.2f, T.ANFR(2, 3) = 0.6f;
    T.BFR(2, 1) = 1.0f, T.BFR(2, 2) = 0.0f, T.BFR(2, 3) = -1.0f;

    TRANSIP(*ctx, Coef{2.0f, 0.5f});

    EXPECT_EQ(written(),
              "   -0.500000    0.750000\r\n    0.500000   -0.750000\r\n"
              "   -0.400000    1.200000\r\n    0.100000   -0.050000\r\n    0.300000   -1.150000\r\n");
    EXPECT_EQ(T.TRAN(2, 3), float(0.6f / 2.0L));
    EXPECT_EQ(S.NCAT, 3);
    EXPECT_FALSE(exists(kListingName)) << "nominal runs list no statistics";
  }
}

// A transformed file that cannot be created ends the run at the first record, after the
// statistics have been listed.
TEST_F(TransipTest, UncreatableFileEndsTheRunAfterTheStatistics) {
  ctx->S.TRFILE.assign("no-such-directory/items.out");
  ctx->S.set_mode('D');
  ctx->S.NPARM = 1;
  ctx->S.NITFR = 2;
  ctx->T.BFR(1, 1) = -1.0f;
  ctx->T.BFR(2, 1) = 1.0f;
  try {
    TRANSIP(*ctx, Coef{1.0f, 0.0f});
    ADD_FAILURE() << "the run should end at the failing write";
  } catch (const fmtio::IoFailure& f) {
    EXPECT_EQ(f.number, fmtio::err::kNoSuchFile);
    EXPECT_EQ(f.routine, "TRANSIP");
  }
  EXPECT_EQ(listing(), kHeading + "     MEAN B=    0.000 VARIANCE B=    2.000  STD DEV B=    1.414\r\n");
}

}  // namespace
}  // namespace vordex
