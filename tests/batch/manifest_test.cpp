// The manifest parser on its own: which column names it takes, how it reads cells, and the line
// each problem is reported on.
#include <gtest/gtest.h>

#include "batch/manifest.h"

namespace vordex::batch {
namespace {

Manifest parse(const std::string& text) { return parse_manifest(text, "/study", "m.csv"); }

// The item positions of an anchor list as the option table parsed it; a name is none.
std::vector<std::size_t> positions(const std::vector<link::AnchorEntry>& entries) {
  std::vector<std::size_t> out;
  for (const link::AnchorEntry& e : entries) {
    EXPECT_FALSE(e.by_name) << e.name;
    for (std::size_t n = e.first; n <= e.last; ++n) out.push_back(n);
  }
  return out;
}

std::string problems(const std::string& text) {
  try {
    parse(text);
  } catch (const link::UsageError& e) {
    return e.what();
  }
  return "";
}

// Column names ignore case and surrounding spaces, and '-' reads as '_': the option's name as the
// link command spells it is a column name.
TEST(Manifest, ColumnNamesAreTheOptionsSpelledEitherWay) {
  struct Case {
    const char* header;
    const char* cells;
  };
  const Case cases[] = {
      {"id,from,to,to-anchors,anchors", "a,x.csv,y.csv,\"4,5\",\"1,2\""},
      {"ID , From ,TO,To_Anchors,Anchors", "a,x.csv,y.csv,\"4,5\",\"1,2\""},
      {"id,from,to,TO-ANCHORS,anchors", "a,x.csv,y.csv,\"4,5\",\"1,2\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    const Manifest m = parse(std::string(c.header) + "\n" + c.cells + "\n");
    ASSERT_EQ(m.rows.size(), 1u);
    ASSERT_TRUE(m.rows[0].request.to_anchors);
    EXPECT_EQ(positions(*m.rows[0].request.to_anchors), (std::vector<std::size_t>{4, 5}));
    EXPECT_EQ(positions(m.rows[0].request.anchors), (std::vector<std::size_t>{1, 2}));
  }
  for (const char* dashed : {"from-metric", "from-format", "to-form", "from-items"}) {
    SCOPED_TRACE(dashed);
    EXPECT_EQ(problems(std::string("id,from,to,") + dashed + "\na,x.csv,y.csv,\n"), "");
  }
}

// Cells as spreadsheets write them: a byte order mark, CR LF, quoted commas and line breaks;
// rows of empty cells skipped; problems reported on the line where their row starts.
TEST(Manifest, CellsAndLinesAsSpreadsheetsWriteThem) {
  const Manifest m = parse(
      "\xEF\xBB\xBFid,from,to,method\r\n"
      "first,x.csv,y.csv,\"mm,sl\"\r\n"
      ",,,\r\n"
      "b,  sub/x.csv ,y.csv,\r\n");
  ASSERT_EQ(m.rows.size(), 2u);
  EXPECT_EQ(m.rows[0].request.methods, (std::vector<link::Method>{link::Method::MeanMean, link::Method::StockingLord}));
  EXPECT_EQ(m.rows[1].line, 4);
  EXPECT_EQ(m.rows[1].id, "b");
  EXPECT_EQ(m.rows[1].request.from, "sub/x.csv");
  EXPECT_EQ(m.dir, "/study");
  // The multi-line id is refused, on line 2 where its row starts; the next row's problem on line 4.
  EXPECT_EQ(problems("id,from,to,points\n\"a\nb\",x.csv,y.csv,41\n,x.csv,y.csv,41\n"),
            "the manifest has 2 problems; nothing was run:\n"
            "  m.csv:2: the id holds a line break\n"
            "  m.csv:4: the id is empty");
}

TEST(Manifest, EveryProblemIsListedWithItsLine) {
  struct Case {
    const char* text;
    const char* problems;
  };
  const Case cases[] = {
      {"", "m.csv: the manifest is empty (it needs a header row)"},
      {"id,from\n", "the manifest has 1 problem; nothing was run:\n  m.csv:1: the manifest has no 'to' column"},
      {"id,from,to,,colour\n",
       "the manifest has 2 problems; nothing was run:\n  m.csv:1: column 4 has no name\n"
       "  m.csv:1: unknown column 'colour'"},
      {"id,from,to\na,x.csv\n ,x.csv,y.csv\na,x.csv,y.csv\nb,,y.csv\na,x.csv,y.csv\n",
       "the manifest has 4 problems; nothing was run:\n  m.csv:2: the row has 2 cells, the header 3\n"
       "  m.csv:3: the id is empty\n  m.csv:5: the 'from' cell is empty\n"
       "  m.csv:6: id 'a' is used already on line 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(problems(c.text), c.problems);
  }
}

}  // namespace
}  // namespace vordex::batch
