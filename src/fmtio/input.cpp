// The input statement: records from the console or a file unit, fields edited into the
// variables of the list under the statement's format.
#include "fmtio/input.h"

#include <algorithm>
#include <ostream>

#include "fmtio/edit_input.h"
#include "fmtio/errors.h"

namespace vordex::fmtio {

namespace {

// Positions never grow past this: every position beyond the record reads as a blank, so
// clamping keeps the arithmetic defined without changing what is read.
constexpr std::int64_t kFarPosition = std::int64_t(1) << 40;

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
// A field that cannot be edited is reported with its characters and its descriptor.
template <class Cursor>
void transfer(const DataEdit& edit, const InItem& item, Cursor& cursor) {
  const InputField f = cursor.field(input_width(edit, item));
  try {
    edit_input(f, edit, item, cursor.blank_zero(), cursor.scale());
  } catch (FmtioError& e) {
    if (e.number == err::kInvalidChar || e.number == err::kIntTooLarge) {
      e.has_field = true;
      e.field = std::string(f.text);
      e.descriptor = descriptor_text(edit);
    }
    throw;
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

void read_console(const ParsedFormat& format, std::span<const InItem> items, Console& console) {
  std::string line;
  auto next = [&console, &line]() -> std::string_view {
    console.out().flush();  // the prompt is on the screen before the user answers
    bool eof = false;
    line = console.read_line(eof);
    if (eof) throw FmtioError{err::kEndOfFile};
    if (line.size() > kMaxRecord) throw FmtioError{err::kRecordTooLong};
    return line;
  };
  run_statement(format, items, next);
}

void read_file(const ParsedFormat& format, std::span<const InItem> items, Unit& unit) {
  auto next = [&unit]() -> std::string_view { return next_file_record(unit); };
  run_statement(format, items, next);
}

}  // namespace vordex::fmtio
