// The console: records shown with their carriage control, and the answer lines typed.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

namespace vordex::fmtio {

class Console {
 public:
  Console(std::istream& in, std::ostream& out) : in_(in), out_(out) {}

  // Shows one record: its first character is carriage control ('0' a blank line first, '1' a
  // new page, '+' the same line again, anything else a new line) and is not shown.
  void record(std::string_view record);
  // Ends a line still open (before the process exits).
  void end_line();
  // One answer line (see read_stream_line); eof when the input has ended.
  std::string read_line(bool& eof);

  std::istream& in() { return in_; }
  std::ostream& out() { return out_; }

 private:
  std::istream& in_;
  std::ostream& out_;
  bool line_open_ = false;  // the last record shown left its line without a line end
};

}  // namespace vordex::fmtio
