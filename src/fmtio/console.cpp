// The console: records shown with their carriage control, and the answer lines typed.
#include "fmtio/console.h"

#include <istream>
#include <ostream>

#include "fmtio/records.h"

namespace vordex::fmtio {

void Console::record(std::string_view record) {
  if (record.empty()) {
    out_.put('\n');
    line_open_ = false;
    return;
  }
  const char control = record[0];  // carriage control: not shown
  switch (control) {
    case '0': out_.write("\n\n", 2); break;
    case '1': out_.write("\f\r", 2); break;
    case '+': out_.put('\r'); break;
    default: out_.put('\n'); break;  // blank and any other character
  }
  const std::string_view rest = record.substr(1);
  out_.write(rest.data(), std::streamsize(rest.size()));
  if (!rest.empty())
    line_open_ = true;
  else if (control != '+')
    line_open_ = false;  // "+" alone returns to the start of a line still shown
}

void Console::end_line() {
  if (line_open_) out_.put('\n');
  line_open_ = false;
  out_.flush();
}

std::string Console::read_line(bool& eof) {
  std::string line;
  eof = !read_stream_line(in_, line);
  // The line a prompt left open stays open: the answer's line end is the user's, not ours, and
  // a run that ends right after the read still ends the console's last line.
  return line;
}

}  // namespace vordex::fmtio
