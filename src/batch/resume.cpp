// Reading back the results files of an interrupted batch: the rows kept are those both files hold.
#include "batch/resume.h"

#include <algorithm>
#include <string>

#include "batch/equate_rows.h"
#include "batch/results.h"

namespace vordex::batch {

namespace {

std::string read_results(const Sink& sink) {
  std::string text;
  if (!sink.read_all(kMaxResultsBytes, text))
    throw link::UsageError(sink.name() + " is larger than the " + std::to_string(kMaxResultsBytes >> 20) +
                           " MiB a results file read back may have; it is not the results of this batch");
  return text;
}

}  // namespace

Resumed resume_from(const Sink* csv, const Sink* json, const Sink* equate, std::span<const ManifestRow* const> rows,
                    std::string_view digest) {
  std::optional<KeptPrefix> csv_kept, json_kept, equate_kept;
  std::size_t kept = rows.size();
  // Each file counts: a JSON file lagging behind the CSV (or deleted) has its rows linked again.
  if (csv) {
    csv_kept = kept_csv(read_results(*csv), rows, csv->name(), digest);
    kept = std::min(kept, csv_kept->rows());
  }
  if (json) {
    json_kept = kept_json(read_results(*json), rows, json->name(), digest);
    kept = std::min(kept, json_kept->rows());
  }
  if (equate) {
    equate_kept = kept_equate(read_results(*equate), rows, equate->name(), digest);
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
