// Reading and checking a batch manifest before any linking starts.
#include "batch/manifest.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "batch/equate_rows.h"
#include "itemio/csv.h"
#include "link/options.h"

namespace vordex::batch {

namespace {

// Column names compare without case, '-' and '_' alike, surrounding spaces ignored.
std::string normal_name(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  std::string n;
  for (char c : s) n += c == '-' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return n;
}

std::string trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

constexpr std::size_t kMaxReported = 50;  // problems listed before the rest are only counted

}  // namespace

const std::vector<std::string>& manifest_columns() {
  static const std::vector<std::string> kColumns = link::option_columns();
  return kColumns;
}

std::size_t result_count(const link::Request& r) {
  std::size_t count = 0;
  for (link::Method m : link::requested_methods(r)) count += r.symmetric && link::method_row(m).symmetric ? 2 : 1;
  return count;
}

Manifest parse_manifest(std::string_view text, const std::filesystem::path& dir, const std::string& name) {
  std::vector<std::string> problems;
  std::size_t more = 0;
  auto problem = [&](int line, const std::string& what) {
    if (problems.size() < kMaxReported)
      problems.push_back(name + " line " + std::to_string(line) + ": " + what);
    else
      ++more;
  };
  auto fail = [&] {
    std::string msg = "the manifest has " + std::to_string(problems.size() + more) +
                      (problems.size() + more == 1 ? " problem" : " problems") + "; nothing was run:";
    for (const std::string& p : problems) msg += "\n  " + p;
    if (more > 0) msg += "\n  and " + std::to_string(more) + " more";
    return link::UsageError(msg);
  };

  std::vector<link::CsvRecord> records;
  try {
    records = link::parse_csv(text);
  } catch (const link::CsvError& e) {
    throw link::UsageError(name + " " + e.what());
  }
  // Rows whose cells are all empty (as spreadsheets leave at the end) are not linkings.
  std::erase_if(records, [](const link::CsvRecord& r) {
    return std::all_of(r.fields.begin(), r.fields.end(), [](const std::string& f) { return trimmed(f).empty(); });
  });
  if (records.empty()) throw link::UsageError(name + ": the manifest is empty (it needs a header row)");

  // Header.
  const link::CsvRecord& header = records.front();
  std::vector<std::string> columns;
  std::map<std::string, std::size_t> position;
  const auto& known = manifest_columns();
  for (std::size_t c = 0; c < header.fields.size(); ++c) {
    std::string col = normal_name(header.fields[c]);
    if (col.empty())
      problem(header.line, "column " + std::to_string(c + 1) + " has no name");
    else if (std::find(known.begin(), known.end(), col) == known.end() && !is_equate_column(col))
      problem(header.line, "unknown column '" + trimmed(header.fields[c]) + "'");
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
      continue;
    }
    ManifestRow row;
    row.line = rec.line;
    std::vector<std::pair<std::string, std::string>> equate_cells;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const std::string value = trimmed(rec.fields[c]);
      if (value.empty()) continue;  // the link default
      if (is_equate_column(columns[c])) {  // read once the link cells are all in
        equate_cells.emplace_back(columns[c], value);
        continue;
      }
      try {
        link::set_option(row.request, columns[c], value, link::kManifestColumn);
      } catch (const std::exception& e) {
        problem(rec.line, e.what());
      }
    }
    row.id = row.request.id;
    if (row.id.empty()) {
      problem(rec.line, "the id is empty");
    } else if (row.id.find_first_of("\r\n") != std::string::npos) {
      problem(rec.line, "the id holds a line break");
    } else if (auto [it, fresh] = seen.emplace(row.id, rec.line); !fresh) {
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
    m.rows.push_back(std::move(row));
  }
  if (!problems.empty()) throw fail();
  return m;
}

Manifest read_manifest(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw link::UsageError("cannot read the manifest " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw link::UsageError("cannot read the manifest " + path.string());
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  return parse_manifest(text.str(), dir, path.string());
}

}  // namespace vordex::batch
