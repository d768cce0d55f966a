// Input records: file bytes split into records, and console lines.
#include "fmtio/records.h"

#include <gtest/gtest.h>

#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "fmtio/errors.h"

namespace vordex::fmtio {
namespace {

// All records of data, then the error number that ended them (-1 at a clean end).
struct Split {
  std::vector<std::string> records;
  int end = 0;
};

Split split(std::string_view data) {
  Split s;
  std::size_t pos = 0;
  for (;;) {
    try {
      s.records.emplace_back(take_file_record(data, pos));
    } catch (const FmtioError& e) {
      s.end = e.number;
      return s;
    }
  }
}

TEST(FileRecords, LineEnds) {
  struct Case {
    std::string data;
    std::vector<std::string> records;
    int end;
  };
  const std::string long_line(kMaxRecord, 'x');
  const Case cases[] = {
      {"", {}, err::kEndOfFile},
      {"a\r\nbc\r\n", {"a", "bc"}, err::kEndOfFile},
      {"a\nbc\n", {"a", "bc"}, err::kEndOfFile},            // line feeds alone end records too
      {"\r\n\r\n", {"", ""}, err::kEndOfFile},               // empty records
      {"a\rb\r\n", {"a\rb"}, err::kEndOfFile},               // a lone CR is a character
      {"a\r\n\x1a\r\nb\r\n", {"a"}, err::kEndOfFile},        // Ctrl-Z starts the end
      {"a\r\n\x1a", {"a"}, err::kEndOfFile},
      {"a\x1a\r\n", {"a\x1a"}, err::kEndOfFile},             // inside a record it is a character
      {"a\r\nlast", {"a"}, err::kNoLineEnd},                 // fails at that line, not earlier
      {"a\r\nlast\r", {"a"}, err::kNoLineEnd},
      {long_line + "\r\n", {long_line}, err::kEndOfFile},  // 1024 characters fit
      {long_line + "y\r\n", {}, err::kRecordTooLong},
      {"a\r\n" + long_line + "y", {"a"}, err::kRecordTooLong},
      {std::string("\0\xff\r\n", 4), {std::string("\0\xff", 2)}, err::kEndOfFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.data.substr(0, 20)));
    const Split s = split(c.data);
    EXPECT_EQ(s.records, c.records);
    EXPECT_EQ(s.end, c.end);
  }
}

TEST(FileRecords, FailureLeavesPositionAndEndRepeats) {
  const std::string data = "a\r\nb";
  std::size_t pos = 0;
  EXPECT_EQ(take_file_record(data, pos), "a");
  EXPECT_EQ(pos, 3u);
  EXPECT_THROW(take_file_record(data, pos), FmtioError);
  EXPECT_EQ(pos, 3u);
  std::size_t end = data.size() + 10;  // past the end stays the end
  try {
    take_file_record(data, end);
    FAIL();
  } catch (const FmtioError& e) {
    EXPECT_EQ(e.number, err::kEndOfFile);
  }
}

TEST(ConsoleLines, ReadsLinesAndEnd) {
  std::istringstream in("first\r\n\nthird\rx\n\x1a\nafter\nno end");
  std::string line;
  ASSERT_TRUE(read_stream_line(in, line));
  EXPECT_EQ(line, "first");
  ASSERT_TRUE(read_stream_line(in, line));
  EXPECT_EQ(line, "");
  ASSERT_TRUE(read_stream_line(in, line));
  EXPECT_EQ(line, "third\rx");
  EXPECT_FALSE(read_stream_line(in, line));  // Ctrl-Z at the start of a line: end of input
  ASSERT_TRUE(read_stream_line(in, line));
  EXPECT_EQ(line, "after");
  ASSERT_TRUE(read_stream_line(in, line));   // a last line without its line feed
  EXPECT_EQ(line, "no end");
  EXPECT_FALSE(read_stream_line(in, line));
  EXPECT_FALSE(read_stream_line(in, line));
}

TEST(ConsoleLines, ReadStopsAsSoonAsALineIsTooLong) {
  const std::string record(kMaxRecord, 'z');
  struct Case {
    std::string input;
    std::size_t size;    // of the line returned
    std::string unread;  // what the read left in the stream
  };
  const Case cases[] = {
      {record + "\r\nnext\n", kMaxRecord, "next\n"},             // the longest record, with CR LF
      {record + "yy\nnext\n", kMaxRecord + 1, "y\nnext\n"},       // too long at its 1025th character
      {record + "\ry\nnext\n", kMaxRecord + 2, "\nnext\n"},      // a carriage return inside the line
      {std::string(100000, 'z') + "\n", kMaxRecord + 1, std::string(100000 - kMaxRecord - 1, 'z') + "\n"},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.input);
    std::string line;
    ASSERT_TRUE(read_stream_line(in, line));
    EXPECT_EQ(line.size(), c.size);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.unread);
  }
}

}  // namespace
}  // namespace vordex::fmtio
