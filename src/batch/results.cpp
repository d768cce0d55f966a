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

template <class KeyOf>
KeptPrefix walk(const std::vector<std::string_view>& lines, std::size_t first, std::size_t first_offset,
                std::span<const ManifestRow* const> rows, const std::string& name, std::string_view digest,
                KeyOf key_of) {
  KeptPrefix kept;
  kept.ends.push_back(first_offset);
  std::size_t at = first;
  for (const ManifestRow* row : rows) {
    if (at >= lines.size()) break;
    std::size_t want = 1, bytes = 0, taken = 0;
    bool failed = false, not_converged = false;
    for (; taken < want && at + taken < lines.size(); ++taken) {
      const std::size_t n = at + taken;
      const ResultLine k = key_of(lines[n], n + 1);
      if (k.digest != digest)
        throw link::UsageError(name + " line " + std::to_string(n + 1) + ": the results of another manifest " +
                               "(its digest is '" + k.digest + "', this manifest's '" + std::string(digest) +
                               "'); --resume would lose them");
      if (k.id != row->id)
        throw link::UsageError(name + " line " + std::to_string(n + 1) + ": id '" + k.id + "' where '" +
                               row->id + "' comes next; the file holds the results of another manifest "
                               "or shard, and --resume would lose them");
      if (taken == 0) {
        failed = k.failed;
        want = failed ? 1 : result_count(row->request);
      }
      not_converged = not_converged || k.not_converged;
      bytes += lines[n].size();
    }
    if (taken < want || want == 0) return kept;  // the last group, cut short
    at += taken;
    kept.ends.push_back(kept.ends.back() + bytes);
    kept.failed.push_back(failed);
    kept.not_converged.push_back(not_converged);
  }
  if (at < lines.size())
    throw link::UsageError(name + " line " + std::to_string(at + 1) +
                           ": more results than the manifest's rows; the file belongs to another manifest");
  return kept;
}

}  // namespace

std::string csv_header() {
  return "id," + link::results_csv_header() + "," + link::spread_csv_header() + ",anchors,seconds,error,manifest\n";
}

std::string csv_lines(const RowOutcome& o, std::string_view digest) {
  const std::string id = link::csv_field(o.id), secs = format_seconds(o.seconds), tail = "," + link::csv_field(std::string(digest)) + "\n";
  if (!o.error.empty()) return id + ",,,,,,,,,,,,,,,,," + secs + "," + link::csv_field(o.error) + tail;
  std::string out;
  for (std::size_t m = 0; m < o.analysis.results.size(); ++m)
    out += id + "," + link::results_csv_cells(o.analysis.results[m]) + "," + link::spread_csv_cells(o.analysis, m) +
           "," + link::csv_field(o.anchors) + "," + secs + "," + tail;
  return out;
}

std::string json_lines(const RowOutcome& o, std::string_view digest) {
  using json = nlohmann::ordered_json;
  auto dump = [](const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace) + "\n"; };
  const double seconds = std::round(o.seconds * 1000) / 1000;
  if (!o.error.empty())
    return dump({{"id", o.id}, {"seconds", seconds}, {"error", o.error}, {"manifest", std::string(digest)}});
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
    j["manifest"] = std::string(digest);
    out += dump(j);
  }
  return out;
}

std::optional<ResultLine> read_csv_line(std::string_view line) {
  static const std::vector<std::string> names = [] {
    const std::vector<link::CsvRecord> rec = link::parse_csv(csv_header());
    return rec.front().fields;
  }();
  static const auto at = [](std::string_view name) {
    return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
  };
  static const std::size_t converged = at("converged"), error = at("error"), manifest = at("manifest");
  std::vector<link::CsvRecord> rec;
  try {
    rec = link::parse_csv(line);
  } catch (const link::CsvError&) {
    return std::nullopt;
  }
  if (rec.size() != 1 || rec[0].fields.size() != names.size()) return std::nullopt;
  const std::vector<std::string>& f = rec[0].fields;
  return ResultLine{f[0], !f[error].empty(), f[error].empty() && f[converged] == "false", f[manifest]};
}

std::optional<ResultLine> read_json_line(std::string_view line) {
  const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
  if (j.is_discarded() || !j.is_object() || !j.contains("id") || !j["id"].is_string()) return std::nullopt;
  ResultLine r;
  r.id = j["id"].get<std::string>();
  r.failed = j.contains("error") && j["error"].is_string();
  r.not_converged = !r.failed && j.contains("converged") && j["converged"].is_boolean() && !j["converged"].get<bool>();
  if (j.contains("manifest") && j["manifest"].is_string()) r.digest = j["manifest"].get<std::string>();
  return r;
}

// The closing line on standard error when rows failed or did not converge; empty otherwise.
std::string batch_summary(std::size_t failed, std::size_t not_converged, std::size_t rows) {
  const std::string of = " of " + std::to_string(rows) + " rows ";
  if (failed > 0 && not_converged > 0)
    return "vordex batch: " + std::to_string(failed) + of + "failed and " + std::to_string(not_converged) +
           " did not converge (see the error and converged columns)\n";
  if (failed > 0) return "vordex batch: " + std::to_string(failed) + of + "failed (see the error column)\n";
  if (not_converged > 0)
    return "vordex batch: " + std::to_string(not_converged) + of + "did not converge (see the converged column)\n";
  return "";
}

KeptPrefix kept_csv(std::string_view text, std::span<const ManifestRow* const> rows, const std::string& name,
                    std::string_view digest) {
  std::size_t complete_end = 0;
  const std::vector<std::string_view> lines = split_lines(text, complete_end);
  const std::string header = csv_header();
  if (lines.empty()) {
    if (!std::string_view(header).starts_with(text))
      throw link::UsageError(name + " does not start with the results header; --resume would lose it");
    return KeptPrefix{{0}, {}, {}};  // nothing, or a torn header: start afresh
  }
  if (lines.front() != header)
    throw link::UsageError(name + " does not start with the results header; --resume would lose it");
  return walk(lines, 1, header.size(), rows, name, digest, [&](std::string_view line, std::size_t number) {
    std::optional<ResultLine> r = read_csv_line(line);
    if (!r) throw link::UsageError(name + " line " + std::to_string(number) + " is not a result row");
    return *r;
  });
}

KeptPrefix kept_json(std::string_view text, std::span<const ManifestRow* const> rows, const std::string& name,
                     std::string_view digest) {
  std::size_t complete_end = 0;
  const std::vector<std::string_view> lines = split_lines(text, complete_end);
  return walk(lines, 0, 0, rows, name, digest, [&](std::string_view line, std::size_t number) {
    std::optional<ResultLine> r = read_json_line(line);
    if (!r) throw link::UsageError(name + " line " + std::to_string(number) + " is not a result line");
    return *r;
  });
}

}  // namespace vordex::batch
