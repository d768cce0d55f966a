// What an earlier run of the same rows left in the results files, for --resume.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "batch/manifest.h"
#include "batch/sink.h"

namespace vordex::batch {

// The largest results file read back (by --resume and by --merge): some four million result
// lines, beyond what one shard of a study writes.
inline constexpr std::size_t kMaxResultsBytes = std::size_t{1} << 30;

// The rows both files hold whole (and how many of them failed or did not converge), and where
// each file is cut back to (none: the file is started afresh, header first).
struct Resumed {
  std::size_t rows = 0, failed = 0, not_converged = 0;
  std::optional<std::size_t> csv_end, json_end, equate_end;
};

// Reads the open results files (any may be absent: CSV, JSON lines, --equate-out) of these rows
// of the manifest with this digest. A row is kept when every file holds it whole; a row that
// failed or did not converge in any file counts so. Throws link::UsageError when a file is larger
// than kMaxResultsBytes or is not the results of these rows.
Resumed resume_from(const Sink* csv, const Sink* json, const Sink* equate, std::span<const ManifestRow* const> rows,
                    std::string_view digest);

}  // namespace vordex::batch
