// The `vordex batch` command: many linkings from a manifest, on every core, resumable and shardable.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "batch/manifest.h"
#include "batch/progress.h"

namespace vordex::batch {

struct Shard {
  std::size_t index = 1, count = 1;  // 1-based: rows p with (p − 1) mod count = index − 1
};

// Parses "I/N" with 1 <= I <= N; throws link::UsageError.
Shard parse_shard(const std::string&);

struct BatchOptions {
  std::string manifest;
  int jobs = 1;
  std::string out;    // CSV results; "-" or empty: standard output (unless json is "-")
  std::string json;   // JSON lines; empty: none; "-": standard output
  Shard shard;
  bool resume = false;
  ProgressMode progress = ProgressMode::Auto;
};

// Runs the batch; returns the exit status: 0 when every row succeeded, 1 when any row failed.
// Throws link::UsageError for a bad manifest or options, and std::runtime_error when the results
// cannot be written.
int run_batch(const BatchOptions&);

// The command line: `vordex batch MANIFEST.csv [options]`; argv[0] is the command's name.
int batch_main(int argc, char** argv);

}  // namespace vordex::batch
