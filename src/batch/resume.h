// What an earlier run of the same rows left in the results files, for --resume.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "batch/manifest.h"
#include "batch/sink.h"

namespace vordex::batch {

// The largest results file --merge reads, which holds every row of its files at once: some four
// million result lines, beyond what one shard of a study writes. A resume reads its files in
// pieces and needs no such bound (kMaxResultLineBytes bounds one line).
inline constexpr std::size_t kMaxResultsBytes = std::size_t{1} << 30;

// The bytes a resume reads from a results file at a time.
inline constexpr std::size_t kResumeChunkBytes = std::size_t{64} << 10;

// The rows both files hold whole (and how many of them failed or did not converge), and where
// each file is cut back to (none: the file is started afresh, header first).
struct Resumed {
  std::size_t rows = 0, failed = 0, not_converged = 0;
  std::optional<std::size_t> csv_end, json_end, equate_end;
};

// Reads the open results files (any may be absent: CSV, JSON lines, --equate-out) of these rows
// of the manifest with this digest, `chunk` bytes at a time, holding one line of each at most. A
// row is kept when every file holds it whole; a row that failed or did not converge in any file
// counts so. Throws link::UsageError when a file is not the results of these rows (a line longer
// than kMaxResultLineBytes included).
Resumed resume_from(const Sink* csv, const Sink* json, const Sink* equate, std::span<const ManifestRow* const> rows,
                    std::string_view digest, std::size_t chunk = kResumeChunkBytes);

}  // namespace vordex::batch
