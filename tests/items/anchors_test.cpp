// Anchor item lists: identifiers, ranges, the carried first number and range end, the limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "items/anchors.h"

namespace vordex {
namespace {

struct Parsed {
  int32_t count;
  std::vector<int32_t> kept;  // the identifiers kept for flags, in list order
};

Parsed parse(AnchorListState& st, const std::string& line) {
  st.line.fill(' ');
  for (std::size_t i = 0; i < line.size() && i < st.line.size(); ++i) st.line[i] = line[i];
  const int32_t count = parse_anchor_line(st);
  const int32_t kept = count < 100 ? count : 100;
  return {count, std::vector<int32_t>(st.ids.begin(), st.ids.begin() + kept)};
}

struct Case {
  const char* line;
  int32_t count;
  std::vector<int32_t> ids;
};

TEST(AnchorLine, ParsesNumbersRangesAndSeparators) {
  const Case cases[] = {
      {"1,2,3:", 3, {1, 2, 3}},
      {"1-5,9:", 6, {1, 2, 3, 4, 5, 9}},
      {"5-5:", 1, {5}},
      {"5-4:", 0, {}},                 // downward by one: nothing
      {"9-2,4:", 1, {4}},              // further down: nothing, and the count never shrinks
      {"4,4:", 2, {4, 4}},
      {"1,2,:", 3, {1, 2, 2}},         // an empty entry repeats the last first number
      {"3-5,:", 4, {3, 4, 5, 3}},
      {"1 2,3:", 2, {12, 3}},          // blanks do not end a number
      {"A7,B8:", 2, {7, 8}},
      {"2,3:4,5", 2, {2, 3}},          // nothing after the colon
      {" 3 , 6 , 9 :", 3, {3, 6, 9}},
      {"0,101,7:", 3, {0, 101, 7}},    // counted; only 7 can set a flag
      {"1,2,3", 3, {1, 2, 3}},         // no colon: the list ends with the line
      {"1,2,3,", 3, {1, 2, 3}},        // ... and a separator before the end adds nothing
      {"", 0, {}},
      {"4-:", 0, {}},                  // the range end keeps its start value 0: 4..0 is downward
      {":", 1, {0}},                   // a colon alone: the first number as the run began
  };
  for (const Case& c : cases) {
    AnchorListState st;  // a fresh run: first number and range end 0
    const Parsed p = parse(st, c.line);
    EXPECT_EQ(p.count, c.count) << c.line;
    if (p.count == c.count) {
      EXPECT_EQ(p.kept, c.ids) << c.line;
    }
  }
}

TEST(AnchorLine, FirstNumberAndRangeEndCarryOverBetweenLines) {
  AnchorListState st;
  EXPECT_EQ(parse(st, "1-4,7:").count, 5);
  const Parsed again = parse(st, ":");  // the first number left by the previous line
  EXPECT_EQ(again.count, 1);
  EXPECT_EQ(again.kept, std::vector<int32_t>({7}));
  const Parsed range = parse(st, "2-:");  // the range end left by the previous line
  EXPECT_EQ(range.kept, std::vector<int32_t>({2, 3, 4}));
}

TEST(AnchorLine, KeepsAtMostOneHundredIdentifiersAndCountsOn) {
  AnchorListState st;
  const Parsed p = parse(st, "1-100,5,6-7:");
  EXPECT_EQ(p.count, 103);
  ASSERT_EQ(p.kept.size(), 100u);
  EXPECT_EQ(p.kept.front(), 1);
  EXPECT_EQ(p.kept.back(), 100);

  // Numbers too long for an integer stay the largest integer; a range up to it is counted
  // without being walked.
  const Parsed big = parse(st, "99999999999999,1-99999999999999:");
  EXPECT_EQ(big.count, 2147483647);
  EXPECT_EQ(big.kept[0], 2147483647);
  EXPECT_EQ(big.kept[1], 1);
  EXPECT_EQ(big.kept[99], 99);
}

}  // namespace
}  // namespace vordex

namespace vordex {
namespace {

// Any line: the parse ends (ranges are counted, not walked), and neither the count nor any
// identifier kept is negative, whatever the numbers carried over from the line before.
TEST(AnchorLine, AnyLineEndsWithASoundCount) {
  const char alphabet[] = "0123456789,,,--::  9x";
  unsigned seed = 12345;
  AnchorListState st;  // carried over from line to line, as in a run
  for (int trial = 0; trial < 20000; ++trial) {
    std::string line;
    for (int i = 0; i < 72; ++i) {
      seed = seed * 1103515245u + 12345u;
      line += alphabet[(seed >> 16) % (sizeof alphabet - 1)];
    }
    const Parsed p = parse(st, line);
    ASSERT_GE(p.count, 0) << line;
    for (int32_t id : p.kept) ASSERT_GE(id, 0) << line;
  }
}

}  // namespace
}  // namespace vordex
