// Item files read with a typed format by the dialog run's readers: they link as their CSV copies
// do, transformed items written with the format read back as what was written, and the
// categories file's faults are named.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

#include "engine/engine.h"
#include "itemio/format_items.h"
#include "link/request.h"

namespace vordex::link {
namespace {

namespace fs = std::filesystem;
// The data files in the cases are named relative to this directory, which the build passes in as a
// macro, so the tests don't depend on the directory they are started from.
const fs::path kRoot = VORDEX_SOURCE_DIR;

using Options = std::map<std::string, std::string>;

// Runs one whole link, from option names and values to one result per method. The map hands the
// options over in alphabetical order of their names, not in the order a case lists them, so
// set_option must not depend on that order.
std::vector<MethodResult> linked(const Options& options) {
  Request req;
  for (const auto& [name, value] : options) set_option(req, name, value);
  return solve(load(req, kRoot));
}

TEST(FormatItems, FormatReadFilesLinkAsTheirCsvCopies) {
  // Every third item from 3 to 36, twelve anchors in all.
  const std::string kb = "3,6,9,12,15,18,21,24,27,30,33,36";
  struct Case {
    // Both sides of a case must agree on model, anchors, metric and points. They may differ only
    // in where the items come from, otherwise A and K could differ for another reason than the
    // reading.
    Options format, csv;
  } cases[] = {
      {{{"from", "tests/criterion/data/formx-3pl.dat"}, {"to", "tests/criterion/data/formy-3pl.dat"},
        {"from_format", "(3F10.5)"}, {"to_format", "(3F10.5)"}, {"model", "3pl"}, {"anchors", kb},
        {"from_metric", "normal"}, {"to_metric", "normal"}},
       {{"from", "tests/link/data/kb04-3pl/from.csv"}, {"to", "tests/link/data/kb04-3pl/to.csv"}, {"model", "3pl"},
        {"anchors", kb}, {"from_metric", "normal"}, {"to_metric", "normal"}}},
      {{{"from", "examples/kb04-2pl/formx.dat"}, {"to", "examples/kb04-2pl/formy.dat"}, {"from_format", "(2F10.5)"},
        {"to_format", "(2F10.5)"}, {"model", "2pl"}, {"anchors", kb}},
       {{"from", "tests/link/data/kb04-2pl/from.csv"}, {"to", "tests/link/data/kb04-2pl/to.csv"}, {"model", "2pl"},
        {"anchors", kb}}},
      // Only the FROM file read with a format; b alone.
      {{{"from", "tests/criterion/data/formx-3pl.dat"}, {"to", "tests/link/data/kb04-1pl/to.csv"},
        {"from_format", "(10X,F10.5)"}, {"model", "1pl"}, {"anchors", kb}},
       {{"from", "tests/link/data/kb04-1pl/from.csv"}, {"to", "tests/link/data/kb04-1pl/to.csv"}, {"model", "1pl"},
        {"anchors", kb}}},
      {{{"from", "examples/act-nominal/1998-lumdar.dat"}, {"to", "examples/act-nominal/1997-multilog.dat"},
        {"from_format", "(2F10.5)"}, {"from_form", "lumdar"}, {"to_format", "(12F10.5)"}, {"to_form", "multilog"},
        {"categories", "tests/link/data/categories/act-nominal.csv"}, {"model", "nominal"}, {"anchors", "1-30"}},
       {{"from", "tests/link/data/act-nominal/from.csv"}, {"to", "tests/link/data/act-nominal/to.csv"},
        {"model", "nominal"}, {"anchors", "1-30"}}},
      {{{"from", "examples/graded/from.dat"}, {"to", "examples/graded/to.dat"}, {"from_format", "(4F10.5)"},
        {"to_format", "(4F10.5)"}, {"categories", "tests/link/data/categories/graded.csv"}, {"model", "graded"},
        {"anchors", "1-10"}, {"points", "15"}},
       {{"from", "tests/link/data/graded/from.csv"}, {"to", "tests/link/data/graded/to.csv"}, {"model", "graded"},
        {"anchors", "1-10"}, {"points", "15"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format.at("from"));
    std::vector<MethodResult> f = linked(c.format), v = linked(c.csv);
    // The loop indexes both lists by the same i, so a difference in length has to end the test
    // here.
    ASSERT_EQ(f.size(), v.size());
    for (std::size_t i = 0; i < f.size(); ++i) {
      SCOPED_TRACE(std::string(method_code(f[i].method)));
      // Two runs that stopped early could still agree with each other, so closeness alone would
      // not show that the solution was reached.
      EXPECT_TRUE(f[i].converged);
      // Single-precision values as the dialog stores them, against five-decimal CSV copies.
      EXPECT_NEAR(f[i].A, v[i].A, 1e-6);
      EXPECT_NEAR(f[i].K, v[i].K, 1e-6);
    }
  }
}

TEST(FormatItems, WrittenItemsReadBackWithTheSameFormat) {
  struct Case {
    const char* file;
    Model model;
    // The categories start empty and are filled in the loop for the nominal and graded cases; the
    // 3PL case leaves them empty.
    FormatLayout layout;
    int items;
  } cases[] = {
      {"tests/criterion/data/formx-3pl.dat", Model::ThreePL, {"(3F10.5)", NominalForm::Lumdar, false, {}}, 36},
      {"examples/act-nominal/1998-lumdar.dat", Model::Nominal, {"(2F10.5)", NominalForm::Lumdar, false, {}}, 30},
      {"examples/act-nominal/1997-multilog.dat", Model::Nominal, {"(12F10.5)", NominalForm::Multilog, false, {}}, 30},
      {"examples/graded/from.dat", Model::Graded, {"(4F10.5)", NominalForm::Lumdar, false, {}}, 20},
  };
  // Not const, because the loop completes the layout of the case before using it.
  for (Case& c : cases) {
    SCOPED_TRACE(c.file);
    if (c.model == Model::Nominal) c.layout.categories = {std::vector<int>(30, 5), std::vector<int>(30, 5)};
    // Four categories per item, with the high weight alternating: i = 0 gives 4, i = 1 gives 1, i
    // = 2 gives 4. Both ends a graded item may have it on are thus written and read back.
    if (c.model == Model::Graded)
      for (int i = 0; i < 20; ++i) c.layout.categories.count.push_back(4), c.layout.categories.high.push_back(i % 2 ? 1 : 4);
    std::vector<Item> read = read_format_items(kRoot / c.file, c.file, c.model, c.layout, c.items);
    std::vector<Item> moved;
    // Slopes are divided by 1.25, and difficulties multiplied by 1.25 and then shifted by -0.3: a
    // = 1 becomes 0.8 and b = 1 becomes 0.95. The text written next therefore holds new numbers,
    // not those of the source file.
    for (const Item& it : read) moved.push_back(transform_item(it, 1.25, -0.3));
    std::string text = write_format_items(c.layout, c.model, moved);
    // The process id keeps test processes running at the same time from overwriting each other's
    // file.
    fs::path back = fs::temp_directory_path() / ("vordex-format-" + std::to_string(::getpid()));
    { std::ofstream(back, std::ios::binary) << text; }
    // The stream above was a temporary, destroyed at the end of its statement, so the text is
    // flushed and the file closed before this read. Model, layout and item count are those of the
    // first read.
    std::vector<Item> again = read_format_items(back, "back", c.model, c.layout, c.items);
    // Removed before the checks, since a failing ASSERT_EQ returns from the test at once.
    fs::remove(back);
    ASSERT_EQ(again.size(), moved.size());
    for (std::size_t i = 0; i < moved.size(); ++i) {
      // Five decimals round by at most 5e-6; the tolerance leaves 1e-6 on top of that.
      EXPECT_NEAR(again[i].a, moved[i].a, 6e-6);
      EXPECT_NEAR(again[i].c, moved[i].c, 6e-6);
      for (std::size_t k = 0; k < moved[i].b.size(); ++k) EXPECT_NEAR(again[i].b[k], moved[i].b[k], 6e-6);
      for (std::size_t k = 0; k < moved[i].slopes.size(); ++k) {
        // Slopes and intercepts get a wider tolerance, four times the rounding of a single
        // five-decimal field. An item without slopes skips this loop.
        EXPECT_NEAR(again[i].slopes[k], moved[i].slopes[k], 2e-5);
        EXPECT_NEAR(again[i].intercepts[k], moved[i].intercepts[k], 2e-5);
      }
    }
  }
}

// A format with BZ reads the positions past a record's end as zeros, as the dialog run does:
// a file whose trailing blanks an editor stripped gives the items of its padded copy.
TEST(FormatItems, BlankZeroFormatReadsStrippedRecordsAsPadded) {
  // Two fields of ten columns each. In the stripped file the second field ends early: the first
  // record has 18 characters and the second 14, while the padded copies fill all 20.
  const FormatLayout layout{"(BZ,2F10.5)", NominalForm::Lumdar, false, {}};
  const fs::path dir = fs::temp_directory_path() / ("vordex-bz-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  { std::ofstream(dir / "cut.dat", std::ios::binary) << "     1.2      -0.5\n  1.5       -2\n"; }
  { std::ofstream(dir / "padded.dat", std::ios::binary) << "     1.2      -0.5  \n  1.5       -2      \n"; }
  // Both files must meet the same expectations, which is what makes the stripped copy equal to the
  // padded one.
  for (const char* name : {"cut.dat", "padded.dat"}) {
    SCOPED_TRACE(name);
    const std::vector<Item> items = read_format_items(dir / name, name, Model::TwoPL, layout, 2);
    ASSERT_EQ(items.size(), 2u);
    // Narrowed to float so that an exact comparison holds for values kept in single precision.
    // Where the decimal point is written, as in this field, zeros read after the last digit change
    // nothing.
    EXPECT_EQ(float(items[0].a), 1.2f);
    EXPECT_EQ(float(items[0].b[0]), -0.5f);
    EXPECT_EQ(float(items[1].a), 1.5f);
    // The one value that shows BZ at work: with the blanks ignored, the same field would give
    // -0.00002.
    EXPECT_EQ(float(items[1].b[0]), -20.0f);   // "  -2" and six zero blanks: -2000000, five decimals
  }
  fs::remove_all(dir);
}

TEST(FormatItems, CategoriesFileFaultsAreNamed) {
  struct Case {
    const char* text;
    Model model;
    const char* message;
  } cases[] = {
      {"", Model::Nominal, "c.csv:1: the file is empty"},
      {"test,item,count\n", Model::Nominal, "c.csv:1: expected the header test,item,categories"},
      {"test,item,categories\n", Model::Graded, "c.csv:1: graded items need the column high"},
      {"test,item,categories,high\n", Model::Nominal, "c.csv:1: the column high applies to graded items only"},
      {"test,item,categories\nfrom,2,5\n", Model::Nominal, "c.csv:2: item 2 of the from test: expected item 1"},
      {"test,item,categories\nboth,1,5\n", Model::Nominal, "c.csv:2: test 'both' is neither from nor to"},
      {"test,item,categories\nfrom,1,10\n", Model::Nominal, "c.csv:2: categories 10: from 2 to 9"},
      {"test,item,categories\nfrom,1,x\n", Model::Nominal, "c.csv:2: categories 'x' is not a whole number"},
      {"test,item,categories,high\nto,1,4,2\n", Model::Graded, "c.csv:2: high 2: the high weight is on category 1 or 4"},
      {"test,item,categories\nto,1,4,2\n", Model::Nominal, "c.csv:2: the row has 4 cells, the header 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Stays in place if nothing is thrown, so a fault that goes unnoticed fails the comparison
    // below and shows up in its output.
    std::string what = "(no error)";
    try {
      read_categories(c.text, "c.csv", c.model);
    } catch (const DataError& e) {
      what = e.what();
    }
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(what.rfind(c.message, 0), 0u) << what;
  }
  // Header names are accepted in any case, and CR LF may be mixed with LF. Items are numbered
  // separately within each test, so the row for item 2 of from may follow a row of to.
  CategoryFile ok = read_categories("Test,Item,Categories,High\r\nfrom,1,4,1\nto,1,3,3\nfrom,2,2,2\n", "c", Model::Graded);
  EXPECT_EQ(ok.from.count, (std::vector<int>{4, 2}));
  EXPECT_EQ(ok.from.high, (std::vector<int>{1, 2}));
  EXPECT_EQ(ok.to.count, (std::vector<int>{3}));
}

// The categories file is read as every CSV file is: a spreadsheet's byte order mark, quoted cells,
// a line break inside quotes (the row reported on the line it starts), a quote left open.
TEST(FormatItems, CategoriesFileReadsAsSpreadsheetsWriteIt) {
  // The row of blank cells is skipped, and the blank inside the quoted " 3" does not stop it from
  // being read as 3. The \xBF escape ends at the t only because t is no hex digit; a header
  // starting with a letter from a to f would be drawn into it.
  CategoryFile ok = read_categories("\xEF\xBB\xBFtest,item,categories\r\n\"from\",\"1\",5\n  ,  ,  \nto,1,\" 3\"\n",
                                    "c", Model::Nominal);
  EXPECT_EQ(ok.from.count, (std::vector<int>{5}));
  EXPECT_EQ(ok.to.count, (std::vector<int>{3}));
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"test,item,categories\n\"fr\nom\",1,5\n", "c.csv:2: test 'fr\nom' is neither from nor to"},
      {"test,item,categories\nfrom,1,\"5\n", "c.csv:2: a quoted field is not closed"},
  };
  // The quoting fault must arrive as a DataError too, like the faults in the cells, because no
  // other type is caught here.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string what = "(no error)";
    try {
      read_categories(c.text, "c.csv", Model::Nominal);
    } catch (const DataError& e) {
      what = e.what();
    }
    EXPECT_EQ(what.rfind(c.message, 0), 0u) << what;
  }
}

}  // namespace
}  // namespace vordex::link
