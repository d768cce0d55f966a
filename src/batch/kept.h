// What a resumed batch keeps of a results or equatings file, worked out a line at a time as the
// file is read, so that its memory is one line and a few flags per row, whatever the file's size.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "batch/manifest.h"

namespace vordex::batch {

// The longest line read back (its line feed not counted): a line holds one row's id, anchor
// pairs, flagged items, name warnings and message, under 60 MiB even for the 100,000 pairs a row
// may have with names of 100 characters; a longer line is no line of a batch.
inline constexpr std::size_t kMaxResultLineBytes = std::size_t{64} << 20;

// The part of an existing results file that a resume keeps: the complete groups of its first
// manifest rows, a group being the lines of one id, as many as its lines cell says. ends[k] is
// the length of the file up to the end of the k-th row's group (ends[0] the header's); failed[k]
// tells whether that row recorded an error, not_converged[k] whether a result of it did not
// converge. Only the last group of the file may be cut short (it is linked again).
struct KeptPrefix {
  std::vector<std::size_t> ends;
  std::vector<bool> failed, not_converged;
  std::size_t rows() const { return failed.size(); }
};

// What one line of a row's group says: on the group's first line, how many lines the group has
// and whether the row failed; on any, whether a result did not converge.
struct GroupLine {
  std::size_t lines = 1;
  bool failed = false, not_converged = false;
};

// The groups of a results or equatings file, one per row in the rows' order, fed one line at a
// time; a row `has_lines` says has none has an empty group. Only the file's last group may be cut
// short (an interrupted batch): it is not kept, and the resume runs its row again. A line past the
// rows' groups: the file belongs to another manifest (`noun`: "results").
class GroupKeeper {
 public:
  using HasLines = bool (*)(const ManifestRow&);
  // The groups start at byte `first_offset` (after the header).
  GroupKeeper(std::span<const ManifestRow* const> rows, std::size_t first_offset, std::string name, std::string noun,
              HasLines has_lines);

  // Line n of the file (from 0, its line feed included). `line_of(row, line, n, taken, want)`
  // reads it as the taken-th of the row's group whose first line said `want` lines, and throws
  // where it does not belong there.
  template <class LineOf>
  void take(std::string_view line, std::size_t n, LineOf line_of) {
    if (row_ == rows_.size()) more(n);
    const GroupLine g = line_of(*rows_[row_], line, n, taken_, want_);
    if (taken_ == 0) {
      failed_ = g.failed;
      want_ = g.lines;
    }
    not_converged_ = not_converged_ || g.not_converged;
    bytes_ += line.size();
    if (++taken_ == want_) close_group();
  }
  // The file has ended: the rows whose groups are whole.
  KeptPrefix finish() { return std::move(kept_); }

 private:
  [[noreturn]] void more(std::size_t n) const;
  void close_group();
  void pass_empty_groups();

  std::span<const ManifestRow* const> rows_;
  std::string name_, noun_;
  HasLines has_lines_;
  KeptPrefix kept_;
  std::size_t row_ = 0, want_ = 1, taken_ = 0, bytes_ = 0;
  bool failed_ = false, not_converged_ = false;
};

// What a resume keeps of one file, worked out from its lines in order.
class KeptLines {
 public:
  virtual ~KeptLines() = default;
  // The file's next whole line, n from 0, its line feed included.
  virtual void line(std::string_view line, std::size_t n) = 0;
  // The file has ended with `torn`, the bytes after its last line feed.
  virtual KeptPrefix end(std::string_view torn) = 0;
  // The refusal of line n, which is longer than the longest line a batch writes.
  virtual std::string too_long(std::size_t n) const;

 protected:
  explicit KeptLines(std::string name) : name_(std::move(name)) {}
  std::string name_;
};

// Splits the bytes of a file, given in pieces of any size, into lines for a KeptLines: a line
// whose bytes before its line feed are more than `longest` is refused (UsageError) as soon as
// they are, so that at most one line is held.
class LineSplitter {
 public:
  explicit LineSplitter(KeptLines& keeper, std::size_t longest = kMaxResultLineBytes)
      : keeper_(keeper), longest_(longest) {}
  void feed(std::string_view bytes);
  // The file has ended: what the keeper keeps of it.
  KeptPrefix finish() { return keeper_.end(pending_); }

 private:
  [[noreturn]] void refuse() const;

  KeptLines& keeper_;
  std::size_t longest_;
  std::string pending_;  // the start of a line whose line feed has not come yet
  std::size_t line_ = 0;
};

// What `keeper` keeps of a file whose bytes are all in `text`.
KeptPrefix keep_text(KeptLines& keeper, std::string_view text);

}  // namespace vordex::batch
