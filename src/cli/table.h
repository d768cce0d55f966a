// The CSV tables a run is planned with (a batch manifest, a chain's plan): their rows read, their
// column names compared, and every problem of the table gathered before nothing is run.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/errors.h"
#include "itemio/csv.h"

namespace vordex::cli {

// Column names compare without case, '-' and '_' alike, surrounding spaces and tabs ignored.
std::string column_key(std::string_view);

// The records of the table's text, rows whose cells are all empty (as spreadsheets leave at the
// end) dropped. `name` is the file as messages name it, `what` the table ("the manifest"). Throws
// UsageError where the text does not read as CSV or holds not even a header row.
std::vector<link::CsvRecord> table_records(std::string_view text, const std::string& name, const std::string& what);

// The problems of a table: all are gathered, the first ones listed and the rest counted, and
// thrown as one usage error, so that a whole table can be mended at once.
class Problems {
 public:
  void add(const std::string& what);
  bool empty() const { return listed_.empty(); }
  // "the manifest has 3 problems; nothing was run:" and one line each.
  link::UsageError error(const std::string& what) const;

 private:
  std::vector<std::string> listed_;
  std::size_t more_ = 0;
};

}  // namespace vordex::cli
