// The small parsers every command reads option values and cells with.
#include <gtest/gtest.h>

#include <cmath>

#include "cli/text.h"

namespace vordex::cli {
namespace {

// The whole text has to be one number: blanks on either side, a second sign or a decimal comma
// refuse it. So do 1e400, which overflows a double, and the words nan and inf.
TEST(CliText, RealNumbersFillTheTextAndAreFinite) {
  struct Case {
    const char* text;
    bool read;
    double value;
  } cases[] = {{"1.5", true, 1.5},   {"+1.5", true, 1.5},   {"-2", true, -2},     {"1e3", true, 1000},
               {"++1", false, 0},    {"+-1", false, 0},     {" 1", false, 0},     {"1 ", false, 0},
               {"1,5", false, 0},    {"1e400", false, 0},   {"nan", false, 0},    {"inf", false, 0},
               {"", false, 0},       {"+", false, 0},       {"0x10", false, 0}};
  for (const Case& c : cases) {
    double x = 0;
    EXPECT_EQ(parse_real(c.text, x), c.read) << "'" << c.text << "'";
    // The value is compared only for texts that read; the 0 in the refused rows is a filler.
    if (c.read) EXPECT_EQ(x, c.value) << c.text;
  }
}

TEST(CliText, WholeNumbersBooleansListsAndNames) {
  EXPECT_EQ(whole_number<int>("42"), 42);
  // The last of these is all digits but exceeds a 32-bit int, so it must be refused, not cut down.
  for (const char* bad : {"", "4 2", "-", "1.0", " 1", "99999999999"}) EXPECT_FALSE(whole_number<int>(bad)) << bad;
  EXPECT_FALSE(whole_number<unsigned>("-1"));
  for (const char* yes : {"true", "YES", " on ", "1"}) EXPECT_EQ(parse_bool(yes), true) << yes;
  for (const char* no : {"false", "No", "off", "0", "", "  "}) EXPECT_EQ(parse_bool(no), false) << no;
  for (const char* neither : {"t", "2", "yess"}) EXPECT_FALSE(parse_bool(neither)) << neither;
  // Pieces are trimmed and an empty one keeps its place, so two commas in a row give four pieces
  // here.
  EXPECT_EQ(split_list(" a, b ,,c "), (std::vector<std::string>{"a", "b", "", "c"}));
  EXPECT_EQ(split_list(""), (std::vector<std::string>{""}));
  EXPECT_EQ(split_list("1;2", ';'), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(trim(" \t x y \r\n"), "x y");
  // A key is lower case with underscores, while an option name keeps its case, so from-D stays
  // --from-D.
  EXPECT_EQ(option_key("From-Metric"), "from_metric");
  EXPECT_EQ(option_name("to_anchors"), "--to-anchors");
  EXPECT_EQ(option_name("from-D"), "--from-D");
}

}  // namespace
}  // namespace vordex::cli
