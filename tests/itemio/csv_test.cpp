// The manifest's CSV reading and the quoting of result fields.
#include <gtest/gtest.h>

#include "itemio/cells.h"
#include "itemio/csv.h"

namespace vordex::link {
namespace {

using Fields = std::vector<std::string>;

TEST(Csv, ReadsRecordsAsSpreadsheetsWriteThem) {
  struct Case {
    const char* text;
    std::vector<std::pair<int, Fields>> records;  // line, fields
  };
  const Case cases[] = {
      {"a,b\n1,2\n", {{1, {"a", "b"}}, {2, {"1", "2"}}}},
      {"a,b\r\n1,2", {{1, {"a", "b"}}, {2, {"1", "2"}}}},             // CR LF, no final line end
      {"\xEF\xBB\xBFid\n\nx\n", {{1, {"id"}}, {3, {"x"}}}},            // byte order mark, empty line
      {"a,,\n", {{1, {"a", "", ""}}}},                                  // empty cells kept
      {"\"x,y\",\"say \"\"hi\"\"\"\n", {{1, {"x,y", "say \"hi\""}}}},  // commas and quotes inside
      {"\"two\nlines\",z\nnext\n", {{1, {"two\nlines", "z"}}, {3, {"next"}}}},
      {"\"\"\r\n", {{1, {""}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::vector<CsvRecord> got = parse_csv(c.text);
    ASSERT_EQ(got.size(), c.records.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].line, c.records[i].first);
      EXPECT_EQ(got[i].fields, c.records[i].second);
    }
  }
}

TEST(Csv, RefusesBrokenQuotingNamingTheLine) {
  for (auto [text, line] : {std::pair{"a\n\"open,b\n", "line 2"}, std::pair{"a\nb\n\"x\"y\n", "line 3"}}) {
    try {
      parse_csv(text);
      ADD_FAILURE() << text;
    } catch (const CsvError& e) {
      EXPECT_NE(std::string(e.what()).find(line), std::string::npos) << e.what();
    }
  }
}

TEST(Csv, QuotedFieldsReadBackAsWrittenOnOneLine) {
  // Quotes inside, a leading quote (which a reader takes for a quoted cell), a lone quote,
  // commas, spaces at the ends, line breaks (LF and CR LF: a record stays one line).
  for (std::string v : {"plain", "a,b", "say \"x\"", "\"leading", "\"", "\"\"", "ends\"", "a,\"b\",c", " padded ",
                        "", "x\ny", "x\r\ny,\"z\""}) {
    SCOPED_TRACE(v);
    const std::string line = csv_field(v) + "," + csv_field("next") + "\n";
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    const auto rec = parse_csv(line);
    ASSERT_EQ(rec.size(), 1u);
    for (char& c : v)
      if (c == '\n' || c == '\r') c = ' ';
    EXPECT_EQ(rec[0].fields, (Fields{v, "next"}));
    // The item file reader, which trims blanks around unquoted cells, reads it back too.
    std::string error;
    EXPECT_EQ(split_cells(std::string_view(line).substr(0, line.size() - 1), ',', &error), (Fields{v, "next"}));
    EXPECT_EQ(error, "");
  }
}

}  // namespace
}  // namespace vordex::link
