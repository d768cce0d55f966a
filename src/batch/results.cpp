// Formatting result rows and reading back the complete rows of an interrupted batch.
#include "batch/results.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "fileio/position.h"
#include "itemio/csv.h"
#include "link/report.h"
#include "link/uncertainty_report.h"

namespace vordex::batch {

namespace {

// Turns the outcome of a manifest row into CSV or JSON lines, and checks such lines again when a
// file of them is to be continued. Each line carries the row's line count and the manifest digest.
// On reading, read_csv_line or read_json_line takes a line apart, group_line holds it against the
// manifest row expected next, and a GroupKeeper collects the groups. Writer and reader must change
// together, since the CSV reader finds its cells through csv_header. A file that does not match is
// refused with a UsageError that names the reason.
std::string format_seconds(double s) {
  char buf[32];
  // Three decimals, the precision json_lines rounds to as well: 12.5 gives "12.500". The buffer
  // leaves room for 27 digits before the point; snprintf would cut anything longer rather than
  // overrun.
  std::snprintf(buf, sizeof buf, "%.3f", s);
  return buf;
}

// The largest line count read back: far more than the methods a row can give (the check against
// the row's request follows), small enough never to overflow a sum.
constexpr std::size_t kMostLines = 1000;

// A lines cell: a count from 1 written in decimal digits alone.
std::optional<std::size_t> line_count(std::string_view cell) {
  std::size_t n = 0;
  const auto [end, ec] = std::from_chars(cell.data(), cell.data() + cell.size(), n);
  // All of the cell must be consumed: "3x" stops before the end, and a number too large for size_t
  // sets ec. "0" and "1001" fall outside the range, while "007" passes as 7. The test for an empty
  // cell stands before cell[0], which must not be read without a character there.
  if (ec != std::errc() || end != cell.data() + cell.size() || cell.empty() || cell[0] == '+' || n < 1 ||
      n > kMostLines)
    return std::nullopt;
  return n;
}

// The checks of a result line k, line n of the file, as the taken-th of the row's group whose
// first line said `want` lines: of this manifest, of this row, with the group's count.
GroupLine group_line(const ResultLine& k, const ManifestRow& row, std::size_t n, std::size_t taken, std::size_t want,
                     const std::string& name, std::string_view digest) {
  // Builds the exception and leaves the throwing to the caller. n counts from 0, the message from
  // 1.
  const auto refuse = [&](const std::string& what) {
    return link::UsageError(fileio::at_line(name, n + 1) + ": " + what);
  };
  // The digest is checked first, so that a file of another manifest is reported as that and not as
  // an id out of order, which it would often show too.
  if (k.digest != digest)
    throw refuse("the results of another manifest (its digest is '" + k.digest + "', this manifest's '" +
                 std::string(digest) + "'); --resume would lose them");
  // Only within a group already begun: the previous row announced `want` lines and another id
  // turns up after fewer. At taken == 0 the same mismatch means a wrong row order, which the next
  // check reports.
  if (taken > 0 && k.id != row.id)
    throw refuse("row '" + k.id + "' begins after " + std::to_string(taken) + " of the " + std::to_string(want) +
                 " result lines of row '" + row.id +
                 "'; the file was not written by a batch of this manifest, and --resume would lose it");
  if (k.id != row.id)
    throw refuse("id '" + k.id + "' where '" + row.id +
                 "' comes next; the file holds the results of another manifest or shard, and --resume would lose "
                 "them");
  if (taken == 0) {
    // The first line sets the count for the whole group, so it is bounded here. Only an upper
    // bound can be tested, because a row may give fewer results than its request lists.
    if (k.lines > most_lines(k, row))
      throw refuse("row '" + row.id + "' says it has " + std::to_string(k.lines) +
                   " result lines, more than it can give (" + std::to_string(most_lines(k, row)) +
                   "); --resume would lose them");
  } else if (k.lines != want) {
    throw refuse("row '" + row.id + "' says it has " + std::to_string(k.lines) + " result lines, where line " +
                 std::to_string(n - taken + 1) + " says " + std::to_string(want) + "; --resume would lose them");
  }
  return GroupLine{k.lines, k.failed, k.not_converged};
}

// A failed row writes a line as well, so no manifest row is left out of the groups in a results
// file.
bool every_row(const ManifestRow&) { return true; }

// A CSV results file: the header (this version's, or refused by name), then the groups.
class CsvKept final : public KeptLines {
 public:
  CsvKept(std::span<const ManifestRow* const> rows, const std::string& name, std::string_view digest)
      : KeptLines(name), rows_(rows), digest_(digest) {}

  void line(std::string_view line, std::size_t n) override {
    if (n == 0) return first_line(line);
    groups_->take(line, n, [&](const ManifestRow& row, std::string_view l, std::size_t at, std::size_t taken,
                               std::size_t want) {
      const std::optional<ResultLine> r = read_csv_line(l);
      if (!r) throw link::UsageError(fileio::at_line(name_, at + 1) + ": not a result row");
      return group_line(*r, row, at, taken, want, name_, digest_);
    });
  }

  KeptPrefix end(std::string_view torn) override {
    // Without groups_ no whole first line was seen, and `torn` is all there is. An empty file or a
    // beginning such as "id," is a prefix of the header and may be started afresh; other text is
    // refused. The single end of 0 tells resume_from that the header is not whole, so it leaves
    // csv_end unset.
    if (groups_) return groups_->finish();
    if (!std::string_view(header_).starts_with(torn)) not_results();
    return KeptPrefix{{0}, {}, {}};  // nothing, or a torn header: start afresh
  }

  // A first line longer than any header is none of them.
  std::string too_long(std::size_t n) const override {
    return n == 0 ? not_results_text() : KeptLines::too_long(n);
  }

 private:
  void first_line(std::string_view line) {
    const std::string instead = "--resume cannot go on with it: start the run afresh (without --resume) or give "
                                "another --out; the file is left as it is";
    // Asked before the comparison with this version's header, which an earlier header would fail
    // too, but with a message that does not say what is lacking.
    if (const std::optional<std::string> lacks = earlier_csv_lacks(std::string(line) + "\n"))
      throw link::UsageError(earlier_version(name_, *lacks, instead));
    // header_ includes its line feed, so the line has to arrive with its own to compare equal.
    if (line != header_) not_results();
    // The groups begin behind the header, so their byte offsets start at its size. JsonKept starts
    // at 0, having no header.
    groups_.emplace(rows_, header_.size(), name_, "results", every_row);
  }
  std::string not_results_text() const {
    return name_ + " does not start with the results header; --resume would lose it";
  }
  [[noreturn]] void not_results() const { throw link::UsageError(not_results_text()); }

  std::span<const ManifestRow* const> rows_;
  std::string digest_, header_ = csv_header();
  std::optional<GroupKeeper> groups_;  // once the header has been read
};

// A JSON lines file: the groups from its first line.
class JsonKept final : public KeptLines {
 public:
  JsonKept(std::span<const ManifestRow* const> rows, const std::string& name, std::string_view digest)
      : KeptLines(name), digest_(digest), groups_(rows, 0, name, "results", every_row) {}

  void line(std::string_view line, std::size_t n) override {
    groups_.take(line, n, [&](const ManifestRow& row, std::string_view l, std::size_t at, std::size_t taken,
                              std::size_t want) {
      const std::optional<ResultLine> r = read_json_line(l);
      if (!r) throw link::UsageError(fileio::at_line(name_, at + 1) + ": not a result line");
      // Must come before group_line: for such a line read_json_line returns early with lines still
      // 0 and possibly no digest, which would be refused as another manifest's.
      if (!r->lacks.empty())
        throw link::UsageError(earlier_version(name_, r->lacks,
                                               "--resume cannot go on with it: start the run afresh (without "
                                               "--resume) or give another --json; the file is left as it is"));
      return group_line(*r, row, at, taken, want, name_, digest_);
    });
  }

  // The torn text needs no check here: with no header to recognize, the groups alone decide what
  // is kept.
  KeptPrefix end(std::string_view) override { return groups_.finish(); }

 private:
  std::string digest_;
  GroupKeeper groups_;
};

}  // namespace

// The id first and the digest last; the line count before the digest, so that the columns of the
// earlier versions keep their places.
std::string csv_header() {
  // csv_lines writes its cells in this order and also searches this text for ",seconds,", so a
  // column added or moved here needs the same change there. The line feed is part of the header
  // and counts in the offsets of CsvKept.
  return "id," + link::results_csv_header() + "," + link::spread_csv_header() +
         ",anchors,anchors_used,seconds,error,lines,manifest\n";
}

// The earlier versions' headers are text of their own: they do not follow this version's columns.
namespace {
constexpr std::string_view kEarlierColumns =
    "id,method,symmetric,A,K,criterion,iterations,gradient_norm,converged,se_A,se_K,ci_A_low,ci_A_high,ci_K_low,"
    "ci_K_high,flagged";
}  // namespace

std::string csv_header_without_replicates() {
  return std::string(kEarlierColumns) + ",anchors,seconds,error,lines,manifest\n";
}

std::string csv_header_without_anchors() { return std::string(kEarlierColumns) + ",seconds,error,lines,manifest\n"; }

std::string csv_header_without_lines() { return std::string(kEarlierColumns) + ",seconds,error,manifest\n"; }

std::string csv_header_without_digest() { return std::string(kEarlierColumns) + ",seconds,error\n"; }

std::optional<std::string> earlier_csv_lacks(std::string_view text) {
  const std::pair<std::string, const char*> earlier[] = {
      {csv_header_without_digest(), "the manifest digest"},
      {csv_header_without_lines(), "the line count of each row"},
      {csv_header_without_anchors(), "the anchor pairs of each row"},
      {csv_header_without_replicates(), "the replicate counts, basic intervals and anchors used of each result"},
  };
  // Each header ends in a line feed, so a match takes the entire first line. Without it, the
  // header ending in "seconds,error" would also match the one that goes on with ",manifest".
  for (const auto& [header, lacks] : earlier)
    if (text.starts_with(header)) return std::string(lacks);
  return std::nullopt;
}

std::size_t most_lines(const ResultLine& first, const ManifestRow& row) {
  // A failed row is written as one line whatever its request lists, as csv_lines and json_lines
  // do.
  return first.failed ? 1 : result_count(row.request);
}

std::string earlier_version(const std::string& name, std::string_view lacks, std::string_view instead) {
  return name + " was written by an earlier version of vordex, without " + std::string(lacks) + "; " +
         std::string(instead);
}

std::string csv_lines(const RowOutcome& o, std::string_view digest) {
  // A failed row counts as one line, the one that carries its error.
  const std::size_t count = o.error.empty() ? o.analysis.results.size() : 1;
  const std::string id = link::csv_field(o.id), secs = o.timing ? format_seconds(o.seconds) : "",
                    tail = "," + std::to_string(count) + "," + link::csv_field(std::string(digest)) + "\n";
  if (!o.error.empty()) {
    // Every column before seconds empty, but the id: a comma for each column from the id to seconds.
    static const std::string empty = [] {
      const std::string h = csv_header();
      // The range ends just behind the comma before "seconds", so it holds one comma per earlier
      // column. With a header "id,a,b,seconds" that is 3, and the line becomes the id, ",,," and
      // the seconds.
      return std::string(std::size_t(std::count(h.begin(), h.begin() + h.find(",seconds,") + 1, ',')), ',');
    }();
    return id + empty + secs + "," + link::csv_field(o.error) + tail;
  }
  std::string out;
  const std::string anchors = link::list_cell(o.anchors);
  // `tail` begins with a comma, so the comma written after the seconds leaves the error cell
  // empty, by which read_csv_line knows a success. Where anchors_used has no entry for a result,
  // the pairs given stand in.
  for (std::size_t m = 0; m < o.analysis.results.size(); ++m)
    out += id + "," + link::results_csv_cells(o.analysis.results[m]) + "," + link::spread_csv_cells(o.analysis, m) +
           "," + anchors + "," + link::list_cell(m < o.anchors_used.size() ? o.anchors_used[m] : o.anchors) + "," +
           secs + "," + tail;
  return out;
}

std::string json_lines(const RowOutcome& o, std::string_view digest) {
  using json = nlohmann::ordered_json;
  // An indent of -1 keeps the object on one line, which the format depends on. The replace handler
  // puts a replacement character for invalid UTF-8, where the default would throw.
  auto dump = [](const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace) + "\n"; };
  // Rounded to milliseconds: 1.23456 becomes 1235 / 1000 = 1.235.
  const json seconds = o.timing ? json(std::round(o.seconds * 1000) / 1000) : json(nullptr);
  if (!o.error.empty())
    return dump({{"schema_version", link::kSchemaVersion}, {"id", o.id}, {"seconds", seconds}, {"error", o.error},
                 {"lines", 1}, {"manifest", std::string(digest)}});
  std::string out;
  for (std::size_t m = 0; m < o.analysis.results.size(); ++m) {
    // ordered_json keeps keys in the order they are first set, so these two lead and the line
    // count and digest close the object.
    json j = {{"schema_version", link::kSchemaVersion}, {"id", o.id}};
    j.update(link::result_json(o.analysis.results[m]));
    link::add_spread_json(j, o.analysis, m);
    j["flagged"] = o.analysis.screening ? o.analysis.screening->dropped : std::vector<std::string>{};
    j["anchors"] = o.anchors;
    j["anchors_used"] = m < o.anchors_used.size() ? o.anchors_used[m] : o.anchors;
    j["warnings"] = o.warnings;
    j["seconds"] = seconds;
    // Null, not an empty string: read_json_line takes any string here for a failure.
    j["error"] = nullptr;
    j["lines"] = o.analysis.results.size();
    j["manifest"] = std::string(digest);
    out += dump(j);
  }
  return out;
}

std::optional<ResultLine> read_csv_line(std::string_view line) {
  // The column names come from this version's header, so the positions below follow it when
  // columns move.
  static const std::vector<std::string> names = [] {
    const std::vector<link::CsvRecord> rec = link::parse_csv(csv_header());
    return rec.front().fields;
  }();
  static const auto at = [](std::string_view name) {
    return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
  };
  // `at` gives an index past the last field for a name it does not find, so these four names have
  // to remain in csv_header.
  static const std::size_t converged = at("converged"), error = at("error"), count = at("lines"),
                           manifest = at("manifest");
  std::vector<link::CsvRecord> rec;
  try {
    rec = link::parse_csv(line);
  } catch (const link::CsvError&) {
    return std::nullopt;
  }
  // One record with exactly the header's number of fields; this also keeps the indexing below
  // within bounds.
  if (rec.size() != 1 || rec[0].fields.size() != names.size()) return std::nullopt;
  const std::vector<std::string>& f = rec[0].fields;
  const std::optional<std::size_t> lines = line_count(f[count]);
  if (!lines) return std::nullopt;
  // The convergence cell counts only when the error cell is empty, so a line is never both failed
  // and not converged.
  return ResultLine{f[0], !f[error].empty(), f[error].empty() && link::csv_false(f[converged]), *lines, f[manifest], ""};
}

std::optional<ResultLine> read_json_line(std::string_view line) {
  // With exceptions turned off, malformed text yields a discarded value, which the next test turns
  // into none.
  const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
  if (j.is_discarded() || !j.is_object() || !j.contains("id") || !j["id"].is_string()) return std::nullopt;
  ResultLine r;
  r.id = j["id"].get<std::string>();
  r.failed = j.contains("error") && j["error"].is_string();
  r.not_converged = !r.failed && j.contains("converged") && j["converged"].is_boolean() && !j["converged"].get<bool>();
  if (j.contains("manifest") && j["manifest"].is_string()) r.digest = j["manifest"].get<std::string>();
  // The digest is asked for first: a line with neither key is reported as lacking the digest. The
  // early return leaves r.lines at 0, so callers must look at `lacks` before using the count.
  if (!j.contains("manifest")) r.lacks = "the manifest digest";
  else if (!j.contains("lines")) r.lacks = "the line count of each row";
  if (!r.lacks.empty()) return r;
  // Refuses negative numbers, fractions and strings. The range is tested as 64 bits before the
  // conversion to size_t, so a huge count cannot wrap into a valid one.
  if (!j["lines"].is_number_unsigned() || j["lines"].get<std::uint64_t>() < 1 ||
      j["lines"].get<std::uint64_t>() > kMostLines)
    return std::nullopt;
  r.lines = j["lines"].get<std::size_t>();
  return r;
}

// The closing line on standard error when rows failed or did not converge; empty otherwise.
std::string batch_summary(std::size_t failed, std::size_t not_converged, std::size_t rows) {
  const std::string of = " of " + std::to_string(rows) + " rows ";
  // The case of both comes first, as either single case would hide the other count. Figures 1, 2
  // and 11 give "1 of 11 rows failed and 2 did not converge".
  if (failed > 0 && not_converged > 0)
    return "vordex batch: " + std::to_string(failed) + of + "failed and " + std::to_string(not_converged) +
           " did not converge (see the error and converged columns)\n";
  if (failed > 0) return "vordex batch: " + std::to_string(failed) + of + "failed (see the error column)\n";
  if (not_converged > 0)
    return "vordex batch: " + std::to_string(not_converged) + of + "did not converge (see the converged column)\n";
  return "";
}

std::unique_ptr<KeptLines> keep_csv(std::span<const ManifestRow* const> rows, const std::string& name,
                                    std::string_view digest) {
  return std::make_unique<CsvKept>(rows, name, digest);
}

std::unique_ptr<KeptLines> keep_json(std::span<const ManifestRow* const> rows, const std::string& name,
                                     std::string_view digest) {
  return std::make_unique<JsonKept>(rows, name, digest);
}

KeptPrefix kept_csv(std::string_view text, std::span<const ManifestRow* const> rows, const std::string& name,
                    std::string_view digest) {
  // The temporary keeper lives until the end of this full expression, so the reference stays valid
  // throughout keep_text.
  return keep_text(*keep_csv(rows, name, digest), text);
}

KeptPrefix kept_json(std::string_view text, std::span<const ManifestRow* const> rows, const std::string& name,
                     std::string_view digest) {
  return keep_text(*keep_json(rows, name, digest), text);
}

}  // namespace vordex::batch
