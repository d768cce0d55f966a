// The output statement: the values of a list edited under a format into records, each finished
// record handed to its sink (the console or a unit's file).
#include "fmtio/output.h"

#include <algorithm>

#include "fmtio/edit_output.h"
#include "fmtio/errors.h"

namespace vordex::fmtio {

namespace {

constexpr long kLongest = long(kMaxRecord);

// The edit sink of one output statement: builds the record and hands each finished one on.
class OutputStatement final : public EditSink {
 public:
  OutputStatement(OutputBuffers& buffers, RecordSink& sink)
      : sink_(sink), rec_(buffers.record), field_(buffers.field) {
    rec_.clear();
  }

  void literal(std::string_view text) override { put(text); }
  void move_right(int n) override { move(long(pos_) + n); }
  void move_left(int n) override { move(std::max(0L, long(pos_) - n)); }
  void move_to(int n) override { move(long(n) - 1); }
  void next_record() override {
    sink_.record(rec_);
    rec_.clear();
    pos_ = 0;
  }
  void set_sign(SignMode mode) override { modes_.sign = mode; }
  void set_scale(int k) override { modes_.scale = k; }
  void set_blank_zero(bool) override {}  // no effect on output

  void item(const OutItem& item, const DataEdit& edit) {
    if (pos_ == rec_.size()) {  // the usual case: the field goes at the end of the record
      edit_output(rec_, item, edit, modes_);
      if (rec_.size() > kMaxRecord) throw FmtioError{err::kFmtRecordTooLong};
      pos_ = rec_.size();
      return;
    }
    field_.clear();
    edit_output(field_, item, edit, modes_);
    put(field_);
  }

 private:
  // Writes text at the position; positions passed over and never written hold blanks.
  void put(std::string_view text) {
    if (pos_ + text.size() > kMaxRecord) throw FmtioError{err::kFmtRecordTooLong};
    if (pos_ > rec_.size()) rec_.append(pos_ - rec_.size(), ' ');
    rec_.replace(pos_, std::min(text.size(), rec_.size() - pos_), text);
    pos_ += text.size();
  }
  void move(long to) {
    if (to > kLongest) throw FmtioError{err::kFmtRecordTooLong};
    pos_ = std::size_t(to);
  }

  RecordSink& sink_;
  std::string& rec_;    // the record so far: up to its last written position
  std::string& field_;  // scratch for a field written inside the record
  std::size_t pos_ = 0; // next position, 0-based
  OutputModes modes_;
};

}  // namespace

void run_output(const ParsedFormat& format, std::span<const OutItem> items, OutputBuffers& buffers,
                RecordSink& sink) {
  OutputStatement statement(buffers, sink);
  FormatWalker walker(format);
  for (const OutItem& item : items) statement.item(item, walker.next(statement));
  walker.finish(statement);
  statement.next_record();  // the statement ends its last record
}

}  // namespace vordex::fmtio
