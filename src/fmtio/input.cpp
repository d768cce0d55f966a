// Formatted input statements: records from the console or a file unit, fields edited into
// the variables of the list under the statement's format.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <istream>
#include <ostream>

#include "fmtio/edit_input.h"
#include "fmtio/records.h"
#include "fmtio/runtime.h"

namespace vordex::fmtio {

namespace {

// Positions never grow past this: every position beyond the record reads as a blank, so
// clamping keeps the arithmetic defined without changing what is read.
constexpr std::int64_t kFarPosition = std::int64_t(1) << 40;

// Input files are read in chunks as their records are needed, so memory stays bounded by
// the longest record however large the file (or endless the device) a name leads to.
constexpr std::size_t kChunk = 65536;
// Consumed bytes are dropped from the front of the buffer once they pass this size.
constexpr std::size_t kCompactAt = 1 << 20;

// Reads one more chunk of the unit's file into its buffer; at the end of the file the file
// is closed. False when the system refuses the read.
bool read_chunk(Unit& unit) {
  char buf[kChunk];
  for (;;) {
    const ssize_t n = ::read(unit.fd, buf, sizeof buf);
    if (n > 0) {
      unit.data.append(buf, std::size_t(n));
      return true;
    }
    if (n == 0) {
      ::close(unit.fd);
      unit.fd = -1;
      return true;
    }
    if (errno != EINTR) return false;
  }
}

// Opens the file of an input unit at its start (its first input statement) and reads its
// first chunk. False when it cannot be opened or read (missing, a directory, no permission,
// a name the system cannot represent).
bool open_for_reading(Unit& unit) {
  if (unit.name.find('\0') != std::string::npos) return false;
  const int fd = ::open(unit.name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  unit.fd = fd;
  unit.opened = true;
  unit.writing = false;
  unit.data.clear();
  unit.pos = 0;
  if (read_chunk(unit)) return true;
  ::close(unit.fd);
  unit.fd = -1;
  unit.opened = false;
  return false;
}

// The next record of a file unit.
std::string_view next_file_record(Unit& unit) {
  if (unit.pos >= kCompactAt) {
    unit.data.erase(0, unit.pos);
    unit.pos = 0;
  }
  // Enough bytes to decide: a line feed, the end of the file, or more than a record can hold.
  while (unit.fd >= 0) {
    const std::string_view rest = std::string_view(unit.data).substr(unit.pos);
    if (rest.find('\n') != std::string_view::npos || rest.size() >= kMaxRecord + 2) break;
    if (!read_chunk(unit)) throw FmtioError{err::kNoSuchFile};
  }
  return take_file_record(unit.data, unit.pos);
}

// The current record of one input statement, the position in it and the blank mode and
// scale factor the format sets; carries out the format's control edits. NextRecord is a
// callable that returns the unit's next record (valid until it is called again).
template <class NextRecord>
class InputCursor final : public EditSink {
 public:
  explicit InputCursor(NextRecord next) : next_(next) {}

  // The w positions from the current one; the position moves past them.
  InputField field(std::int64_t w) {
    const std::int64_t width = std::clamp<std::int64_t>(w, 0, kFarPosition);
    InputField f;
    f.width = width;
    const std::int64_t start = pos_ - 1;  // 0-based
    if (start < std::int64_t(record_.size()))
      f.text = record_.substr(std::size_t(start), std::size_t(std::min<std::int64_t>(width, std::int64_t(record_.size()) - start)));
    advance(width);
    return f;
  }
  bool blank_zero() const { return blank_zero_; }
  int scale() const { return scale_; }

  // An input format's literal ('text' or nH) is passed over like nX of its length: the
  // characters under it are skipped, not compared.
  void literal(std::string_view text) override { advance(std::int64_t(text.size())); }
  void move_right(int n) override { advance(n); }
  void move_left(int n) override { pos_ = std::max<std::int64_t>(1, pos_ - std::max(n, 0)); }
  void move_to(int n) override { pos_ = std::clamp<std::int64_t>(n, 1, kFarPosition); }
  void next_record() override {
    record_ = next_();
    pos_ = 1;
  }
  void set_sign(SignMode) override {}  // no effect on input
  void set_scale(int k) override { scale_ = k; }
  void set_blank_zero(bool zero) override { blank_zero_ = zero; }

 private:
  void advance(std::int64_t n) { pos_ = std::min(pos_ + std::max<std::int64_t>(n, 0), kFarPosition); }

  NextRecord next_;
  std::string_view record_;
  std::int64_t pos_ = 1;     // next position, from 1
  bool blank_zero_ = false;  // BN at the start of every statement
  int scale_ = 0;
};

// Edits one field into one variable; the descriptor must suit the variable.
template <class Cursor>
void transfer(const DataEdit& edit, const InItem& item, Cursor& cursor) {
  using Kind = InItem::Kind;
  switch (edit.letter) {
    case 'I': {
      if (item.kind != Kind::Int32) throw FmtioError{err::kIntWithNonInt};
      const InputField f = cursor.field(edit.w.value_or(0));
      *static_cast<std::int32_t*>(item.p) = edit_integer(f.text, cursor.blank_zero());
      return;
    }
    case 'F':
    case 'E':
    case 'D':
    case 'G': {
      if (item.kind != Kind::Real32) throw FmtioError{err::kRealWithNonReal};
      const InputField f = cursor.field(edit.w.value_or(0));
      *static_cast<float*>(item.p) = edit_real(f.text, edit.d.value_or(0), cursor.scale(), cursor.blank_zero());
      return;
    }
    case 'A': {
      if (item.kind != Kind::Chars) throw FmtioError{err::kCharWithNonChar};
      const InputField f = cursor.field(edit.w ? std::int64_t(*edit.w) : std::int64_t(item.len));
      edit_chars(f, static_cast<char*>(item.p), item.len);
      return;
    }
    case 'L': {
      if (item.kind != Kind::Logical) throw FmtioError{err::kLogWithNonLog};
      const InputField f = cursor.field(edit.w.value_or(0));
      *static_cast<std::int32_t*>(item.p) = edit_logical(f.text);
      return;
    }
    case 'Z': {
      const InputField f = cursor.field(edit.w.value_or(0));
      if (item.kind == Kind::Chars) {  // the bytes of a character variable
        edit_hex_bytes(f.text, cursor.blank_zero(), static_cast<char*>(item.p), item.len);
        return;
      }
      // The 32-bit pattern of an integer, logical or real variable.
      const std::uint32_t bits = edit_hex(f.text, cursor.blank_zero());
      std::memcpy(item.p, &bits, sizeof bits);
      return;
    }
    default:
      throw FmtioError{err::kFmtBadChar};
  }
}

// Runs one statement: the first record, then each variable of the list, then the control
// edits up to the next data edit, ":" or the final ")". What is left of the last record is
// skipped, since the next statement starts with a record of its own.
template <class NextRecord>
void run_statement(const ParsedFormat& format, std::span<const InItem> items, NextRecord next) {
  InputCursor<NextRecord> cursor(next);
  cursor.next_record();
  FormatWalker walker(format);
  for (const InItem& item : items) transfer(walker.next(cursor), item, cursor);
  walker.finish(cursor);
}

}  // namespace

std::string Runtime::read_console_line(bool& eof) {
  std::string line;
  eof = !read_stream_line(in_, line);
  // The line a prompt left open stays open: the answer's line end is the user's, not ours, and
  // a run that ends right after the read still ends the console's last line.
  return line;
}

void Runtime::read(int unit_number, const Fmt& fmt, std::span<const InItem> items) {
  std::string file;  // named in the report of a failure on a file unit
  try {
    if (unit_number == kConsole) {
      const ParsedFormat& format = parsed(fmt);
      std::string line;
      auto next = [this, &line]() -> std::string_view {
        out_.flush();  // the prompt is on the screen before the user answers
        bool eof = false;
        line = read_console_line(eof);
        if (eof) throw FmtioError{err::kEndOfFile};
        if (line.size() > kMaxRecord) throw FmtioError{err::kRecordTooLong};
        return line;
      };
      run_statement(format, items, next);
      return;
    }
    if (unit_number < 0 || unit_number > 255) throw FmtioError{err::kBadUnit};
    const auto it = units_.find(unit_number);
    if (it == units_.end()) throw FmtioError{err::kNotConnected};
    Unit& u = it->second;
    file = u.name;
    if (u.opened && u.writing) throw FmtioError{err::kWrongDirection};
    if (!u.opened && !open_for_reading(u)) throw FmtioError{err::kNoSuchFile};
    const ParsedFormat& format = parsed(fmt);
    auto next = [&u]() -> std::string_view { return next_file_record(u); };
    run_statement(format, items, next);
  } catch (const FmtioError& e) {
    throw failure(e.number, fmt.loc, file);
  }
}

}  // namespace vordex::fmtio
