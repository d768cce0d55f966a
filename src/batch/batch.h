// The `vordex batch` command: many linkings from a manifest, on every core, resumable, shardable
// over a cluster, and the shards' results merged back in manifest order.
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "batch/manifest.h"
#include "batch/progress.h"

namespace vordex::batch {

struct Shard {
  std::size_t index = 1, count = 1;  // 1-based: rows p with (p − 1) mod count = index − 1
};

// The most rows linked at the same time: far above a node's cores, far below what the system
// lets one process start.
inline constexpr int kMostWorkers = 256;
// The largest manifest read (a manifest of 100 000 rows is about 10 MiB).
inline constexpr std::size_t kMaxManifestBytes = std::size_t{64} << 20;

// Looks up an environment variable; none when it is not set.
using Environment = std::function<std::optional<std::string>(const std::string&)>;
std::optional<std::string> process_environment(const std::string& name);

// Parses "I/N" with 1 <= I <= N; throws link::UsageError.
Shard parse_shard(const std::string&);
// The shard of this task of a Slurm array job: I from SLURM_ARRAY_TASK_ID counted from
// SLURM_ARRAY_TASK_MIN (in steps of SLURM_ARRAY_TASK_STEP), N = SLURM_ARRAY_TASK_COUNT. Throws
// link::UsageError when they are not set or do not give 1 <= I <= N.
Shard slurm_shard(const Environment&);
// The default of --jobs: SLURM_CPUS_PER_TASK when it is set, else the machine's hardware threads.
int default_jobs(const Environment&);

struct BatchOptions {
  std::string manifest;
  int jobs = 1;
  bool jobs_given = false;  // --jobs on the command line: a lowered count is noted
  std::string out;    // CSV results; "-" or empty: standard output (unless json is "-")
  std::string json;   // JSON lines; empty: none; "-": standard output
  std::string equate_out;  // the conversion lines of the rows with an equate cell; empty: none
  Shard shard;
  bool resume = false;
  ProgressMode progress = ProgressMode::Auto;
  std::vector<std::string> merge;  // results files to merge instead of linking
  bool timing = true;              // each row's seconds written (--no-timing: left empty)
};

// The streams of a run: results on `out` when they go to standard output, messages and the
// progress bar on `err`; err_terminal tells whether `err` is a terminal (for --progress auto).
struct Console {
  std::ostream& out;
  std::ostream& err;
  bool err_terminal = false;
};

// Reads the manifest file through a bounded read (kMaxManifestBytes); `text` receives its bytes.
// A file that cannot be read or is too large is a link::UsageError.
Manifest load_manifest(const std::string& path, std::string& text);

// Runs the batch; returns the exit status: 0 when every row (kept ones included) succeeded and
// converged, 1 when any row failed or did not converge. Throws link::UsageError for a bad
// manifest or options, FileBusy when another batch holds a results file, and link::DataError
// when the results cannot be written.
int run_batch(const BatchOptions&, Console&);

// Results files that are not the whole manifest's results, each row once: a row missing or twice,
// a line of another manifest, a torn line.
struct MergeError : link::DataError {
  using DataError::DataError;
};

// Merges the results files of o.merge into o.out / o.json in manifest order; returns 0, or 1 when
// a merged row failed or did not converge. Throws MergeError when the files are not the whole
// manifest's results, each row once (exit status 1).
int merge_results(const BatchOptions&, Console&);

// The command line: `vordex batch MANIFEST.csv [options]`; argv[0] is the command's name.
// Exit status: 0 done, 1 a row failed or did not converge (or a merge was refused, or a write
// failed), 2 a wrong command line or manifest, or a results file in use by another batch.
// `err_is_terminal`: err is a terminal, so the progress bar is redrawn in place (the caller knows
// what its err is; the default, a stream of text, gets the plain progress lines).
int batch_main(int argc, char** argv, std::ostream& out, std::ostream& err,
               const Environment& env = process_environment, bool err_is_terminal = false);

}  // namespace vordex::batch
