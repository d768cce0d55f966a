// The equatings of batch rows: their columns, their lines in --equate-out and the resume's reading
// of that file.
#include "batch/equate_rows.h"

#include <algorithm>
#include <cctype>
#include <exception>

#include "equate/equating.h"
#include "equate/report.h"
#include "fileio/position.h"
#include "itemio/csv.h"

namespace vordex::batch {

namespace {

// Where the cells of --equate-out are: the row's and link's cells, then equate --csv's, then ours.
constexpr std::size_t kLeading = 5;  // id, link_method, A, K, link_converged
constexpr std::size_t kEquateCells = 11;  // method … se, as vordex equate --csv
constexpr std::size_t kCells = kLeading + kEquateCells + 3;  // + error, lines, manifest (as the results end)
constexpr std::size_t kConvergedCell = kLeading + 5;

}  // namespace

const std::vector<std::string>& equate_columns() {
  static const std::vector<std::string> kColumns = [] {
    // The rows of equate's options that are manifest columns: not --method (the `equate` cell) nor
    // --se (the row's own se cell: bootstrap gives the equivalents errors from the same samples).
    std::vector<std::string> c = {"equate"};
    for (std::string& column : equate::option_table().columns(cli::kManifestColumn)) c.push_back(std::move(column));
    return c;
  }();
  return kColumns;
}

bool is_equate_column(std::string_view name) {
  const auto& c = equate_columns();
  return std::find(c.begin(), c.end(), name) != c.end();
}

std::optional<equate::Request> equate_request(const link::Request& row,
                                              const std::vector<std::pair<std::string, std::string>>& cells) {
  auto which = std::find_if(cells.begin(), cells.end(), [](const auto& c) { return c.first == "equate"; });
  if (which == cells.end()) {
    if (cells.empty()) return std::nullopt;
    std::string names;
    for (const auto& c : cells) names += (names.empty() ? "" : ", ") + c.first;
    throw link::UsageError("the equating's cells (" + names + ") need an equate cell (tse, ose or tse,ose)");
  }
  equate::Request r;
  r.link = row;
  try {
    equate::set_option(r, "method", which->second);
  } catch (const link::UsageError& e) {
    // The equate cell is --method of vordex equate: say which cell it was.
    std::string what = e.what();
    const std::string prefix = "--method";
    throw link::UsageError("equate" + (what.rfind(prefix, 0) == 0 ? what.substr(prefix.size()) : ": " + what));
  }
  for (const auto& [column, value] : cells)
    if (column != "equate") equate::set_option(r, column, value);
  if (r.A || r.K) {
    // A given link: the row's anchors and standard errors are its link lines' alone.
    r.link.anchors.clear();
    r.link.to_anchors.reset();
  } else {
    r.se_bootstrap = row.se == link::SeKind::Bootstrap;
  }
  r.se_delta = row.se == link::SeKind::Delta;  // the link given or computed, from the row's covariances
  equate::check_request(r);
  return r;
}

std::string equate_out_header() {
  return "id,link_method,A,K,link_converged," + equate::equate_csv_header() + ",error,lines,manifest\n";
}

EquateLines equate_lines(const ManifestRow& row, const std::filesystem::path& dir, int threads, std::string_view digest) {
  EquateLines out;
  const std::string id = link::csv_field(row.id), tail = "," + link::csv_field(std::string(digest)) + "\n";
  std::string error;
  try {
    const equate::Request& r = *row.equate;
    const equate::Loaded L = equate::load(r, dir);
    const equate::Outcome o = equate::compute(r, L, threads);
    const std::string rows = equate::equate_csv_rows(o);
    const std::size_t count = static_cast<std::size_t>(std::count(rows.begin(), rows.end(), '\n'));
    const std::string lead = id + "," + (o.given ? std::string("given") : link::csv_field(r.link_method)) + "," +
                             link::format_number(o.link.A) + "," + link::format_number(o.link.K) + "," +
                             link::csv_bool(o.given || o.link.converged) + ",";
    const std::string trailer = ",," + std::to_string(count) + tail;
    std::size_t start = 0;
    for (std::size_t nl; (nl = rows.find('\n', start)) != std::string::npos; start = nl + 1)
      out.text += lead + rows.substr(start, nl - start) + trailer;
    out.not_converged = !equate::converged(o);
    if (count == 0) error = "the equating gave no scores";
  } catch (const std::exception& e) {
    error = e.what();
    if (error.empty()) error = "the equating failed";
  } catch (...) {
    error = "the equating failed";
  }
  if (!error.empty()) {
    out.text = id + std::string(kCells - 3, ',') + link::csv_field("equate: " + error) + ",1" + tail;
    out.failed = true;
    out.not_converged = false;
  }
  return out;
}

std::optional<ResultLine> read_equate_line(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.empty()) return std::nullopt;
  std::vector<link::CsvRecord> rec;
  try {
    rec = link::parse_csv(line);
  } catch (const link::CsvError&) {
    return std::nullopt;
  }
  if (rec.size() != 1 || rec[0].fields.size() != kCells) return std::nullopt;
  const std::vector<std::string>& f = rec[0].fields;
  ResultLine r;
  r.id = f[0];
  r.failed = !f[kCells - 3].empty();
  r.not_converged = link::csv_false(f[4]) || link::csv_false(f[kConvergedCell]);
  const std::string& count = f[kCells - 2];
  if (count.empty() || count.size() > 12 || !std::all_of(count.begin(), count.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
      }))
    return std::nullopt;
  r.lines = std::stoull(count);
  if (r.lines == 0) return std::nullopt;
  r.digest = f[kCells - 1];
  return r;
}

namespace {

bool has_equating(const ManifestRow& row) { return row.equate.has_value(); }

// An --equate-out file: its header, then the groups of the rows with an equate cell (a row without
// one has no lines of its own).
class EquateKept final : public KeptLines {
 public:
  EquateKept(std::span<const ManifestRow* const> rows, const std::string& name, std::string_view digest)
      : KeptLines(name), rows_(rows), digest_(digest) {}

  void line(std::string_view line, std::size_t n) override {
    if (n == 0) {
      if (line != header_) not_equatings();
      groups_.emplace(rows_, header_.size(), name_, "equatings", has_equating);
      return;
    }
    groups_->take(line, n, [&](const ManifestRow& row, std::string_view l, std::size_t at, std::size_t taken,
                               std::size_t) { return group_line(row, l, at, taken); });
  }

  KeptPrefix end(std::string_view torn) override {
    if (!groups_) {
      if (!std::string_view(header_).starts_with(torn)) not_equatings();
      // Nothing, or a torn header: started afresh.
      groups_.emplace(rows_, 0, name_, "equatings", has_equating);
    }
    return groups_->finish();
  }

  // A first line longer than the header is not the header.
  std::string too_long(std::size_t n) const override {
    return n == 0 ? not_equatings_text() : KeptLines::too_long(n);
  }

 private:
  GroupLine group_line(const ManifestRow& row, std::string_view line, std::size_t n, std::size_t taken) const {
    std::vector<link::CsvRecord> rec;
    try {
      rec = link::parse_csv(line);
    } catch (const link::CsvError&) {
    }
    const std::string where = fileio::at_line(name_, n + 1);
    if (rec.size() != 1 || rec[0].fields.size() != kCells) throw link::UsageError(where + " is not an equating line");
    const std::vector<std::string>& f = rec[0].fields;
    if (f[kCells - 1] != digest_)
      throw link::UsageError(where + ": the equatings of another manifest (its digest is '" + f[kCells - 1] +
                             "', this manifest's '" + digest_ + "'); --resume would lose them");
    if (f[0] != row.id)
      throw link::UsageError(where + ": id '" + f[0] + "' where '" + row.id +
                             "' comes next; the file holds the equatings of another manifest or shard, and "
                             "--resume would lose them");
    GroupLine g;
    if (taken == 0) {
      g.failed = !f[kCells - 3].empty();
      const std::string& count = f[kCells - 2];
      g.lines = 0;
      for (char c : count) g.lines = std::isdigit(static_cast<unsigned char>(c)) && g.lines < (std::size_t{1} << 40)
                                         ? g.lines * 10 + std::size_t(c - '0')
                                         : std::size_t{1} << 40;
      if (count.empty() || g.lines == 0 || g.lines >= (std::size_t{1} << 40))
        throw link::UsageError(where + ": '" + count + "' is not a count of lines");
    }
    g.not_converged = link::csv_false(f[4]) || link::csv_false(f[kConvergedCell]);
    return g;
  }
  std::string not_equatings_text() const {
    return name_ + " does not start with the equatings' header; --resume would lose it";
  }
  [[noreturn]] void not_equatings() const { throw link::UsageError(not_equatings_text()); }

  std::span<const ManifestRow* const> rows_;
  std::string digest_, header_ = equate_out_header();
  std::optional<GroupKeeper> groups_;  // once the header has been read, or the file has ended
};

}  // namespace

std::unique_ptr<KeptLines> keep_equate(std::span<const ManifestRow* const> rows, const std::string& name,
                                       std::string_view digest) {
  return std::make_unique<EquateKept>(rows, name, digest);
}

KeptPrefix kept_equate(std::string_view text, std::span<const ManifestRow* const> rows, const std::string& name,
                       std::string_view digest) {
  return keep_text(*keep_equate(rows, name, digest), text);
}

}  // namespace vordex::batch
