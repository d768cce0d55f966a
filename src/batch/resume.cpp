// Reading back the results files of an interrupted batch, a piece at a time: the rows kept are
// those every file holds.
#include "batch/resume.h"

#include <algorithm>

#include "batch/equate_rows.h"
#include "batch/results.h"

namespace vordex::batch {

namespace {

// What `keeper` keeps of the file, read in pieces of `chunk` bytes.
KeptPrefix read_kept(const Sink& sink, KeptLines& keeper, std::size_t chunk) {
  LineSplitter lines(keeper);
  sink.read_chunks(chunk, [&](std::string_view bytes) { lines.feed(bytes); });
  return lines.finish();
}

}  // namespace

Resumed resume_from(const Sink* csv, const Sink* json, const Sink* equate, std::span<const ManifestRow* const> rows,
                    std::string_view digest, std::size_t chunk) {
  std::optional<KeptPrefix> csv_kept, json_kept, equate_kept;
  std::size_t kept = rows.size();
  // Each file counts: a JSON file lagging behind the CSV (or deleted) has its rows linked again.
  if (csv) {
    csv_kept = read_kept(*csv, *keep_csv(rows, csv->name(), digest), chunk);
    kept = std::min(kept, csv_kept->rows());
  }
  if (json) {
    json_kept = read_kept(*json, *keep_json(rows, json->name(), digest), chunk);
    kept = std::min(kept, json_kept->rows());
  }
  if (equate) {
    equate_kept = read_kept(*equate, *keep_equate(rows, equate->name(), digest), chunk);
    kept = std::min(kept, equate_kept->rows());
  }
  Resumed r;
  r.rows = kept;
  for (std::size_t i = 0; i < kept; ++i) {
    bool failed = false, not_converged = false;
    // The CSV and JSON lines say the same of a row (the first read stands for both); the
    // equatings add their own.
    const KeptPrefix* results = csv_kept ? &*csv_kept : json_kept ? &*json_kept : nullptr;
    const KeptPrefix* equatings = equate_kept ? &*equate_kept : nullptr;
    for (const KeptPrefix* k : {results, equatings})
      if (k) {
        failed = failed || k->failed[i];
        not_converged = not_converged || k->not_converged[i];
      }
    r.failed += failed ? 1 : 0;
    r.not_converged += !failed && not_converged ? 1 : 0;
  }
  if (csv_kept && csv_kept->ends[0] > 0) r.csv_end = csv_kept->ends[kept];  // the header is whole
  if (json_kept) r.json_end = json_kept->ends[kept];
  if (equate_kept && equate_kept->ends[0] > 0) r.equate_end = equate_kept->ends[kept];
  return r;
}

}  // namespace vordex::batch
