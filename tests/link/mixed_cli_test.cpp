// Mixed-format item files as a user meets them on the command line: every fault of a row named by
// file, line and column; --out read back onto the TO test gives the identity; --exclude-model; a
// method with no anchors left; mixed files in every row of a batch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include <string>
#include <vector>

#include "support/shares_form.h"
#include "e2e/e2e_util.h"
#include "itemio/csv.h"

namespace vordex::link {
namespace {

namespace fs = std::filesystem;
using e2e::RunResult;

fs::path mixed(const std::string& rel) {
  return fs::path(VORDEX_SOURCE_DIR) / "tests" / "link" / "data" / "mixed" / rel;
}

RunResult vordex(const std::vector<std::string>& args, const std::vector<std::pair<std::string, fs::path>>& files) {
  return e2e::run_vordex("", files, 60, VORDEX_BINARY, args);
}

// A FROM file of one faulty row (after a good one) linked onto a good TO file: exit 1, the message.
TEST(MixedCli, EveryFaultOfAMixedRowIsNamedByFileLineAndColumn) {
  const std::string header = "item,model,categories,scaling,a,b,c,b1,b2,d1,d2,a0,a1,a2,c0,c1,c2\n";
  const std::string good = "g1,3pl,,,1.1,0.2,0.15,,,,,,,,,,\n";
  struct Case {
    const char* row;
    const char* message;
  } cases[] = {
      {"x,4pl,,,1,0,,,,,,,,,,,", "from.csv:3: column 2 (model): '4pl' is not a model"},
      {"x,pcm,,,1.2,,,0.1,0.4,,,,,,,,", "from.csv:3: column 5 (a): is not a parameter of pcm items"},
      {"x,gpcm,4,,1.2,,,0.1,0.4,,,,,,,,", "from.csv:3: column 3 (categories): says 4 categories, and the row's gpcm parameters give 3"},
      // A count beyond every integer type is refused as a count, never converted.
      {"x,2pl,4.4e93,,1.2,0.3,,,,,,,,,,,", "from.csv:3: column 3 (categories): says 4.4e93 categories, and the row's 2pl parameters give 2"},
      {"x,nominal,,1.702,,,,,,,,,0.5,-0.5,,0.2,0.1", "from.csv:3: column 4 (scaling): nominal items have no scaling constant D"},
      {"x,mcm,,,,,,,,0.5,0.4,-1.5,0.3,0.8,-0.4,0.2,0.1", "from.csv:3: column 11 (d2): the latent shares d1 ... d2 sum to 0.900000, not 1"},
      {"x,gpcm,,,1.2,0.3,,0.1,,0.2,,,,,,,", "from.csv:3: column 6 (b): a row gives steps b1 ... bm or a location b with d1 ... dm, not both"},
      {"x,gpcm,,,1.2,,,,0.4,,,,,,,,", "from.csv:3: column 9 (b2): step 2 follows an empty one"},
      {"x,2pl,,,NA,0.3,,,,,,,,,,,", "from.csv:3: column 5 (a): the cell is empty"},
      {"x,graded,,,1.2,,,0.4,0.1,,,,,,,,", "from.csv:3: column 9 (b2): thresholds must be in ascending order"},
      {"x,3pl,,,1.2,0.3,0.1,,,,,,,,,,,", "from.csv:3: the row has 18 cells, the header 17"},
      {"x,2pl,,-1,1.2,0.3,,,,,,,,,,,", "from.csv:3: column 4 (scaling): '-1': D is a positive number"},
      // The limits of every item file: slopes at most 1000, locations within 1000 either way.
      {"x,2pl,,,1.2,1e308,,,,,,,,,,,", "from.csv:3: column 6 (b): '1e308': a location (difficulty, threshold or intercept) lies in [-1000, 1000]"},
      {"x,2pl,,,1000.5,0.3,,,,,,,,,,,", "from.csv:3: column 5 (a): '1000.5': a slope lies in [1e-08, 1000]"},
      {"x,graded,,,1.2,,,-2000,0.4,,,,,,,,", "from.csv:3: column 8 (b1): '-2000': a location"},
      {"x,gpcm,,,1.2,0.3,,,,1e4,,,,,,,", "from.csv:3: column 10 (d1): '1e4': a location"},
      {"x,gpcm,,,1.2,5000,,,,0.2,,,,,,,", "from.csv:3: column 6 (b): '5000': a location"},
      {"x,nominal,,,,,,,,,,,-5e3,1,,0.2,0.1", "from.csv:3: column 13 (a1): '-5e3': a category slope lies in [-1000, 1000]"},
      {"x,nominal,,,,,,,,,,,0.5,-0.5,,0.2,-1001", "from.csv:3: column 17 (c2): '-1001': a location"},
  };
  test_support::ScratchDir dir("vordex-mixed");
  e2e::write_file(dir.path() / "to.csv", header + good + "t2,2pl,,,1,0,,,,,,,,,,,\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    e2e::write_file(dir.path() / "from.csv", header + good + c.row + "\n");
    RunResult r = vordex({"link", "from.csv", "to.csv", "--anchors", "1"},
                         {{"from.csv", dir.path() / "from.csv"}, {"to.csv", dir.path() / "to.csv"}});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // A header column no model reads, and a header without a model column (then --model is needed).
  e2e::write_file(dir.path() / "from.csv", "item,model,a,b,notes\ng1,2pl,1,0,\n");
  RunResult r = vordex({"link", "from.csv", "to.csv", "--anchors", "1"},
                       {{"from.csv", dir.path() / "from.csv"}, {"to.csv", dir.path() / "to.csv"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("from.csv:1: column 5 (notes) is a parameter of no model"), std::string::npos) << r.err;
  // A row of a model whose column the header lacks (the 3PL item's c).
  e2e::write_file(dir.path() / "from.csv", "item,model,a,b\ng1,2pl,1,0\nx,3pl,1.2,0.3\n");
  RunResult lacking = vordex({"link", "from.csv", "to.csv", "--anchors", "1"},
                             {{"from.csv", dir.path() / "from.csv"}, {"to.csv", dir.path() / "to.csv"}});
  EXPECT_EQ(lacking.status, 1);
  EXPECT_NE(lacking.err.find("from.csv:3: a 3pl item needs columns "), std::string::npos) << lacking.err;
  EXPECT_NE(lacking.err.find(", and the header lacks one of them"), std::string::npos) << lacking.err;
  e2e::write_file(dir.path() / "from.csv", "item,a,b\ng1,1,0\n");
  RunResult single = vordex({"link", "from.csv", "to.csv", "--anchors", "1"},
             {{"from.csv", dir.path() / "from.csv"}, {"to.csv", dir.path() / "to.csv"}});
  EXPECT_EQ(single.status, 2);
  EXPECT_NE(single.err.find("--model is required (or a model column in both item files)"), std::string::npos)
      << single.err;
}

const std::vector<std::pair<std::string, fs::path>> kBench = {{"from.csv", mixed("bench-55/from.csv")},
                                                             {"to.csv", mixed("bench-55/to.csv")}};
const std::string kBenchAnchors = "1,5,9,13,17,21,25,29,32,36,40,42,45,49,53";

// The FROM items written by --out are on the TO scale: linking them onto the TO test again gives
// the same criterion minimum at A = 1, K = 0, and every row keeps its model and its empty cells.
TEST(MixedCli, OutWritesEveryItemByItsModelOnTheToScale) {
  RunResult r = vordex({"link", "from.csv", "to.csv", "--anchors", kBenchAnchors, "--method", "hb", "--out", "out.csv",
                        "--csv", "-"},
                       kBench);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string out = r.file("out.csv");
  const std::string from = e2e::read_file(mixed("bench-55/from.csv"));
  EXPECT_EQ(out.substr(0, out.find('\n')), from.substr(0, from.find('\n'))) << "the header as read";
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), std::count(from.begin(), from.end(), '\n'));
  test_support::ScratchDir dir("vordex-mixed-out");
  e2e::write_file(dir.path() / "out.csv", out);
  RunResult again = vordex({"link", "out.csv", "to.csv", "--anchors", kBenchAnchors, "--symmetric", "--csv", "-"},
                           {{"out.csv", dir.path() / "out.csv"}, {"to.csv", mixed("bench-55/to.csv")}});
  ASSERT_EQ(again.status, 0) << again.err;
  std::vector<CsvRecord> rows = parse_csv(again.out);
  ASSERT_EQ(rows.size(), 7u);  // the header, four methods, two symmetric
  for (std::size_t i = 1; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].fields[0] + " " + rows[i].fields[1]);
    if (rows[i].fields[0] == "HB" && rows[i].fields[1] == "false") {
      EXPECT_NEAR(std::stod(rows[i].fields[2]), 1.0, 1e-9);
      EXPECT_NEAR(std::stod(rows[i].fields[3]), 0.0, 1e-9);
    }
  }
}

// --out of the all-models file with a byte order mark, whose scaling cells give some items D = 1.702
// while the others take --from-D 1: the items are written with the TO test's D = 1.7, except those
// with a scaling cell, which keep theirs (a D / A written with that D); and every cell the transformation leaves as it was (names,
// models, categories, scaling, empty cells, lower asymptotes, latent shares) keeps its text.
TEST(MixedCli, OutKeepsEachItemsOwnDTheByteOrderMarkAndTheTextOfUnchangedCells) {
  const std::string anchors = "1,2,3,4,5,6,7,8,9,11,14,15,16,17,18,19,20,23,24,25,26,27,28,29,30,31,32,33,34,36,37,38,39,40,41,42,43";
  const std::string to_anchors = "16,15,5,21,18,22,26,25,42,41,13,9,20,37,19,1,34,14,24,28,23,32,30,39,17,36,8,35,33,29,3,38,12,31,4,2,11";
  test_support::ScratchDir dir("vordex-mixed-own-d");
  const std::string from = e2e::read_file(mixed("all-models/from.csv"));
  e2e::write_file(dir.path() / "from.csv", "\xEF\xBB\xBF" + from);
  const std::vector<std::pair<std::string, fs::path>> files = {{"from.csv", dir.path() / "from.csv"},
                                                              {"to.csv", mixed("all-models/to.csv")}};
  RunResult r = vordex({"link", "from.csv", "to.csv", "--anchors", anchors, "--to-anchors", to_anchors, "--method", "hb",
                        "--from-D", "1", "--to-D", "1.7", "--out", "out.csv", "--csv", "-"},
                       files);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string out = r.file("out.csv");
  ASSERT_TRUE(out.starts_with("\xEF\xBB\xBF" + from.substr(0, from.find('\n') + 1))) << out.substr(0, 80);

  std::vector<CsvRecord> coef = parse_csv(r.out);
  ASSERT_EQ(coef.size(), 2u);
  const double A = std::stod(coef[1].fields[2]), K = std::stod(coef[1].fields[3]);
  const std::vector<CsvRecord> was = parse_csv(from), now = parse_csv(out);
  ASSERT_EQ(now.size(), was.size());
  const std::vector<std::string>& header = was[0].fields;
  ASSERT_EQ(std::vector<std::string>(header.begin() + 3, header.begin() + 6), (std::vector<std::string>{"scaling", "a", "b"}));
  for (std::size_t row = 1; row < was.size(); ++row) {
    const std::string& model = was[row].fields[1];
    SCOPED_TRACE(was[row].fields[0] + " " + model);
    ASSERT_EQ(now[row].fields.size(), header.size());
    // A 1PL or PCM item's slope is 1/A on the TO scale: it is written as a 2PL or GPCM item.
    const std::string written = model == "1pl" ? "2pl" : model == "pcm" ? "gpcm" : model;
    EXPECT_EQ(now[row].fields[1], written);
    // The slope a D / A written with the D the item is written with, a location b as A b + K.
    const std::string& own = was[row].fields[3];
    const double D = own == "NA" ? 1 : std::stod(own), written_D = own == "NA" ? 1.7 : D;
    if (was[row].fields[4] != "NA") {
      EXPECT_NEAR(std::stod(now[row].fields[4]), std::stod(was[row].fields[4]) * D / A / written_D, 1e-12);
    }
    if (was[row].fields[5] != "NA") {
      EXPECT_NEAR(std::stod(now[row].fields[5]), A * std::stod(was[row].fields[5]) + K, 1e-12);
    }
    for (std::size_t col = 0; col < header.size(); ++col) {
      const std::string& key = header[col];
      const bool bookkeeping = key == "item" || key == "categories" || key == "scaling";
      const bool kept = (model == "3pl" && key == "c") || (model == "mcm" && key[0] == 'd');
      const bool empty = was[row].fields[col] == "NA" && written == model;
      if (bookkeeping || kept || empty) {
        EXPECT_EQ(now[row].fields[col], was[row].fields[col]) << key;
      }
    }
  }
}

// A mixed file linked onto itself by mean/mean: A = 1 and K = 0 exactly, so --out writes the file
// as it was, byte for byte: its byte order mark, line ends, quotes, the text of every number, and
// no slope column for the 1PL items, whose slope has stayed their fixed one.
TEST(MixedCli, OutOfAFileLinkedOntoItselfIsTheFile) {
  const std::string file =
      "\xEF\xBB\xBF" "item,model,b,b1,b2,d1,d2,a0,a1,a2,a3,c0,c1,c2,c3\r\n"
      "\"Q 1\",1pl,0.50,,,,,,,,,,,,\r\n"
      "Q2,1pl,-1.20,,,,,,,,,,,,\r\n"
      "Q3,pcm,,-0.40,0.80,,,,,,,,,,\r\n"
      "Q4,PCM,0.10,,,-0.30,0.30,,,,,,,,\r\n"
      "Q5,nominal,NA,NA,NA,NA,NA,NA,0.50,-0.20,-0.30,NA,0.10,0.40,-0.50\r\n"
      "Q6,mcm,,,,0.30,0.70,-1.00,0.40,0.60,,-0.50,0.20,0.30,\r\n";
  test_support::ScratchDir dir("vordex-mixed-self");
  e2e::write_file(dir.path() / "from.csv", file);
  e2e::write_file(dir.path() / "to.csv", file);
  RunResult r = vordex({"link", "from.csv", "to.csv", "--method", "mm", "--out", "out.csv", "--csv", "-"},
                       {{"from.csv", dir.path() / "from.csv"}, {"to.csv", dir.path() / "to.csv"}});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<CsvRecord> coef = parse_csv(r.out);
  ASSERT_EQ(coef.size(), 2u);
  EXPECT_EQ(coef[1].fields[2], "1");
  EXPECT_EQ(coef[1].fields[3], "0");
  EXPECT_EQ(r.file("out.csv"), file);
}

// Anchor pairs join items of one model and one number of categories.
TEST(MixedCli, AnAnchorPairOfAnotherModelOrCategoryCountIsADataError) {
  const std::string header = "item,model,a,b,b1,b2,b3\n";
  test_support::ScratchDir dir("vordex-mixed-pairs");
  e2e::write_file(dir.path() / "from.csv", header + "G1,gpcm,1.1,,-0.5,0.4,\nT1,2pl,0.9,0.2,,,\n");
  struct Case {
    const char* to;
    const char* message;
  } cases[] = {
      {"G1,gpcm,1.0,,-0.6,0.2,0.9\nT1,2pl,0.9,0.2,,,\n",
       "anchor pair 1: item 1 of from.csv has 3 categories, item 1 of to.csv has 4"},
      {"G1,graded,1.0,,-0.6,0.2,\nT1,2pl,0.9,0.2,,,\n",
       "anchor pair 1: item 1 of from.csv is a gpcm item, item 1 of to.csv a graded item"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    e2e::write_file(dir.path() / "to.csv", header + c.to);
    RunResult r = vordex({"link", "from.csv", "to.csv", "--csv", "-"},
                         {{"from.csv", dir.path() / "from.csv"}, {"to.csv", dir.path() / "to.csv"}});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "vordex link: " + std::string(c.message) + "\n");
    EXPECT_EQ(r.out, "");
  }
}

// A mixed file as R's write.csv2 writes it: semicolons, decimal commas, NA for the cells a row's
// model leaves empty, and header names in another case. It links as the comma file does (the
// anchors by the names both tests share), and --out writes it back in its own dialect.
std::string as_csv2(const std::string& text) {
  std::string out;
  bool header = true;
  for (const CsvRecord& rec : parse_csv(text)) {
    for (std::size_t f = 0; f < rec.fields.size(); ++f) {
      std::string cell = rec.fields[f];
      if (header) {
        if (!cell.empty()) cell[0] = char(std::toupper(static_cast<unsigned char>(cell[0])));
      } else if (cell.empty()) {
        cell = f % 2 ? "NA" : "na";
      } else {
        std::replace(cell.begin(), cell.end(), '.', ',');
      }
      out += (f ? ";" : "") + cell;
    }
    out += "\n";
    header = false;
  }
  return out;
}

TEST(MixedCli, AMixedFileAsWriteCsv2WritesItLinksAsTheCommaFile) {
  test_support::ScratchDir dir("vordex-mixed-csv2");
  for (const char* side : {"from.csv", "to.csv"})
    e2e::write_file(dir.path() / side, as_csv2(e2e::read_file(mixed(std::string("3pl-gpcm/") + side))));
  ASSERT_EQ(e2e::read_file(dir.path() / "from.csv").substr(0, 12), "Item;Model;A");
  const std::vector<std::string> args = {"link", "from.csv", "to.csv", "--method", "mm,hb,sl", "--out", "out.csv",
                                         "--csv", "-"};
  RunResult comma = vordex(args, {{"from.csv", mixed("3pl-gpcm/from.csv")}, {"to.csv", mixed("3pl-gpcm/to.csv")}});
  ASSERT_EQ(comma.status, 0) << comma.err;
  RunResult csv2 = vordex(args, {{"from.csv", dir.path() / "from.csv"}, {"to.csv", dir.path() / "to.csv"}});
  ASSERT_EQ(csv2.status, 0) << csv2.err;
  EXPECT_EQ(parse_csv(csv2.out).size(), 4u);  // the header and three methods
  EXPECT_EQ(csv2.out, comma.out);
  EXPECT_EQ(csv2.file("out.csv"), as_csv2(comma.file("out.csv")));
  // Set by hand, the dialect is the same.
  RunResult stated = vordex({"link", "from.csv", "to.csv", "--method", "mm,hb,sl", "--sep", ";", "--decimal", ",",
                             "--csv", "-"},
                            {{"from.csv", dir.path() / "from.csv"}, {"to.csv", dir.path() / "to.csv"}});
  ASSERT_EQ(stated.status, 0) << stated.err;
  EXPECT_EQ(stated.out, comma.out);
}

// A comma file as R's write.csv writes its data frame: every name quoted, NA in empty cells, and the
// row names first under an empty header: the item names (the item column moved there), or with
// item_column the row numbers beside it.
std::string as_write_csv(const std::string& text, bool item_column) {
  std::string out;
  int row = 0;
  for (const CsvRecord& rec : parse_csv(text)) {
    std::vector<std::string> cells = rec.fields;
    if (row == 0 && !item_column) cells[0].clear();
    if (item_column) cells.insert(cells.begin(), row == 0 ? "" : std::to_string(row));
    const std::size_t names = item_column ? 3 : 2;  // the text columns: row names, item, model
    for (std::size_t f = 0; f < cells.size(); ++f) {
      const std::string& c = cells[f];
      out += (f ? "," : "") + (row == 0 || f < names ? "\"" + c + "\"" : c.empty() ? "NA" : c);
    }
    out += "\n";
    ++row;
  }
  return out;
}

// A mixed file with R's row names reads as a single-model file does: the row names name the items,
// or beside an item column they are passed over; the linking is the comma original's, and --out
// keeps the layout. A column with no name elsewhere is still refused.
TEST(MixedCli, AMixedFileWithRRowNamesLinksAsTheCommaFile) {
  const std::vector<std::string> args = {"link", "from.csv", "to.csv", "--method", "mm,hb,sl", "--out", "out.csv",
                                         "--csv", "-"};
  RunResult comma = vordex(args, {{"from.csv", mixed("3pl-gpcm/from.csv")}, {"to.csv", mixed("3pl-gpcm/to.csv")}});
  ASSERT_EQ(comma.status, 0) << comma.err;
  for (const bool item_column : {false, true}) {
    SCOPED_TRACE(item_column ? "row numbers beside the item column" : "row names as item names");
    test_support::ScratchDir dir("vordex-mixed-rownames");
    for (const char* side : {"from.csv", "to.csv"})
      e2e::write_file(dir.path() / side, as_write_csv(e2e::read_file(mixed(std::string("3pl-gpcm/") + side)), item_column));
    const std::string from = e2e::read_file(dir.path() / "from.csv");
    ASSERT_EQ(from.rfind(item_column ? "\"\",\"item\",\"model\",\"a\"" : "\"\",\"model\",\"a\"", 0), 0u) << from;
    RunResult r = vordex(args, {{"from.csv", dir.path() / "from.csv"}, {"to.csv", dir.path() / "to.csv"}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, comma.out);
    EXPECT_EQ(r.file("out.csv").substr(0, from.find('\n')), from.substr(0, from.find('\n')));
  }
  test_support::ScratchDir dir("vordex-mixed-noname");
  e2e::write_file(dir.path() / "from.csv", "item,model,,a,b\ng1,2pl,x,1,0\n");
  RunResult unnamed = vordex({"link", "from.csv", "from.csv", "--anchors", "1"}, {{"from.csv", dir.path() / "from.csv"}});
  EXPECT_EQ(unnamed.status, 1);
  EXPECT_NE(unnamed.err.find("from.csv:1: column 3 has no name in the header"), std::string::npos) << unnamed.err;
}

// A comma file in another dialect: each separator written as `separator` (a tab after it aligns the
// columns by hand) and each decimal point as `decimal`.
std::string in_dialect(const std::string& text, const std::string& separator, char decimal) {
  std::string out;
  for (char c : text) {
    if (c == ',') out += separator;
    else out += c == '.' ? decimal : c;
  }
  return out;
}

// The separator and decimal mark the user sets rule a mixed file as they rule a single-model one,
// also where the header line alone says otherwise: a tab that aligns a semicolon or comma file
// would make it a tab file, and a tab file's decimal commas are not what the header shows. Each
// file links as its comma original does, whatever the reader.
TEST(MixedCli, TheUsersSeparatorAndDecimalMarkRuleMixedFilesAsSingleModelOnes) {
  struct Case {
    const char* separator;
    char decimal;
    std::vector<std::string> options;
  } cases[] = {
      {";\t", ',', {"--sep", ";", "--decimal", ","}},
      {";\t", ',', {"--sep", ";"}},  // a semicolon's decimal mark is the comma
      {",\t", '.', {"--sep", ","}},
      {"\t", ',', {"--sep", "tab", "--decimal", ","}},
  };
  struct Files {
    const char* what;
    fs::path from, to;
    std::vector<std::string> options;
  } files[] = {
      {"mixed", mixed("3pl-gpcm/from.csv"), mixed("3pl-gpcm/to.csv"), {}},
      {"single-model",
       fs::path(VORDEX_SOURCE_DIR) / "tests" / "link" / "data" / "kb04-3pl" / "from.csv",
       fs::path(VORDEX_SOURCE_DIR) / "tests" / "link" / "data" / "kb04-3pl" / "to.csv",
       {"--model", "3pl", "--anchors", "3,6,9,12,15,18,21,24,27,30,33,36"}},
  };
  for (const Files& f : files) {
    std::vector<std::string> args = {"link", "from.csv", "to.csv", "--method", "mm,hb,sl", "--csv", "-"};
    args.insert(args.end(), f.options.begin(), f.options.end());
    RunResult comma = vordex(args, {{"from.csv", f.from}, {"to.csv", f.to}});
    ASSERT_EQ(comma.status, 0) << comma.err;
    ASSERT_EQ(parse_csv(comma.out).size(), 4u);  // the header and three methods
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(f.what) + " " + c.options[1]);
      test_support::ScratchDir dir("vordex-mixed-dialect");
      for (const auto& [name, source] : {std::pair{"from.csv", f.from}, std::pair{"to.csv", f.to}})
        e2e::write_file(dir.path() / name, in_dialect(e2e::read_file(source), c.separator, c.decimal));
      std::vector<std::string> stated = args;
      stated.insert(stated.end(), c.options.begin(), c.options.end());
      RunResult r = vordex(stated, {{"from.csv", dir.path() / "from.csv"}, {"to.csv", dir.path() / "to.csv"}});
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, comma.out);
    }
  }
}

TEST(MixedCli, ExcludedModelsAndMethodsWithoutAnchorsAreReported) {
  const std::vector<std::pair<std::string, fs::path>> files = {{"from.csv", mixed("3pl-graded-nominal/from.csv")},
                                                              {"to.csv", mixed("3pl-graded-nominal/to.csv")}};
  const std::vector<std::string> anchors = {"--anchors", "2,5,6,7,8,10,12,15,17,18,20,24,28,30", "--to-anchors",
                                            "18,16,12,7,6,30,10,21,11,22,23,28,19,14"};
  auto link = [&](std::vector<std::string> more) {
    std::vector<std::string> args = {"link", "from.csv", "to.csv"};
    args.insert(args.end(), anchors.begin(), anchors.end());
    args.insert(args.end(), more.begin(), more.end());
    return vordex(args, files);
  };
  RunResult all = link({});
  ASSERT_EQ(all.status, 0) << all.err;
  EXPECT_NE(all.out.find("model mixed (40 3pl, 12 graded, 12 nominal), 14 anchor pairs"), std::string::npos) << all.out;
  EXPECT_NE(all.out.find("SL left out 3 of the 14 anchors: nominal and multiple-choice items have no expected score"),
            std::string::npos) << all.out;
  RunResult kept = link({"--exclude-model", "nominal"});
  ASSERT_EQ(kept.status, 0) << kept.err;
  EXPECT_NE(kept.out.find("11 anchor pairs\n--exclude-model left out 3 anchor pairs"), std::string::npos) << kept.out;
  EXPECT_EQ(kept.out.find(" left out 3 of the"), std::string::npos) << "no method leaves anything out now";
  // Mean/mean and Stocking-Lord left the nominal anchors out already: the same figures.
  for (const char* line : {"\nMM   ", "\nSL   "}) {
    std::size_t a = all.out.find(line), b = kept.out.find(line);
    ASSERT_NE(a, std::string::npos);
    EXPECT_EQ(all.out.substr(a, 40), kept.out.substr(b, 40));
  }
  RunResult none = link({"--exclude-model", "3pl,graded,nominal"});
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.err.find("leaves none of the 14 anchor pairs"), std::string::npos) << none.err;
  RunResult only_nominal = link({"--exclude-model", "3pl,graded", "--method", "sl"});
  EXPECT_EQ(only_nominal.status, 2);
  EXPECT_NE(only_nominal.err.find("--method sl: no anchor is left for it (nominal and multiple-choice items have no "
                                  "expected score)"),
            std::string::npos)
      << only_nominal.err;
  RunResult defaults = link({"--exclude-model", "3pl,graded", "--csv", "-"});
  ASSERT_EQ(defaults.status, 0) << defaults.err;
  EXPECT_EQ(parse_csv(defaults.out).size(), 3u) << "all-nominal anchors: mm and hb, as for a nominal file";
}

// A batch of mixed files in every row gives the link command's result cells.
TEST(MixedCli, BatchTakesMixedFilesInEveryRow) {
  test_support::ScratchDir dir("vordex-mixed-batch");
  e2e::write_file(dir.path() / "manifest.csv",
                  "id,from,to,anchors,symmetric,exclude_model\n"
                  "one,from.csv,to.csv,\"" + kBenchAnchors + "\",true,\n"
                  "two,from.csv,to.csv,\"" + kBenchAnchors + "\",false,nominal\n");
  std::vector<std::pair<std::string, fs::path>> files = kBench;
  files.push_back({"manifest.csv", dir.path() / "manifest.csv"});
  RunResult b = vordex({"batch", "manifest.csv", "--out", "results.csv"}, files);
  ASSERT_EQ(b.status, 0) << b.err;
  std::vector<CsvRecord> rows = parse_csv(b.file("results.csv"));
  ASSERT_EQ(rows.size(), 1u + 6u + 4u);
  RunResult one = vordex({"link", "from.csv", "to.csv", "--anchors", kBenchAnchors, "--symmetric", "--csv", "-"}, kBench);
  std::vector<CsvRecord> link_rows = parse_csv(one.out);
  ASSERT_EQ(link_rows.size(), 7u);
  for (std::size_t i = 1; i < link_rows.size(); ++i) {
    // The batch's cells after the id are the link command's.
    std::vector<std::string> cells(rows[i].fields.begin() + 1, rows[i].fields.begin() + 1 + 8);
    std::vector<std::string> want(link_rows[i].fields.begin(), link_rows[i].fields.begin() + 8);
    EXPECT_EQ(cells, want);
  }
}

// Multiple-choice latent shares a file rounded off 1 by more than 0.001 (here 0.98): divided by
// their sum by default, so the link is that of a file holding the divided shares; taken as read
// with --mcm-shares as-given and under --compat plink. Either way a warning names the items and
// the largest deviation.
TEST(MixedCli, LatentSharesOffByRoundingAreDividedByTheirSumOrTakenAsGiven) {
  const auto& file = test_support::shares_form;
  test_support::ScratchDir dir("vordex-shares");
  e2e::write_file(dir.path() / "to.csv", file("0.3", "0.7", 0.25));
  e2e::write_file(dir.path() / "rounded.csv", file("0.49", "0.49", 0));
  e2e::write_file(dir.path() / "divided.csv", file("0.5", "0.5", 0));
  auto hb = [&](const char* from, std::vector<std::string> extra, std::string& err) {
    std::vector<std::string> args = {"link", from, "to.csv", "--method", "hb", "--json", "-"};
    args.insert(args.end(), extra.begin(), extra.end());
    RunResult r = vordex(args, {{"to.csv", dir.path() / "to.csv"}, {from, dir.path() / from}});
    EXPECT_EQ(r.status, 0) << r.err;
    err = r.err;
    const std::size_t at = r.out.find("\"A\":");
    return at == std::string::npos ? 0.0 : std::stod(r.out.substr(at + 4));
  };
  std::string err;
  const double divided = hb("divided.csv", {}, err);
  EXPECT_EQ(err.find("latent shares"), std::string::npos) << err;
  const double rounded = hb("rounded.csv", {}, err);
  EXPECT_NE(err.find("rounded.csv: the latent shares of multiple-choice item(s) m0, m1 do not sum to 1 (off by up to "
                     "0.02): divided by their sum"),
            std::string::npos)
      << err;
  EXPECT_NEAR(rounded, divided, 1e-12);
  const double as_given = hb("rounded.csv", {"--mcm-shares", "as-given"}, err);
  EXPECT_NE(err.find("taken as given"), std::string::npos) << err;
  EXPECT_GT(std::fabs(as_given - divided), 1e-4);
  hb("rounded.csv", {"--compat", "plink"}, err);
  EXPECT_NE(err.find("taken as given"), std::string::npos) << err;
  // Beyond 0.05 the file is refused, naming the cell.
  e2e::write_file(dir.path() / "off.csv", file("0.45", "0.45", 0));
  RunResult r = vordex({"link", "off.csv", "to.csv"}, {{"to.csv", dir.path() / "to.csv"}, {"off.csv", dir.path() / "off.csv"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("off.csv:6: column 13 (d2): the latent shares d1 ... d2 sum to 0.900000, not 1"), std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace vordex::link
