// Formatting result rows and reading back the complete rows of an interrupted batch.
#include "batch/results.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "batch/csv.h"

namespace vordex::batch {

using link::kNaN;

const std::vector<std::string_view>& result_columns() {
  static const std::vector<std::string_view> kColumns = {
      "id",      "method",   "symmetric", "A",        "K",         "criterion", "iterations",
      "gradient_norm", "converged", "se_A",  "se_K",     "ci_A_low",  "ci_A_high", "ci_K_low",
      "ci_K_high", "flagged", "seconds",   "error"};
  return kColumns;
}

std::string format_real(double v) {
  if (std::isnan(v)) return {};
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : std::string{};
}

namespace {

std::string format_seconds(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", s);
  return buf;
}

std::string flagged_text(const link::Analysis& a) {
  std::string s;
  if (!a.screening) return s;
  for (const std::string& id : a.screening->dropped) s += (s.empty() ? "" : ";") + id;
  return s;
}

const link::Spread& spread_of(const link::Analysis& a, std::size_t m) {
  static const link::Spread kNone{};
  return m < a.spread.size() ? a.spread[m] : kNone;
}

nlohmann::ordered_json real(double v) {
  return std::isfinite(v) ? nlohmann::ordered_json(v) : nlohmann::ordered_json(nullptr);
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
  std::string h;
  for (std::string_view c : result_columns()) h += (h.empty() ? "" : ",") + std::string(c);
  return h + "\n";
}

std::string csv_lines(const RowOutcome& o) {
  const std::string id = csv_field(o.id), secs = format_seconds(o.seconds);
  if (!o.error.empty()) return id + ",,,,,,,,,,,,,,,," + secs + "," + csv_field(o.error) + "\n";
  const std::string flagged = csv_field(flagged_text(o.analysis));
  std::string out;
  for (std::size_t m = 0; m < o.analysis.results.size(); ++m) {
    const link::MethodResult& r = o.analysis.results[m];
    const link::Spread& s = spread_of(o.analysis, m);
    const std::string fields[] = {
        id,
        std::string(link::method_code(r.method)),
        r.symmetric ? "true" : "false",
        format_real(r.A),
        format_real(r.K),
        format_real(r.criterion),
        std::to_string(r.iterations),
        format_real(r.gradient_norm),
        r.converged ? "true" : "false",
        format_real(s.se_A),
        format_real(s.se_K),
        format_real(s.ci_A_low),
        format_real(s.ci_A_high),
        format_real(s.ci_K_low),
        format_real(s.ci_K_high),
        flagged,
        secs,
        ""};
    for (std::size_t f = 0; f < std::size(fields); ++f) out += (f == 0 ? "" : ",") + fields[f];
    out += '\n';
  }
  return out;
}

std::string json_lines(const RowOutcome& o) {
  using nlohmann::ordered_json;
  auto dump = [](const ordered_json& j) {
    return j.dump(-1, ' ', false, ordered_json::error_handler_t::replace) + "\n";
  };
  if (!o.error.empty()) {
    ordered_json j;
    j["id"] = o.id;
    j["seconds"] = std::round(o.seconds * 1000) / 1000;
    j["error"] = o.error;
    return dump(j);
  }
  ordered_json flagged = ordered_json::array();
  if (o.analysis.screening)
    for (const std::string& id : o.analysis.screening->dropped) flagged.push_back(id);
  std::string out;
  for (std::size_t m = 0; m < o.analysis.results.size(); ++m) {
    const link::MethodResult& r = o.analysis.results[m];
    const link::Spread& s = spread_of(o.analysis, m);
    ordered_json j;
    j["id"] = o.id;
    j["method"] = std::string(link::method_code(r.method));
    j["symmetric"] = r.symmetric;
    j["A"] = real(r.A);
    j["K"] = real(r.K);
    j["criterion"] = real(r.criterion);
    j["iterations"] = r.iterations;
    j["gradient_norm"] = real(r.gradient_norm);
    j["converged"] = r.converged;
    j["se_A"] = real(s.se_A);
    j["se_K"] = real(s.se_K);
    j["ci_A_low"] = real(s.ci_A_low);
    j["ci_A_high"] = real(s.ci_A_high);
    j["ci_K_low"] = real(s.ci_K_low);
    j["ci_K_high"] = real(s.ci_K_high);
    if (o.analysis.se == link::SeKind::Bootstrap) {
      j["basic_A_low"] = real(s.basic_A_low);
      j["basic_A_high"] = real(s.basic_A_high);
      j["basic_K_low"] = real(s.basic_K_low);
      j["basic_K_high"] = real(s.basic_K_high);
    }
    if (o.analysis.se != link::SeKind::None) {
      j["replicates"] = s.replicates;
      j["replicates_failed"] = s.failed;
    }
    j["flagged"] = flagged;
    j["seconds"] = std::round(o.seconds * 1000) / 1000;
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
  const std::size_t columns = result_columns().size();
  return walk(lines, 1, header.size(), rows, name, [&](std::string_view line, std::size_t number) {
    std::vector<CsvRecord> rec;
    try {
      rec = parse_csv(line);
    } catch (const CsvError&) {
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
