// Reading and checking a batch manifest before any linking starts.
#include "batch/manifest.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>

#include "batch/equate_rows.h"
#include "cli/table.h"
#include "fileio/position.h"
#include "itemio/cells.h"
#include "itemio/csv.h"
#include "link/options.h"

namespace vordex::batch {

// Turns the manifest text into rows ready to link, or throws one error that gathers the problems
// found. The header is checked first, and a fault there ends the parse, because cells cannot be
// matched to options without sound columns. Each later record then fills a link request cell by
// cell, and its id, analysis options and equating are derived from that request. The accepted link
// columns come from the option table, built on the first call and shared by reference afterwards.
const std::vector<std::string>& manifest_columns() {
  static const std::vector<std::string> kColumns = link::option_columns();
  return kColumns;
}

// With symmetric set, three requested methods of which two have a symmetric variant give 2 + 2 + 1
// = 5; without it they give 3.
std::size_t result_count(const link::Request& r) {
  std::size_t count = 0;
  for (link::Method m : link::requested_methods(r)) count += r.symmetric && link::method_row(m).symmetric ? 2 : 1;
  return count;
}

Manifest parse_manifest(std::string_view text, const std::filesystem::path& dir, const std::string& name) {
  cli::Problems problems;
  auto problem = [&](int line, const std::string& what) {
    problems.add(fileio::at_line(name, line) + ": " + what);
  };
  auto fail = [&] { return problems.error("the manifest"); };

  const std::vector<link::CsvRecord> records = cli::table_records(text, name, "the manifest");

  // Header.
  const link::CsvRecord& header = records.front();
  std::vector<std::string> columns;
  std::map<std::string, std::size_t> position;
  const auto& known = manifest_columns();
  for (std::size_t c = 0; c < header.fields.size(); ++c) {
    std::string col = cli::column_key(header.fields[c]);
    if (col.empty())
      problem(header.line, "column " + std::to_string(c + 1) + " has no name");
    else if (std::find(known.begin(), known.end(), col) == known.end() && !is_equate_column(col))
      problem(header.line, "unknown column '" + link::trim_blanks(header.fields[c]) + "'");
    else if (!position.emplace(col, c).second)
      problem(header.line, "column '" + col + "' appears twice");
    columns.push_back(col);
  }
  for (const char* required : {"id", "from", "to"})
    if (!position.contains(required)) problem(header.line, std::string("the manifest has no '") + required + "' column");
  if (!problems.empty()) throw fail();

  Manifest m;
  m.dir = dir;
  std::map<std::string, int> seen;  // id → line
  for (std::size_t r = 1; r < records.size(); ++r) {
    const link::CsvRecord& rec = records[r];
    if (rec.fields.size() != columns.size()) {
      problem(rec.line, "the row has " + std::to_string(rec.fields.size()) + " cells, the header " +
                            std::to_string(columns.size()));
      // Cells of a row of the wrong width cannot be paired with columns, so nothing more of it is
      // checked and its id is not entered in seen.
      continue;
    }
    ManifestRow row;
    row.line = rec.line;
    std::vector<std::pair<std::string, std::string>> equate_cells;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const std::string value = link::trim_blanks(rec.fields[c]);
      if (value.empty()) continue;  // the link default
      if (is_equate_column(columns[c])) {  // read once the link cells are all in
        equate_cells.emplace_back(columns[c], value);
        continue;
      }
      try {
        link::set_option(row.request, columns[c], value, link::kManifestColumn);
      } catch (const std::exception& e) {
        // A refused cell does not end the row: the remaining cells are still read, so several
        // faults of one row are reported together.
        problem(rec.line, e.what());
      }
    }
    row.id = row.request.id;
    if (row.id.empty()) {
      problem(rec.line, "the id is empty");
    } else if (row.id.find_first_of("\r\n") != std::string::npos) {
      problem(rec.line, "the id holds a line break");
    } else if (auto [it, fresh] = seen.emplace(row.id, rec.line); !fresh) {
      // emplace leaves the first entry in place, so a third use of an id also names the line of
      // the first.
      problem(rec.line, "id '" + row.id + "' is used already on line " + std::to_string(it->second));
    }
    for (auto [col, value] : {std::pair{"from", &row.request.from}, std::pair{"to", &row.request.to}})
      if (value->empty()) problem(rec.line, std::string("the '") + col + "' cell is empty");
    row.analysis = link::analysis_options(row.request);
    try {
      row.equate = equate_request(row.request, equate_cells);
    } catch (const std::exception& e) {
      problem(rec.line, e.what());
    }
    // A row with problems is stored too, but never reaches the caller: the check after the loop
    // throws.
    m.rows.push_back(std::move(row));
  }
  if (!problems.empty()) throw fail();
  return m;
}

}  // namespace vordex::batch
