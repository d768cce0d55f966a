// Reading back the results files of an interrupted batch: the rows kept are those both files hold.
#include "batch/resume.h"

#include <algorithm>
#include <string>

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

Resumed resume_from(const Sink* csv, const Sink* json, std::span<const ManifestRow* const> rows,
                    std::string_view digest) {
  std::optional<KeptPrefix> csv_kept, json_kept;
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
  Resumed r;
  r.rows = kept;
  const KeptPrefix* k = csv_kept ? &*csv_kept : json_kept ? &*json_kept : nullptr;
  for (std::size_t i = 0; i < kept; ++i) {
    r.failed += k->failed[i] ? 1 : 0;
    r.not_converged += k->not_converged[i] ? 1 : 0;
  }
  if (csv_kept && csv_kept->ends[0] > 0) r.csv_end = csv_kept->ends[kept];  // the header is whole
  if (json_kept) r.json_end = json_kept->ends[kept];
  return r;
}

}  // namespace vordex::batch
