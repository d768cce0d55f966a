// The batch manifest: one linking per row of a CSV file whose columns are the link options.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <optional>

#include "engine/uncertainty.h"
#include "equate/request.h"
#include "link/request.h"

namespace vordex::batch {

struct ManifestRow {
  int line = 0;              // line of the manifest file where the row starts
  std::string id;
  link::Request request;     // the row's cells on top of the link defaults
  link::AnalysisOptions analysis;
  std::optional<equate::Request> equate;  // the row's equating, when it has an equate cell
};

struct Manifest {
  std::filesystem::path dir;   // item file paths are relative to it
  std::vector<ManifestRow> rows;
};

// The column names of a linking: id and the link options, without dashes. A batch manifest may
// also have the equating's (equate_columns in batch/equate_rows.h); a chain's plan may not.
const std::vector<std::string>& manifest_columns();

// Reads a manifest from its text. Every problem (an unknown or repeated column, a row with the
// wrong number of cells, an empty or repeated id, a missing item file name, a cell the link option
// refuses) is collected with its line, and a UsageError lists them all before any work starts.
// `name` is how messages call the file.
Manifest parse_manifest(std::string_view text, const std::filesystem::path& dir,
                        const std::string& name);

// How many result rows a successful linking of the request gives at most: one per requested
// method, and with symmetric one more for each method with a symmetric variant. A mixed test's
// anchors may leave a default method out, so a row can give fewer; its result lines say how
// many (results.h).
std::size_t result_count(const link::Request&);

}  // namespace vordex::batch
