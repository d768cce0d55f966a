// Rows, column names and gathered problems of the CSV tables a batch or a chain is planned with.
#include "cli/table.h"

#include <algorithm>

#include "cli/text.h"
#include "fileio/position.h"
#include "itemio/cells.h"

namespace vordex::cli {

namespace {

constexpr std::size_t kMaxReported = 50;  // problems listed before the rest are only counted

}  // namespace

// Both a header cell and the name it is compared with should pass through here: " From-Metric" and
// "from_metric" give the same key.
std::string column_key(std::string_view s) { return option_key(link::trim_blanks(s)); }

std::vector<link::CsvRecord> table_records(std::string_view text, const std::string& name, const std::string& what) {
  if (std::optional<std::string> why = link::not_text(text)) throw link::UsageError(name + ":1: " + *why);
  std::vector<link::CsvRecord> records;
  try {
    records = link::parse_csv(text);
  } catch (const link::CsvError& e) {
    throw link::UsageError(fileio::at_line(name, e.line) + ": " + e.reason);
  }
  // A record without any fields goes too, since all_of holds for an empty range. Blank rows above
  // the header are dropped as well, so the first record returned is the first row with content.
  std::erase_if(records, [](const link::CsvRecord& r) {
    return std::all_of(r.fields.begin(), r.fields.end(),
                       [](const std::string& f) { return link::trim_blanks(f).empty(); });
  });
  if (records.empty()) throw link::UsageError(name + ": " + what + " is empty (it needs a header row)");
  return records;
}

void Problems::add(const std::string& what) {
  // more_ grows only once listed_ is full, which is why empty() need look at listed_ alone.
  if (listed_.size() < kMaxReported)
    listed_.push_back(what);
  else
    ++more_;
}

link::UsageError Problems::error(const std::string& what) const {
  // With 53 problems added, the heading says 53, 50 lines follow and the last one reads "and 3
  // more".
  const std::size_t all = listed_.size() + more_;
  std::string msg = what + " has " + std::to_string(all) + (all == 1 ? " problem" : " problems") + "; nothing was run:";
  for (const std::string& p : listed_) msg += "\n  " + p;
  if (more_ > 0) msg += "\n  and " + std::to_string(more_) + " more";
  return link::UsageError(msg);
}

}  // namespace vordex::cli
