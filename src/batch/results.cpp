// Formatting result rows and reading back the complete rows of an interrupted batch.
#include "batch/results.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "itemio/csv.h"
#include "link/report.h"
#include "link/uncertainty_report.h"

namespace vordex::batch {

namespace {

std::string format_seconds(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", s);
  return buf;
}

std::vector<std::string_view> split_lines(std::string_view text, std::size_t& complete_end) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string_view::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start + 1));
  complete_end = start;
  return lines;
}

// What identifies a result line: its id, and whether it records a failure.
struct LineKey {
  std::string id;
  bool failed = false;
};

// Walks the groups of the expected rows through the complete lines; a line that does not belong
// where it stands is an error, a group cut short at the end of the file is dropped.
template <class KeyOf>
KeptPrefix walk(const std::vector<std::string_view>& lines, std::size_t first, std::size_t first_offset,
                std::span<const ManifestRow* const> rows, const std::string& name, KeyOf key_of) {
  KeptPrefix kept;
  kept.ends.push_back(first_offset);
  std::size_t at = first;
  for (const ManifestRow* row : rows) {
    if (at >= lines.size()) break;
    std::size_t want = 1, bytes = 0, taken = 0;
    bool failed = false;
    for (; taken < want && at + taken < lines.size(); ++taken) {
      const std::size_t n = at + taken;
      const LineKey k = key_of(lines[n], n + 1);
      if (k.id != row->id)
        throw link::UsageError(name + " line " + std::to_string(n + 1) + ": id '" + k.id + "' where '" +
                               row->id + "' comes next; the file holds the results of another manifest "
                               "or shard, and --resume would lose them");
      if (taken == 0) {
        failed = k.failed;
        want = failed ? 1 : result_count(row->request);
      }
      bytes += lines[n].size();
    }
    if (taken < want || want == 0) return kept;  // the last group, cut short
    at += taken;
    kept.ends.push_back(kept.ends.back() + bytes);
    kept.failed.push_back(failed);
  }
  if (at < lines.size())
    throw link::UsageError(name + " line " + std::to_string(at + 1) +
                           ": more results than the manifest's rows; the file belongs to another manifest");
  return kept;
}

}  // namespace

std::string csv_header() {
  return "id," + link::results_csv_header() + "," + link::spread_csv_header() + ",anchors,seconds,error\n";
}

std::string csv_lines(const RowOutcome& o) {
  const std::string id = link::csv_field(o.id), secs = format_seconds(o.seconds);
  if (!o.error.empty()) return id + ",,,,,,,,,,,,,,,,," + secs + "," + link::csv_field(o.error) + "\n";
  std::string out;
  for (std::size_t m = 0; m < o.analysis.results.size(); ++m)
    out += id + "," + link::results_csv_cells(o.analysis.results[m]) + "," + link::spread_csv_cells(o.analysis, m) +
           "," + link::csv_field(o.anchors) + "," + secs + ",\n";
  return out;
}

std::string json_lines(const RowOutcome& o) {
  using json = nlohmann::ordered_json;
  auto dump = [](const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace) + "\n"; };
  const double seconds = std::round(o.seconds * 1000) / 1000;
  if (!o.error.empty()) return dump({{"id", o.id}, {"seconds", seconds}, {"error", o.error}});
  std::string out;
  for (std::size_t m = 0; m < o.analysis.results.size(); ++m) {
    json j = {{"id", o.id}};
    j.update(link::result_json(o.analysis.results[m]));
    link::add_spread_json(j, o.analysis, m);
    j["flagged"] = o.analysis.screening ? o.analysis.screening->dropped : std::vector<std::string>{};
    j["anchors"] = o.anchors;
    j["warnings"] = o.warnings;
    j["seconds"] = seconds;
    j["error"] = nullptr;
    out += dump(j);
  }
  return out;
}

KeptPrefix kept_csv(std::string_view text, std::span<const ManifestRow* const> rows, const std::string& name) {
  std::size_t complete_end = 0;
  const std::vector<std::string_view> lines = split_lines(text, complete_end);
  const std::string header = csv_header();
  if (lines.empty()) {
    if (!std::string_view(header).starts_with(text))
      throw link::UsageError(name + " does not start with the results header; --resume would lose it");
    return KeptPrefix{{0}, {}};  // nothing, or a torn header: start afresh
  }
  if (lines.front() != header)
    throw link::UsageError(name + " does not start with the results header; --resume would lose it");
  const std::size_t columns = static_cast<std::size_t>(std::count(header.begin(), header.end(), ',')) + 1;
  return walk(lines, 1, header.size(), rows, name, [&](std::string_view line, std::size_t number) {
    std::vector<link::CsvRecord> rec;
    try {
      rec = link::parse_csv(line);
    } catch (const link::CsvError&) {
    }
    if (rec.size() != 1 || rec[0].fields.size() != columns)
      throw link::UsageError(name + " line " + std::to_string(number) + " is not a result row");
    return LineKey{rec[0].fields[0], !rec[0].fields.back().empty()};
  });
}

KeptPrefix kept_json(std::string_view text, std::span<const ManifestRow* const> rows, const std::string& name) {
  std::size_t complete_end = 0;
  const std::vector<std::string_view> lines = split_lines(text, complete_end);
  return walk(lines, 0, 0, rows, name, [&](std::string_view line, std::size_t number) {
    const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("id") || !j["id"].is_string())
      throw link::UsageError(name + " line " + std::to_string(number) + " is not a result line");
    return LineKey{j["id"].get<std::string>(), j.contains("error") && j["error"].is_string()};
  });
}

}  // namespace vordex::batch
