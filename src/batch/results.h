// Result rows of a batch: one line per manifest row, method and direction, as CSV and as JSON
// lines, and the complete part of an existing results file that a resumed batch keeps.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "batch/manifest.h"
#include "engine/uncertainty.h"

namespace vordex::batch {

// What became of one manifest row.
struct RowOutcome {
  std::string id;
  link::Analysis analysis;   // no results when the row failed
  std::string error;         // empty when it succeeded
  double seconds = 0;        // wall time of the row's loading and linking
  std::string anchors;       // the pairs, as the link CSV's anchors cell
  std::vector<std::string> warnings;  // pairs whose names differ
};

// The CSV header line, ended by a line feed.
std::string csv_header();

// The row's lines: one per result (a failed row: one line carrying the error), each ended by a
// line feed, so that the group can be written at once. Each line ends with the manifest's digest
// (manifest_digest), in the CSV's last column and the JSON's "manifest" field.
std::string csv_lines(const RowOutcome&, std::string_view digest);
std::string json_lines(const RowOutcome&, std::string_view digest);

// What a results line says of its row: its id, whether it records a failure or a result that did
// not converge, and the digest of the manifest it came from.
struct ResultLine {
  std::string id;
  bool failed = false, not_converged = false;
  std::string digest;
};
// Reads one whole line (its line feed included or not) of a CSV results file below the header,
// or of a JSON lines file; none when it is not a result line.
std::optional<ResultLine> read_csv_line(std::string_view line);
std::optional<ResultLine> read_json_line(std::string_view line);

// The closing line of a batch or merge on standard error when rows failed or did not converge
// ("vordex batch: 1 of 11 rows failed (see the error column)"); empty when none did.
std::string batch_summary(std::size_t failed, std::size_t not_converged, std::size_t rows);

// The part of an existing results file that a resume keeps: the complete groups of its first
// manifest rows. ends[k] is the length of the file up to the end of the k-th row's group (ends[0]
// the header's); failed[k] tells whether that row recorded an error, not_converged[k] whether a
// result of it did not converge. Throws UsageError when the file is not the results of these rows
// (another header, an id out of order, a line that is not a result, a line of a manifest with
// another digest, more results than rows).
struct KeptPrefix {
  std::vector<std::size_t> ends;
  std::vector<bool> failed, not_converged;
  std::size_t rows() const { return failed.size(); }
};
KeptPrefix kept_csv(std::string_view text, std::span<const ManifestRow* const> rows, const std::string& name,
                    std::string_view digest);
KeptPrefix kept_json(std::string_view text, std::span<const ManifestRow* const> rows, const std::string& name,
                     std::string_view digest);

}  // namespace vordex::batch
