// CSV/TSV item files: what is read under each model, the error for each kind of fault (file,
// line, column), and the layout kept when transformed items are written back.
#include <gtest/gtest.h>

#include <string>

#include "itemio/item_table.h"
#include "link/request.h"

namespace vordex::link {
namespace {

std::string error_of(const std::string& text, Model m) {
  try {
    read_item_table(text, "f.csv", m);
  } catch (const DataError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(ItemTable, ReadsEveryModelsColumns) {
  ItemTable d = read_item_table("item,a,b,c\nQ1,1.2,-0.5,0.2\nQ2,0.8,+1e-1,0\n", "f.csv", Model::ThreePL);
  ASSERT_EQ(d.items.size(), 2u);
  EXPECT_EQ(d.items[0].id, "Q1");
  EXPECT_EQ(d.items[0].a, 1.2);
  EXPECT_EQ(d.items[0].b, std::vector<double>{-0.5});
  EXPECT_EQ(d.items[0].c, 0.2);
  EXPECT_EQ(d.items[1].b, std::vector<double>{0.1});

  // Columns in any order and case; the item column is optional (items are then numbered).
  ItemTable g = read_item_table("B1,b2,A,b3\n-1,0,1.5,1\n-0.5,0.5,1.1,\n", "f.csv", Model::Graded);
  EXPECT_EQ(g.items[0].b, (std::vector<double>{-1, 0, 1}));
  EXPECT_EQ(g.items[1].b, (std::vector<double>{-0.5, 0.5}));
  EXPECT_EQ(g.items[1].id, "2");

  ItemTable n = read_item_table("item,a1,a2,a3,c1,c2,c3\n1,-1,0,1,0.5,0,-0.5\n2,-1,1,,0,0,\n", "f.csv",
                                Model::Nominal);
  EXPECT_EQ(n.items[0].slopes, (std::vector<double>{-1, 0, 1}));
  EXPECT_EQ(n.items[1].intercepts, (std::vector<double>{0, 0}));

  // 1PL: b alone, or with one slope shared by every item.
  EXPECT_EQ(read_item_table("b\n0.5\n", "f.csv", Model::OnePL).items[0].a, 1.0);
  EXPECT_EQ(read_item_table("item,a,b\n1,1.7,0\n2,1.7,1\n", "f.csv", Model::OnePL).items[1].a, 1.7);
}

TEST(ItemTable, TabsQuotesByteOrderMarkAndWindowsLineEnds) {
  ItemTable t = read_item_table("\xEF\xBB\xBFitem\ta\tb\r\n\"x, \"\"1\"\"\"\t1.0\t0.5\r\n\r\n", "f.tsv", Model::TwoPL);
  EXPECT_EQ(t.separator, '\t');
  EXPECT_TRUE(t.crlf);
  EXPECT_TRUE(t.bom);
  ASSERT_EQ(t.items.size(), 1u);
  EXPECT_EQ(t.items[0].id, "x, \"1\"");
  EXPECT_EQ(t.items[0].b[0], 0.5);
}

TEST(ItemTable, EachFaultNamesFileLineAndColumn) {
  struct Case {
    const char* text;
    Model model;
    const char* message;
  } cases[] = {
      {"", Model::TwoPL, "f.csv:1: the file is empty"},
      {"item,a,b\n", Model::TwoPL, "f.csv:1: the file has a header but no items"},
      {"item,a\n1,1\n", Model::TwoPL, "f.csv:1: the header has no column b"},
      {"item,b\n1,0\n", Model::ThreePL, "f.csv:1: the header has no column a"},
      {"item;a;b,se\n1;1;0,1\n", Model::TwoPL, "f.csv:1: the header has no column a; expected columns item,a,b (the lines were split at ','"},
      {"item,a,b,A\n", Model::TwoPL, "f.csv:1: column A appears twice"},
      {"item,a,b1,b3\n", Model::Graded, "f.csv:1: the header has no column b2"},
      {"item,a,b\n1,1.0,x\n", Model::TwoPL, "f.csv:2: column 3 (b): 'x' is not a number"},
      {"item,a,b\n1,1.0,1.5.2\n", Model::TwoPL, "f.csv:2: column 3 (b): '1.5.2' is not a number"},
      {"item,a,b\n\n1,1.0,nan\n", Model::TwoPL, "f.csv:3: column 3 (b): 'nan' is not a finite number"},
      {"item,a,b\n1,,0\n", Model::TwoPL, "f.csv:2: column 2 (a): the cell is empty"},
      {"item,a,b\n1,NA,0\n", Model::TwoPL, "f.csv:2: column 2 (a): 'NA': the model needs a value here"},
      {"item,a,b,g\n1,1,0,na\n", Model::ThreePL, "f.csv:2: column 4 (g): 'na': the model needs a value here"},
      {"item,a,b,g,u\n1,1,0,0.1,0.98\n", Model::ThreePL,
       "f.csv:2: column 5 (u): '0.98': an upper asymptote below 1 (a four-parameter item) is not a model"},
      {"item,a,b,c,g\n1,1,0,0.1,0.1\n", Model::ThreePL, "f.csv:1: columns c and g both hold the lower asymptote"},
      {"item;a;b\n1;1,5;1.234,5\n", Model::TwoPL, "f.csv:2: column 3 (b): '1.234,5' is not a number with the "
       "decimal mark ,"},
      {"item,a,b\n1,1,0,7\n", Model::TwoPL, "f.csv:2: the row has 4 cells, the header 3 (the lines were split at ','"},
      {"item,a,b\n1,-1,0\n", Model::TwoPL, "f.csv:2: column 2 (a): '-1': a slope must be positive"},
      {"item,a,b,c\n1,1,0,1\n", Model::ThreePL, "f.csv:2: column 4 (c): '1': a lower asymptote lies in [0, 1)"},
      {"item,a,b,c\n1,1,0,0.2\n", Model::TwoPL, "f.csv:2: column 4 (c): a lower asymptote other than 0 needs --model 3pl"},
      {"item,a,b\n\"1,1,0\n", Model::TwoPL, "f.csv:2: a quoted cell is not closed"},
      {"item,a,b1,b2,b3\n1,1,0,,1\n", Model::Graded, "f.csv:2: column 5 (b3): threshold 3 follows an empty threshold"},
      {"item,a,b1,b2\n1,1,0.5,-0.5\n", Model::Graded, "f.csv:2: column 4 (b2): thresholds must be in ascending order"},
      {"item,a1,a2,c1,c2\n1,1,2,0,\n", Model::Nominal, "f.csv:2: column 5 (c2): the cell is empty"},
      {"item,a1,a2,c1,c2\n1,1,,0,\n", Model::Nominal, "f.csv:2: column 3 (a2): the cell is empty"},
      {"item,a,b\n1,1.5,0\n2,1.0,1\n", Model::OnePL, "f.csv:3: one-parameter items share one slope"},
      {"item,a,b\n1,1,\x01\n", Model::TwoPL, "f.csv:2: column 3 (b): '\\x01' is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_of(c.text, c.model).rfind(c.message, 0), 0u) << error_of(c.text, c.model);
  }
}

// The shapes R writes, byte for byte as write.csv and write.csv2 write them.
TEST(ItemTable, FilesAsRAndSpreadsheetsWriteThem) {
  // write.csv: the row names under an empty header name the items; NA is no value.
  ItemTable g = read_item_table("\"\",\"a\",\"b1\",\"b2\",\"b3\"\n\"G1\",1.2,-1,0,1\n\"G2\",0.8,-0.5,0.5,NA\n"
                                "\"G3\",1.5,0,NA,NA\n", "g.csv", Model::Graded);
  ASSERT_EQ(g.items.size(), 3u);
  EXPECT_TRUE(g.named);
  EXPECT_EQ(g.items[2].id, "G3");
  EXPECT_EQ(g.items[1].b, (std::vector<double>{-0.5, 0.5}));
  EXPECT_EQ(g.items[2].b, std::vector<double>{0});
  EXPECT_TRUE(g.ignored.empty());

  // write.csv2: semicolons and decimal commas, known from the header line; se_a is no parameter.
  ItemTable e = read_item_table("\"item\";\"a\";\"b\";\"c\";\"se_a\"\n\"Q1\";1,25;-0,5;0,2;0,1\n"
                                "\"Q2\";0,75;0,3;0,15;0,2\n", "e.csv", Model::ThreePL);
  EXPECT_EQ(e.separator, ';');
  EXPECT_EQ(e.decimal, ',');
  EXPECT_EQ(e.items[0].a, 1.25);
  EXPECT_EQ(e.items[0].b, std::vector<double>{-0.5});
  EXPECT_EQ(e.items[1].c, 0.15);
  EXPECT_EQ(e.ignored, std::vector<std::string>{"se_a"});
  // Written back with its decimal commas.
  std::vector<Item> moved;
  for (const Item& it : e.items) moved.push_back(transform_item(it, 0.5, 1.0));
  EXPECT_EQ(write_item_table(e, moved, Model::ThreePL),
            "\"item\";\"a\";\"b\";\"c\";\"se_a\"\n\"Q1\";2,5;0,75;0,2;0,1\n\"Q2\";1,5;1,15;0,15;0,2\n");

  // write.csv2 with row names beside an item column: the row numbers are ignored, the item column names.
  ItemTable rn = read_item_table("\"\";\"item\";\"a\";\"b\"\n\"1\";\"Q1\";1,25;-0,5\n", "r.csv", Model::TwoPL);
  EXPECT_EQ(rn.items[0].id, "Q1");
  EXPECT_EQ(rn.ignored, std::vector<std::string>{"column 1 (no name)"});

  // A coefficient table as R prints it: a, b, g (read as c), u = 1; names in any case.
  ItemTable cf = read_item_table("\"\",\"A\",\"B\",\"G\",\"U\"\n\"V1\",1.1,0.2,0.15,1\n\"V2\",0.9,-0.4,0.2,1\n",
                                 "coef.csv", Model::ThreePL);
  EXPECT_EQ(cf.items[1].id, "V2");
  EXPECT_EQ(cf.items[0].c, 0.15);
  EXPECT_EQ(cf.items[1].a, 0.9);

  // The separator and decimal mark set by the user win over the header line.
  ItemTable forced = read_item_table("item;a;b\nx;1.5;0.25\n", "s.csv", Model::TwoPL, {';', '.'});
  EXPECT_EQ(forced.items[0].a, 1.5);
}

TEST(ItemTable, WritingBackKeepsTheLayoutAndTheTextOfUnchangedCells) {
  const std::string text = "item\ta\tb\tc\r\n\"q 1\"\t1.20\t-0.50\t0.200\r\nq2\t0.80\t0.25\t0.150\r\n";
  ItemTable t = read_item_table(text, "f.tsv", Model::ThreePL);
  EXPECT_EQ(write_item_table(t, t.items, Model::ThreePL), text);
  std::vector<Item> moved;
  for (const Item& it : t.items) moved.push_back(transform_item(it, 2.0, 1.0));
  EXPECT_EQ(write_item_table(t, moved, Model::ThreePL),
            "item\ta\tb\tc\r\n\"q 1\"\t0.6\t0\t0.200\r\nq2\t0.4\t1.5\t0.150\r\n");

  // Unused graded cells stay empty.
  ItemTable g = read_item_table("item,a,b1,b2\n1,1,-1,1\n2,2,0,\n", "g.csv", Model::Graded);
  std::vector<Item> gm;
  for (const Item& it : g.items) gm.push_back(transform_item(it, 1.0, 0.5));
  EXPECT_EQ(write_item_table(g, gm, Model::Graded), "item,a,b1,b2\n1,1,-0.5,1.5\n2,2,0.5,\n");
}

}  // namespace
}  // namespace vordex::link
