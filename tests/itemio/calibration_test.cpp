// The calibration programs' readers: the real files against an independent reading, every model
// of every program on a small hand-made file, every refusal with its file, line, item and reason.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/errors.h"
#include "fileio/bounded_read.h"
#include "itemio/calibration.h"
#include "itemio/csv.h"
#include "itemio/mixed_table.h"

namespace vordex::link {
namespace {

namespace fs = std::filesystem;

fs::path data(const std::string& rel) { return fs::path(VORDEX_SOURCE_DIR) / "tests" / "itemio" / "data" / rel; }

// The items' values in one list: a, c, then every b, slope and intercept.
std::vector<double> values(const Item& it) {
  std::vector<double> v{it.a, it.c};
  v.insert(v.end(), it.b.begin(), it.b.end());
  v.insert(v.end(), it.slopes.begin(), it.slopes.end());
  v.insert(v.end(), it.intercepts.begin(), it.intercepts.end());
  return v;
}

// Each real file read and compared, item by item, with tools/calibration_reference.py's reading of
// it (tests/itemio/data/reference); the content names the program too.
TEST(CalibrationFiles, EveryRealFileReadsAsTheIndependentReadingDoes) {
  const struct {
    const char* file;
    Program program;
    std::size_t items;
  } cases[] = {
      {"2PLM_example-prm.txt", Program::Flexmirt, 12}, {"3PLM_example-prm.txt", Program::Flexmirt, 12},
      {"C12302PL.PAR", Program::Bilog, 64},            {"parscale_sample.PAR", Program::Parscale, 55},
      {"mondaty.par", Program::Icl, 36},               {"winsteps_ifile.txt", Program::Winsteps, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string text = fileio::read_bounded(data(std::string("calibration/") + c.file));
    const std::optional<Detected> detected = detect_calibration(text);
    ASSERT_TRUE(detected);
    EXPECT_EQ(detected->program, c.program);
    const CalibrationItems got = read_calibration(text, c.file, c.program);
    const std::vector<CsvRecord> ref =
        parse_csv(fileio::read_bounded(data(std::string("reference/") + c.file + ".csv")));
    ASSERT_EQ(got.items.size(), c.items);
    ASSERT_EQ(ref.size(), c.items + 1);
    for (std::size_t i = 0; i < got.items.size(); ++i) {
      const Item& it = got.items[i];
      const std::vector<std::string>& r = ref[i + 1].fields;
      SCOPED_TRACE(r[0]);
      EXPECT_EQ(it.id, r[0]);
      EXPECT_EQ(model_name(it.model), r[1]);
      EXPECT_NEAR(it.a, std::stod(r[2]), 1e-9);
      EXPECT_NEAR(it.model == Model::ThreePL ? it.c : 0.0, std::stod(r[3]), 1e-9);
      std::size_t nb = 0;
      for (std::size_t k = 4; k < r.size() && !r[k].empty(); ++k, ++nb) {
        ASSERT_LT(nb, it.b.size());
        EXPECT_NEAR(it.b[nb], std::stod(r[k]), 1e-9);
      }
      EXPECT_EQ(nb, it.b.size());
    }
  }
}

// One hand-made file per model of each program, with values whose conversion is checked by hand.
TEST(CalibrationFiles, EachProgramsModelsConvertToVordexsModels) {
  const double pi = 3.14159265358979323846;
  const struct {
    const char* what;
    Program program;
    const char* text;
    Model model;
    std::vector<double> values;  // a, c, b..., category slopes..., intercepts...
    const char* id;
  } cases[] = {
      // flexMIRT: slope-intercept, b = -c/a; logit g; graded b_k = -c_k/a.
      {"flexmirt 3pl", Program::Flexmirt, "1\tq1\t1\t1\t1\t2\t0\t-1\t2\r\n", Model::ThreePL, {2, 0.5, 0.5}, "q1"},
      {"flexmirt 2pl", Program::Flexmirt, "1\tq2\t1\t1\t2\t2\t3\t1.5\n", Model::TwoPL, {1.5, 0, -2}, "q2"},
      {"flexmirt graded", Program::Flexmirt, "1\tq3\t1\t1\t2\t4\t2\t0\t-1\t0.5\n0\tGroup1\t1\t1\t0\t0\t1\n",
       Model::Graded, {0.5, 0, -4, 0, 2}, "q3"},
      // GPC: trend scoring 1, 0; intercepts T gamma = (0, g1 + g2 sin(pi/2), 2 g1 + g2 sin(pi)).
      {"flexmirt gpc", Program::Flexmirt, "1\tq4\t1\t1\t3\t3\t0\t1\t0\t2\t0\t0.4\t0.2\n", Model::Gpcm,
       {2, 0, -0.3, -(0.8 + 0.2 * std::sin(pi) - 0.6) / 2}, "q4"},
      {"flexmirt gpc of 2 categories", Program::Flexmirt, "1\tq6\t1\t1\t3\t2\t0\t1\t2\t0\t0.4\n", Model::TwoPL,
       {2, 0, -0.2}, "q6"},
      // Nominal, trend scoring (1, 0.5): category slopes a (0, 1.5, 2); identity intercepts (0, g1, g2).
      {"flexmirt nominal", Program::Flexmirt, "1\tq5\t1\t1\t3\t3\t0\t1\t0.5\t2\t1\t0.2\t0.4\n", Model::Nominal,
       {1, 0, 0, 2 * (1 + 0.5), 2 * (2 + 0.5 * std::sin(pi)), 0, 0.2, 0.4}, "q5"},
      // IRTPRO: label, factors, code, categories, then a, c, g (a probability); graded a, c_1..
      {"irtpro 3pl", Program::Irtpro, "r1\t1\t1\t2\t2\t-1\t0.2\n", Model::ThreePL, {2, 0.2, 0.5}, "r1"},
      {"irtpro g = 0", Program::Irtpro, "r2 1 1 2 2 1 0\n", Model::TwoPL, {2, 0, -0.5}, "r2"},
      {"irtpro graded", Program::Irtpro, "r3\t1\t2\t3\t2\t1\t-1\nGroup\t1\t0\n", Model::Graded, {2, 0, -0.5, 0.5}, "r3"},
      // BILOG-MG: the slope, threshold and asymptote columns; a fixed zero asymptote is a 2PL.
      {"bilog 3pl", Program::Bilog,
       "title\n\n   1   1\n   1\n"
       "ITEM01  T1         0.50000   0.01000   1.25000   0.02000  -0.40000   0.03000   0.78087   0.01000   0.21000"
       "   0.01000   0.00000   0.00000             110\n",
       Model::ThreePL, {1.25, 0.21, -0.4}, "ITEM01"},
      // PARSCALE: graded b_k = location - c_k; partial credit steps location - d_v from v = 2.
      {"parscale graded", Program::Parscale,
       "t\nt\nSEPARATE    1    1    3    0    1\n    1\nGROUP 01\n"
       "BLOCK       3GR01   1.20000   0.10000   0.50000   0.10000   0.00000   0.00000\n"
       "   0.60000  -0.60000   0.00000\n   0.02000   0.02000   0.00000\n",
       Model::Graded, {1.2, 0, -0.1, 1.1}, "GR01"},
      {"parscale partial", Program::Parscale,
       "t\nt\nSEPARATE    1    1    7    0    1\n    1\nGROUP 01\n"
       "BLOCK       3PC01   0.90000   0.10000  -0.20000   0.10000   0.00000   0.00000\n"
       "   0.00000   0.30000  -0.30000\n   0.00000   0.02000   0.02000\n",
       Model::Gpcm, {0.9, 0, -0.5, 0.1}, "PC01"},
      {"parscale 3pl", Program::Parscale,
       "t\nt\nSEPARATE    1    1    3    0    1\n    1\nGROUP 01\n"
       "FREE        2DI01   1.10000   0.10000   0.30000   0.10000   0.18000   0.02000\n"
       "   0.00000   0.00000\n   0.00000   0.00000\n",
       Model::ThreePL, {1.1, 0.18, 0.3}, "DI01"},
      // ICL: number, a, b, c (c = 0: the 2PL), or a and steps.
      {"icl 2pl", Program::Icl, "1\t0.80000000\t-0.50000000\t0.00000000\n", Model::TwoPL, {0.8, 0, -0.5}, "1"},
      {"icl gpcm", Program::Icl, "7\t1.10000000\t-1.00000000\t0.20000000\t0.90000000\n", Model::Gpcm,
       {1.1, 0, -1, 0.2, 0.9}, "7"},
      // Winsteps: the measure of a Rasch item; an item without one (status -2: no responses) passed over.
      {"winsteps", Program::Winsteps,
       "; ITEM t\n;ENTRY MEASURE ST COUNT SCORE MODLSE G M NAME\n"
       "  1  -.75  1  100.0  60.0  .20 1 R  Item  One \n  2  1.00 -2     .0    .0  .20 1 R Gone\n",
       Model::OnePL, {1, 0, -0.75}, "Item  One"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const CalibrationItems got = read_calibration(c.text, "f", c.program);
    ASSERT_EQ(got.items.size(), 1u);
    const Item& it = got.items[0];
    EXPECT_EQ(it.id, c.id);
    EXPECT_EQ(model_name(it.model), model_name(c.model));
    const std::vector<double> v = values(it);
    ASSERT_EQ(v.size(), c.values.size());
    for (std::size_t k = 0; k < v.size(); ++k) EXPECT_NEAR(v[k], c.values[k], 1e-12) << "value " << k;
  }
}

// Every refusal names the file and line, the item where there is one, and the reason (with the
// program's own model name where the model is what is refused).
TEST(CalibrationFiles, EveryRefusalNamesFileLineItemAndReason) {
  const std::string parscale_head = "t\nt\nSEPARATE    1    1    3    0    1\n    1\nGROUP 01\n";
  const struct {
    Program program;
    std::string text;
    const char* message;
  } cases[] = {
      {Program::Flexmirt, "1\tq1\t1\t2\t2\t2\t0.1\t1\t1\n",
       "f:1: item 'q1': a graded (code 2) item on 2 factors: vordex links unidimensional items only"},
      {Program::Flexmirt, "1\tq1\t1\t1\t2\t2\t0.1\t1\n1\tq2\t1\t1\t4\t2\t0.1\t1\t1\t1\n",
       "f:2: item 'q2': model code 4 is no model vordex reads"},
      {Program::Flexmirt, "1\tq1\t1\t1\t3\t3\t2\t1\t0\t1\t0\t0\t0\n",
       "f:1: item 'q1': a nominal (code 3) item with a user-specified contrast matrix (column 7"},
      {Program::Flexmirt, "1\tq1\t1\t1\t2\t3\t1\t1\n", "f:1: item 'q1': a graded (code 2) item with 3 categories has 9 cells"},
      {Program::Flexmirt, "1\tq1\t1\t1\t2\t3\t-1\t1\t1\n",
       "f:1: item 'q1': thresholds 1 and -1 are not in ascending order, which graded items need (flexMIRT graded (code 2))"},
      {Program::Flexmirt, "1\tq1\t1\t1\t2\t2\t0.1\tx\n", "f:1: item 'q1': column 8: 'x' is not a number"},
      {Program::Flexmirt, "1\tq1\t1\t1\t2\t2\t0.1\t1\n1\tq1\t2\t1\t2\t2\t0.1\t1\n",
       "f:2: item 'q1': its group 2 follows items of group 1"},
      {Program::Flexmirt, "1\tq1\t1\t1\t2\t2\t0.1\t-1\n", "f:1: item 'q1': the slope -1 is not positive (flexMIRT graded with"},
      {Program::Flexmirt, "1 q1 1 1 2 2 0.1 1\n", "f:1: column 1: '1 q1 1 1 2 2 0.1 1' is no row type (1: an item, 0: a group); the row has no tabs"},
      {Program::Irtpro, "r1\t2\t1\t2\t1\t1\t0\t0.1\n", "f:1: item 'r1': a 3PL (code 1) item on 2 factors"},
      {Program::Irtpro, "r1\t1\t3\t3\t1\t1\t0\n", "f:1: item 'r1': model code 3 is no model vordex reads (1: 3PL, 2: graded)"},
      {Program::Bilog, "t\nt\n   1   2\n   2\nITEM01  T1         0.50000   0.01000   1.25000\n",
       "f:5: item 'ITEM01': the line ends before columns 47-56 (its standard error)"},
      {Program::Bilog, "t\nt\n   1   2\n   2\n",
       "f:4: line 3 announces 2 items, the file ends after 0"},
      {Program::Bilog, "t\nt\n   1   1\n   1\n"
                       "ITEM01  T1         0.50000   0.01000   1.25000   0.02000  -0.40000   0.03000   0.78087   0.01000   "
                       "0.21000   0.01000   0.00000   0.00000             110\nITEM02\n",
       "f:6: a line after the 1 items line 3 announces"},
      {Program::Parscale, parscale_head + "BLOCK       3GR01   1.20000   0.10000   0.50000   0.10000   0.10000   0.01000\n"
                                          "   0.60000  -0.60000   0.00000\n   0.02000   0.02000   0.00000\n",
       "f:6: item 'GR01': a graded block of 3 categories (model code 3) with a guessing parameter 0.1"},
      {Program::Parscale, "t\nt\nSEPARATE    1    1    4    0    1\n    1\nGROUP 01\n",
       "f:3: model code 4: in the even codes the location column is not the blocks' location"},
      {Program::Parscale, parscale_head + "BLOCK       2DI01   1.10000   0.10000   0.30000   0.10000   0.18000   0.02000\n"
                                          "   0.00000   0.00000\n   0.00000   0.00000\nGROUP 02\n",
       "f:9: a second group"},
      {Program::Parscale, parscale_head + "BLOCK       2DI01   1.10000   0.10000   0.30000\n",
       "f:6: item 'DI01': the line ends before columns 58-67 (guessing)"},
      {Program::Irtpro, "\t1\t1\t2\t2\t-1\t0.2\n", "f:1: the item has no name (IRTPRO 3PL (code 1))"},
      {Program::Flexmirt, "1\tNA\t1\t1\t2\t2\t0.1\t1\n", "f:1: item 'NA': the name 'NA' is what vordex's CSV files read as no value"},
      {Program::Winsteps, ";ENTRY MEASURE NAME\n 1 .5 A\rB\n", "f:2: item 'A\\x0dB': the name 'A\\x0dB' holds a control character"},
      {Program::Icl, "1\t0.9\t0.2\t1.4\n", "f:1: item '1': a, b, c read with c = 1.4, which is no lower asymptote"},
      {Program::Icl, "x\t0.9\t0.2\t0.1\n", "f:1: item 'x': column 1: 'x' is no item number"},
      {Program::Icl, std::string("1\t0.9\t0.2\t0.1\n\0\0", 16), "f: the file holds NUL bytes: it is not a text file"},
      {Program::Winsteps, "  1  -.75  1\n", "f:1: an item line before the heading line"},
      {Program::Winsteps, ";ENTRY MEASURE ST COUNT SCORE M NAME\n 1 .5 1 100 160 R I1\n",
       "f:2: item 'I1': a polytomous item (score 160 above its count 100)"},
      {Program::Winsteps, ";ENTRY MEASURE ST COUNT SCORE M NAME\n 1 .5 1 100 60 S I1\n",
       "f:2: item 'I1': Winsteps model 'S': vordex reads Rasch (R) items only"},
      {Program::Winsteps, ";ENTRY MEASURE ST COUNT SCORE M NAME\n 1 .5x 1 100 60 R I1\n",
       "f:2: item 'I1': MEASURE: '.5x' is not a number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      read_calibration(c.text, "f", c.program);
      ADD_FAILURE() << "read without a refusal";
    } catch (const DataError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// A PARSCALE block's items share its category parameters, written once after their headers or
// after each; Winsteps' status column is ST, STTS or STATUS as its versions name it.
TEST(CalibrationFiles, LayoutsTheProgramsVersionsWrite) {
  const std::string head = "t\nt\nSEPARATE    1    2    3    0    1\n    2\nGROUP 01\n";
  const std::string h1 = "BLOCK       3GR01   1.20000   0.10000   0.50000   0.10000   0.00000   0.00000\n";
  const std::string h2 = "BLOCK       3GR02   0.80000   0.10000  -0.20000   0.10000   0.00000   0.00000\n";
  const std::string cats = "   0.60000  -0.60000   0.00000\n   0.02000   0.02000   0.00000\n";
  for (const std::string& text : {head + h1 + h2 + cats, head + h1 + cats + h2 + cats}) {
    const CalibrationItems ci = read_calibration(text, "p", Program::Parscale);
    ASSERT_EQ(ci.items.size(), 2u);
    EXPECT_EQ(ci.items[1].id, "GR02");
    EXPECT_EQ(ci.items[1].b, (std::vector<double>{-0.2 - 0.6, -0.2 + 0.6}));
    EXPECT_EQ(ci.items[1].a, 0.8);
  }
  EXPECT_THROW(read_calibration(head + h1 + "BLOCK       4GR02   0.80000   0.10000  -0.20000   0.10000   0.00000   0.00000\n" +
                                    cats, "p", Program::Parscale),
               DataError);
  for (const char* status : {"ST", "STTS", "STATUS"}) {
    // Status 0 (an extreme score) is read with a note, -3 (deleted) passed over with one.
    const CalibrationItems w = read_calibration(
        std::string(";ENTRY MEASURE ") + status + " NAME\n 1 .5 1 A\n 2 .7 -3 B\n 3 4.1 0 C\n", "w", Program::Winsteps);
    ASSERT_EQ(w.items.size(), 2u) << status;
    EXPECT_EQ(w.items[1].id, "C");
    ASSERT_EQ(w.notes.size(), 2u) << status;
    EXPECT_EQ(w.notes[0], "w:3: item 'B' passed over: status -3 (without responses, deleted or inestimable: no measure)");
  }
}

// What is written as vordex's CSV reads back through the mixed reader as the same items, bit for
// bit, with D in each row; nominal items have none.
TEST(CalibrationFiles, TheCsvReadsBackAsTheSameItems) {
  CalibrationItems ci = read_calibration(fileio::read_bounded(data("calibration/parscale_sample.PAR")), "p",
                                         Program::Parscale);
  const CalibrationItems more = read_calibration(
      "1\tq4\t1\t1\t3\t3\t0\t1\t0\t2\t0\t0.4\t0.2\n1\tq5\t1\t1\t3\t3\t0\t1\t0.5\t2\t1\t0.2\t0.4\n", "f", Program::Flexmirt);
  ci.items.insert(ci.items.end(), more.items.begin(), more.items.end());
  ci.items.push_back(read_calibration(";ENTRY MEASURE NAME\n 1 .5 Some item\n", "w", Program::Winsteps).items[0]);
  const MixedTable t = read_mixed_table(calibration_csv(ci, 1.7), "csv", 1.0);
  ASSERT_EQ(t.items.size(), ci.items.size());
  for (std::size_t i = 0; i < ci.items.size(); ++i) {
    SCOPED_TRACE(ci.items[i].id);
    EXPECT_EQ(t.items[i].id, ci.items[i].id);
    EXPECT_EQ(t.items[i].model, ci.items[i].model);
    EXPECT_EQ(t.items[i].scaling, ci.items[i].model == Model::Nominal ? 1.0 : 1.7);
    EXPECT_EQ(values(t.items[i]), values(ci.items[i]));
  }
}

// Detection takes a layout only one program's files fit, and nothing of vordex's own CSV files.
TEST(CalibrationFiles, DetectionIsNeverAGuess) {
  EXPECT_FALSE(detect_calibration("item,a,b,c\ni1,1,0,0.2\n"));
  EXPECT_FALSE(detect_calibration("item\ta\tb\ni1\t1\t0\n"));
  EXPECT_FALSE(detect_calibration("1\t0.9\t0.2\t0.1\n"));  // one ICL-like line is too little
  EXPECT_FALSE(detect_calibration(""));
  const std::optional<Detected> irtpro = detect_calibration("r1\t1\t1\t2\t2\t-1\t0.2\nr2\t1\t2\t3\t2\t1\t-1\n");
  ASSERT_TRUE(irtpro);
  EXPECT_EQ(irtpro->program, Program::Irtpro);
}

}  // namespace
}  // namespace vordex::link

namespace vordex::link {
namespace {

// flexMIRT's -cov.txt: a, then d, then g of each item in turn, square or lower triangle; a 2PL
// item's b = -d/a gets its variance by the delta method, worked by hand: with a = 2, d = 1,
// db/da = d/a^2 = 0.25 and db/dd = -1/a = -0.5.
TEST(CalibrationFiles, FlexmirtCovarianceRowsFollowTheItemsParameters) {
  const CalibrationItems ci = read_calibration(
      "1\tq1\t1\t1\t2\t2\t1\t2\n1\tq2\t1\t1\t1\t2\t-1\t-1\t2\n0\tGroup1\t1\t1\t0\t0\t1\n", "f", Program::Flexmirt);
  const std::string square =
      "0.04 0.01 0 0 0\n0.01 0.09 0 0 0\n0 0 0.04 0 0\n0 0 0 0.09 0\n0 0 0 0 0.25\n";
  const std::string lower = "0.04\n0.01,0.09\n0,0,0.04\n0,0,0,0.09\n0,0,0,0,0.25\n";
  for (const std::string& text : {square, lower}) {
    SCOPED_TRACE(text);
    const ParamCovariance m = read_flexmirt_covariance(text, "c", ci.items);
    const std::optional<std::size_t> a = m.row("q1", "a"), b = m.row("q1", "b"), c3 = m.row("q2", "c");
    ASSERT_TRUE(a && b && c3);
    EXPECT_NEAR(m.at(*a, *a), 0.04, 1e-15);
    EXPECT_NEAR(m.at(*b, *b), 0.0625 * 0.04 + 0.25 * 0.09 - 2 * 0.25 * 0.5 * 0.01, 1e-15);
    EXPECT_NEAR(m.at(*a, *b), 0.25 * 0.04 - 0.5 * 0.01, 1e-15);
    // c = 1/(1+e^-g) at g = -1: dc/dg = c(1-c).
    const double c = 1 / (1 + std::exp(1.0));
    EXPECT_NEAR(m.at(*c3, *c3), std::pow(c * (1 - c), 2) * 0.25, 1e-15);
  }
  const struct {
    std::string text;
    const char* message;
  } refused[] = {
      {"0.04 0.01 0 0\n", "c:1: 4 numbers, and row 1 of the square matrix of the 5 free parameters has 5"},
      {"0.04\n0.01 0.09\n0 0 0.04\n0 0 0 0.09\n", "c:4: the file has 4 rows for the 5 free parameters"},
      {"0.04\n0.01 x\n", "c:2: column 2: 'x' is no number"},
      {square + "1 1 1 1 1\n", "c:6: a row beyond the 5"},
      {"0.04 0.02 0 0 0\n0.01 0.09 0 0 0\n0 0 0.04 0 0\n0 0 0 0.09 0\n0 0 0 0 0.25\n", "c:2: column 1 (q1:a): the matrix is not symmetric"},
      {"-0.04\n0.01 0.09\n0 0 0.04\n0 0 0 0.09\n0 0 0 0 0.25\n", "c:1: column 1 (q1:a)"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.text);
    try {
      read_flexmirt_covariance(c.text, "c", ci.items);
      ADD_FAILURE() << "read without a refusal";
    } catch (const DataError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  const CalibrationItems gpc = read_calibration("1\tq4\t1\t1\t3\t3\t0\t1\t0\t2\t0\t0.4\t0.2\n", "f", Program::Flexmirt);
  EXPECT_THROW(read_flexmirt_covariance("1\n", "c", gpc.items), DataError);
}

}  // namespace
}  // namespace vordex::link
