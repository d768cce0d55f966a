// Reading an input whole or record by record with a bound on what is kept, whatever the input is:
// a regular file, a pipe, a FIFO or a device.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace vordex::fileio {

// The most bytes an input file (an item file, a categories file) may hold. The size a file reports
// is never trusted: the bytes are counted as they are read, so a pipe or a device that never ends
// is refused at the bound.
inline constexpr std::size_t kMaxInputBytes = std::size_t{256} << 20;

// The whole input, at most limit bytes. Throws IoError: "is a folder, not a file", "cannot be
// opened (...)", "read failed (...)", or, at the first byte past limit, "holds more than N MiB"
// (too_large_text). Memory: the bytes read and, for a regular file, nothing more.
std::string read_bounded(const std::filesystem::path& path, std::size_t limit = kMaxInputBytes);

// The name that stands for standard input where a command line names an input file.
inline constexpr std::string_view kStandardInput = "-";

// Standard input, read whole: at most limit bytes, with read_bounded's errors. It is left open.
std::string read_standard_input(std::size_t limit = kMaxInputBytes);

// The message of an input past its bound: "holds more than 256 MiB, the most an input file may hold".
std::string too_large_text(std::size_t limit);

// Counts the non-blank lines (a line holding more than blanks, tabs and a carriage return) of an
// input, reading it in blocks and keeping none: a line of more than max_line characters (its line
// feed and one carriage return before it not counted) ends the count with LineTooLong, and the
// count stops at stop_after non-blank lines, so neither a long line nor a long input is read whole.
struct LineCount {
  std::size_t lines = 0;       // non-blank lines counted (at most stop_after)
  std::size_t long_line = 0;   // 1-based number of the first line longer than max_line; 0: none
};
LineCount count_lines(const std::filesystem::path& path, std::size_t max_line, std::size_t stop_after);

}  // namespace vordex::fileio
