// The batch manifest: one linking per row of a CSV file whose columns are the link options.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "link/request.h"
#include "engine/uncertainty.h"

namespace vordex::batch {

struct ManifestRow {
  int line = 0;              // line of the manifest file where the row starts
  std::string id;
  link::Request request;     // the row's cells on top of the link defaults
  link::AnalysisOptions analysis;
};

struct Manifest {
  std::filesystem::path dir;   // item file paths are relative to it
  std::vector<ManifestRow> rows;
};

// The column names a manifest may use: id and the link options, without dashes.
const std::vector<std::string_view>& manifest_columns();

// Reads a manifest from its text. Every problem (an unknown or repeated column, a row with the
// wrong number of cells, an empty or repeated id, a missing item file name, a cell the link option
// refuses) is collected with its line, and a UsageError lists them all before any work starts.
// `name` is how messages call the file.
Manifest parse_manifest(std::string_view text, const std::filesystem::path& dir,
                        const std::string& name);

// How many result rows a successful linking of the request gives: one per requested method, and
// with symmetric one more for each of Haebara and Stocking–Lord among them.
std::size_t result_count(const link::Request&);

}  // namespace vordex::batch
