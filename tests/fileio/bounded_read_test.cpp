// Bounded reading: every kind of input stops at its bound, whatever size it reports, and a record
// count never keeps a line.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "fileio/bounded_read.h"
#include "fileio/errors.h"
#include "support/scratch.h"

namespace vordex::fileio {
namespace {

using test_support::ScratchDir;
using test_support::write_file;

std::string error_of(const std::filesystem::path& p, std::size_t limit) {
  try {
    read_bounded(p, limit);
  } catch (const IoError& e) {
    return e.what();
  }
  return "(no error)";
}

// A FIFO in the folder and a thread that writes text into it and closes it.
struct FedFifo {
  FedFifo(const std::filesystem::path& p, std::string text) : path(p) {
    if (::mkfifo(p.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    writer = std::thread([p, text] {
      int fd = ::open(p.c_str(), O_WRONLY);
      if (fd < 0) return;
      std::size_t at = 0;
      while (at < text.size()) {
        ssize_t n = ::write(fd, text.data() + at, text.size() - at);
        if (n <= 0) break;
        at += std::size_t(n);
      }
      ::close(fd);
    });
  }
  ~FedFifo() { writer.join(); }
  std::filesystem::path path;
  std::thread writer;
};

TEST(BoundedRead, ARegularFileUpToTheBoundAndNotAByteMore) {
  ScratchDir dir;
  write_file(dir / "at.csv", std::string(1000, 'x'));
  write_file(dir / "past.csv", std::string(1001, 'x'));
  write_file(dir / "empty.csv", "");
  EXPECT_EQ(read_bounded(dir / "at.csv", 1000), std::string(1000, 'x'));
  EXPECT_EQ(read_bounded(dir / "empty.csv", 1000), "");
  EXPECT_EQ(error_of(dir / "past.csv", 1000), "holds more than 1000 bytes, the most an input file may hold");
  EXPECT_EQ(too_large_text(kMaxInputBytes), "holds more than 256 MiB, the most an input file may hold");
}

// A FIFO and a device report no size: the bytes are counted as they come (the size was the only
// bound before, so these read on without end).
TEST(BoundedRead, AFifoOrADeviceStopsAtTheBound) {
  ScratchDir dir;
  {
    FedFifo small(dir / "small", std::string(700, 'y'));
    EXPECT_EQ(read_bounded(small.path, 1000), std::string(700, 'y'));
  }
  {
    // Within one pipe buffer, so the writer is done before the reader stops.
    FedFifo big(dir / "big", std::string(3000, 'z'));
    EXPECT_EQ(error_of(big.path, 1000), "holds more than 1000 bytes, the most an input file may hold");
  }
  ASSERT_EQ(::mknod((dir / "zero").c_str(), S_IFCHR | 0600, makedev(1, 5)), 0) << "mknod needs root";
  EXPECT_EQ(error_of(dir / "zero", 1 << 20), "holds more than 1 MiB, the most an input file may hold");
}

TEST(BoundedRead, FoldersAndMissingFilesAreNamedAsSuch) {
  ScratchDir dir;
  EXPECT_EQ(error_of(dir.path(), 1000), "is a folder, not a file");
  EXPECT_EQ(error_of(dir / "none.csv", 1000), "cannot be opened (No such file or directory)");
}

TEST(CountLines, CountsNonBlankLinesAndStopsAtALongLineOrTheCount) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t max_line, stop_after;
    LineCount want;
  };
  const Case cases[] = {
      {"blank lines and a last line without a line feed", "a\n \t\r\n\nb\r\nc", 10, 100, {3, 0}},
      {"a line of exactly the limit, CR LF not counted", std::string(10, 'x') + "\r\nx\n", 10, 100, {2, 0}},
      {"a line one past the limit", "x\n" + std::string(11, 'x') + "\n", 10, 100, {1, 2}},
      {"a long last line without a line feed", "x\n\n" + std::string(11, 'x'), 10, 100, {1, 3}},
      {"a carriage return inside a line counts", std::string(10, 'x') + "\rx\n", 10, 100, {0, 1}},
      {"a long blank line is long too", std::string(11, ' ') + "\n", 10, 100, {0, 1}},
      {"the count stops at stop_after", "a\nb\nc\nd\n" + std::string(50, 'x'), 10, 3, {3, 0}},
      {"empty", "", 10, 100, {0, 0}},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    write_file(dir / "f", c.text);
    LineCount got = count_lines(dir / "f", c.max_line, c.stop_after);
    EXPECT_EQ(got.lines, c.want.lines) << c.what;
    EXPECT_EQ(got.long_line, c.want.long_line) << c.what;
  }
}

// A sparse file of 2 GiB of NUL bytes is one line: the count ends at its first characters past the
// limit, having read one block, not the whole line.
TEST(CountLines, AHugeLineIsNotReadWhole) {
  ScratchDir dir;
  {
    int fd = ::open((dir / "sparse").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t(2) << 30), 0);
    ::close(fd);
  }
  LineCount got = count_lines(dir / "sparse", 1024, 101);
  EXPECT_EQ(got.long_line, 1u);
  ASSERT_EQ(::mknod((dir / "zero").c_str(), S_IFCHR | 0600, makedev(1, 5)), 0);
  EXPECT_EQ(count_lines(dir / "zero", 1024, 101).long_line, 1u);
}

}  // namespace
}  // namespace vordex::fileio
