// The kept part of a results file, one line at a time: the groups of the rows, and the lines of
// bytes read in pieces.
#include "batch/kept.h"
#include "fileio/position.h"

namespace vordex::batch {

GroupKeeper::GroupKeeper(std::span<const ManifestRow* const> rows, std::size_t first_offset, std::string name,
                         std::string noun, HasLines has_lines)
    : rows_(rows), name_(std::move(name)), noun_(std::move(noun)), has_lines_(has_lines) {
  kept_.ends.push_back(first_offset);
  pass_empty_groups();
}

void GroupKeeper::more(std::size_t n) const {
  throw link::UsageError(fileio::at_line(name_, n + 1) + ": more " + noun_ +
                         " than the manifest's rows; the file belongs to another manifest");
}

void GroupKeeper::close_group() {
  kept_.ends.push_back(kept_.ends.back() + bytes_);
  kept_.failed.push_back(failed_);
  kept_.not_converged.push_back(not_converged_);
  ++row_;
  want_ = 1;
  taken_ = bytes_ = 0;
  failed_ = not_converged_ = false;
  pass_empty_groups();
}

// The rows that have no lines in the file are whole as soon as the group before them is.
void GroupKeeper::pass_empty_groups() {
  for (; row_ < rows_.size() && !has_lines_(*rows_[row_]); ++row_) {
    kept_.ends.push_back(kept_.ends.back());
    kept_.failed.push_back(false);
    kept_.not_converged.push_back(false);
  }
}

std::string KeptLines::too_long(std::size_t n) const {
  return fileio::at_line(name_, n + 1) + ": longer than the " +
         std::to_string(kMaxResultLineBytes >> 20) +
         " MiB a results line read back may have; it is not the results of this batch";
}

void LineSplitter::refuse() const { throw link::UsageError(keeper_.too_long(line_)); }

void LineSplitter::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t nl = bytes.find('\n');
    if (nl == std::string_view::npos) {
      if (pending_.size() + bytes.size() > longest_) refuse();
      pending_.append(bytes);
      return;
    }
    if (pending_.size() + nl > longest_) refuse();
    const std::string_view whole = bytes.substr(0, nl + 1);
    if (pending_.empty()) {
      keeper_.line(whole, line_);
    } else {
      pending_.append(whole);
      keeper_.line(pending_, line_);
      pending_.clear();
    }
    ++line_;
    bytes.remove_prefix(nl + 1);
  }
}

KeptPrefix keep_text(KeptLines& keeper, std::string_view text) {
  LineSplitter lines(keeper);
  lines.feed(text);
  return lines.finish();
}

}  // namespace vordex::batch
