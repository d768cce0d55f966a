// Result rows of a batch: one line per manifest row, method and direction, as CSV and as JSON
// lines, and the complete part of an existing results file that a resumed batch keeps.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "batch/kept.h"
#include "batch/manifest.h"
#include "engine/uncertainty.h"

namespace vordex::batch {

// What became of one manifest row.
struct RowOutcome {
  std::string id;
  link::Analysis analysis;   // no results when the row failed
  std::string error;         // empty when it succeeded
  double seconds = 0;        // wall time of the row's loading and linking
  std::vector<std::string> anchors;                    // the pairs given (link::anchor_pair_labels)
  std::vector<std::vector<std::string>> anchors_used;  // those each result used (link::anchors_used)
  bool timing = true;        // seconds written; false: their cell empty, their field null
  std::vector<std::string> warnings;  // pairs whose names differ
};

// The CSV header line, ended by a line feed.
std::string csv_header();

// The row's lines: one per result (a failed row: one line carrying the error), each ended by a
// line feed, so that the group can be written at once. Each line ends with the number of the row's
// lines (the CSV's `lines` column, the JSON's "lines" field: the methods a row gives cannot be told
// from its request alone, since a mixed test's anchors may leave a method out) and the manifest's
// digest (manifest_digest), in the CSV's last column and the JSON's "manifest" field.
std::string csv_lines(const RowOutcome&, std::string_view digest);
std::string json_lines(const RowOutcome&, std::string_view digest);

// The CSV headers of earlier versions' results (before the replicate counts, basic intervals and
// anchors used came in, with them the TRUE/FALSE cells; before the anchor pairs; before the line
// count; before the manifest digest): a resume or merge of such a file says that an earlier version
// of vordex wrote it, and what it lacks (earlier_csv_lacks).
std::string csv_header_without_replicates();
std::string csv_header_without_anchors();
std::string csv_header_without_lines();
std::string csv_header_without_digest();
// What a results file whose text starts with an earlier version's header lacks; nothing for any other.
std::optional<std::string> earlier_csv_lacks(std::string_view text);

// What a results line says of its row: its id, whether it records a failure or a result that did
// not converge, how many lines the row has, and the digest of the manifest it came from.
struct ResultLine {
  std::string id;
  bool failed = false, not_converged = false;
  std::size_t lines = 0;
  std::string digest;
  // What a JSON line of an earlier version of vordex lacks ("the manifest digest"), empty for a
  // line of this one.
  std::string lacks;
};
// Reads one whole line (its line feed included or not) of a CSV results file below the header,
// or of a JSON lines file; none when it is not a result line.
std::optional<ResultLine> read_csv_line(std::string_view line);
std::optional<ResultLine> read_json_line(std::string_view line);

// The closing line of a batch or merge on standard error when rows failed or did not converge
// ("vordex batch: 1 of 11 rows failed (see the error column)"); empty when none did.
std::string batch_summary(std::size_t failed, std::size_t not_converged, std::size_t rows);

// The most lines a row's first line may say the row has: one for a failed row, else what its
// request lists (result_count). More is not a file of this manifest's batch.
std::size_t most_lines(const ResultLine& first, const ManifestRow& row);

// The message for a results file written by an earlier version of vordex, which a resume or a
// merge cannot read back: what it lacks, and what to do instead.
std::string earlier_version(const std::string& name, std::string_view lacks, std::string_view instead);

// What a resume keeps of an existing results file (KeptPrefix), CSV or JSON lines, worked out from
// its lines as they are read (keep_csv, keep_json: fed through a LineSplitter) or from the whole
// text at once (kept_csv, kept_json). Throws UsageError when the file is not the results of these
// rows (another header, an earlier version's, an id out of order, a line that is not a result, a
// line of a manifest with another digest, a group cut short before another row's lines, lines of
// one row with other counts, more results than rows, a line longer than kMaxResultLineBytes).
// The keepers hold `rows` and read `name` and `digest` from copies.
std::unique_ptr<KeptLines> keep_csv(std::span<const ManifestRow* const> rows, const std::string& name,
                                    std::string_view digest);
std::unique_ptr<KeptLines> keep_json(std::span<const ManifestRow* const> rows, const std::string& name,
                                     std::string_view digest);
KeptPrefix kept_csv(std::string_view text, std::span<const ManifestRow* const> rows, const std::string& name,
                    std::string_view digest);
KeptPrefix kept_json(std::string_view text, std::span<const ManifestRow* const> rows, const std::string& name,
                     std::string_view digest);

}  // namespace vordex::batch
