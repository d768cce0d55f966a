// The equatings of a batch: the manifest's equate columns, each row's conversion lines for
// --equate-out, and what a resumed batch keeps of that file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/manifest.h"
#include "batch/results.h"

namespace vordex::batch {

// The manifest columns of the equating: `equate` (tse, ose or tse,ose: vordex equate's --method)
// and vordex equate's own options without their dashes (link_method, a, k, tse_low, …), in the
// order of its --help; --se is the row's own se column.
const std::vector<std::string>& equate_columns();
bool is_equate_column(std::string_view normal_name);

// The row's equate request from its link request and its equate cells (column, value), as
// parse_manifest gathered them; none when the row has no equate cell. Throws UsageError for a
// cell the option refuses, equate cells without an equate cell, or options that do not go
// together.
std::optional<equate::Request> equate_request(const link::Request& row,
                                              const std::vector<std::pair<std::string, std::string>>& cells);

// The header of --equate-out, ended by a line feed.
std::string equate_out_header();

// One row's conversion lines (each ended by a line feed; one line with the error when the
// equating failed), with the row's line count and the manifest's digest in every line.
struct EquateLines {
  std::string text;
  bool failed = false, not_converged = false;
};
EquateLines equate_lines(const ManifestRow&, const std::filesystem::path& dir, int threads, std::string_view digest);

// What one line of an --equate-out file below its header says of its row (as read_csv_line reads
// a results line): its id, whether it records a failed equating or a link or true score that did
// not converge, the row's line count and the manifest's digest; none when it is not such a line.
std::optional<ResultLine> read_equate_line(std::string_view line);

// The part of an existing --equate-out file a resume keeps, as keep_csv and kept_csv do for the
// results: ends[k] is the file's length through the k-th row of `rows` (a row without an equate
// cell adds nothing). Throws UsageError when the file is not the equatings of these rows.
std::unique_ptr<KeptLines> keep_equate(std::span<const ManifestRow* const> rows, const std::string& name,
                                       std::string_view digest);
KeptPrefix kept_equate(std::string_view text, std::span<const ManifestRow* const> rows, const std::string& name,
                       std::string_view digest);

}  // namespace vordex::batch
