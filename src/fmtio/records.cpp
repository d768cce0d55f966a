// Input records: splitting a file's bytes into records and reading one console line.
#include "fmtio/records.h"

#include <istream>
#include <limits>
#include <streambuf>

#include "fmtio/errors.h"

namespace vordex::fmtio {

std::string_view take_file_record(std::string_view data, std::size_t& pos) {
  if (pos >= data.size() || data[pos] == kCtrlZ) throw FmtioError{err::kEndOfFile};
  const std::string_view rest = data.substr(pos);
  const std::size_t lf = rest.find('\n');
  // Characters of the record, its carriage return (if any) excluded.
  std::size_t length = lf == std::string_view::npos ? rest.size() : lf;
  if (lf != std::string_view::npos && length > 0 && rest[length - 1] == '\r') --length;
  // A record that is too long fails as such, whether or not a line end follows it.
  if (length > kMaxRecord) throw FmtioError{err::kRecordTooLong};
  if (lf == std::string_view::npos) throw FmtioError{err::kNoLineEnd};
  pos += lf + 1;
  return rest.substr(0, length);
}

bool read_stream_line(std::istream& in, std::string& line) {
  line.clear();
  std::streambuf* buf = in.rdbuf();
  if (buf == nullptr || !in.good()) return false;
  using traits = std::streambuf::traits_type;
  constexpr std::size_t kKept = kMaxRecord + 1;  // a record and a carriage return
  bool any = false;          // at least one character (or the line feed) was taken
  bool cr_kept_last = false;  // the last character kept is a carriage return just read
  for (;;) {
    const traits::int_type c = buf->sbumpc();
    if (traits::eq_int_type(c, traits::eof())) {
      in.setstate(std::ios::eofbit);
      break;
    }
    const char ch = traits::to_char_type(c);
    if (!any && ch == kCtrlZ) {
      in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');  // the rest of that line
      return false;
    }
    any = true;
    if (ch == '\n') {
      if (cr_kept_last) line.pop_back();
      break;
    }
    line.push_back(ch);
    cr_kept_last = ch == '\r';
    // Past the limit the line is too long whatever follows (only a carriage return just before
    // the line feed could still drop out): the read ends here, so an endless line ends the run
    // at once instead of being read to its end.
    if (line.size() > kKept || (line.size() == kKept && !cr_kept_last)) break;
  }
  return any;
}

}  // namespace vordex::fmtio
