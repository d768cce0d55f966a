// Cost of `vordex batch` as a whole process: 1,000 Stocking–Lord linkings of the 100-anchor 3PL
// case on 99 points (the exact copies and the noisy estimates), on 1, 2, 4 and 8 jobs; and one
// `vordex link` with a bootstrap of 1,000 samples of the same anchors.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "process.h"

namespace {

using vordex::bench::run_quiet;

namespace fs = std::filesystem;

const char* const kCases[] = {"largest-3pl", "largest-3pl-noisy"};

// A scratch folder holding the case's forms and a manifest of 1,000 identical rows.
fs::path study(const char* folder) {
  const fs::path dir = fs::temp_directory_path() / ("vordex-bench-batch-" + std::to_string(::getpid()) + "-" + folder);
  fs::create_directories(dir);
  const fs::path data = fs::path(VORDEX_SOURCE_DIR) / "tests/link/data" / folder;
  fs::copy_file(data / "from.csv", dir / "from.csv", fs::copy_options::overwrite_existing);
  fs::copy_file(data / "to.csv", dir / "to.csv", fs::copy_options::overwrite_existing);
  std::ofstream m(dir / "manifest.csv");
  m << "id,from,to,model,anchors,method,points\n";
  for (int i = 1; i <= 1000; ++i) m << "rep" << i << ",from.csv,to.csv,3pl,1-100,sl,99\n";
  return dir;
}

void BM_Batch1000StockingLord(benchmark::State& state) {
  const char* folder = kCases[state.range(0)];
  const int jobs = static_cast<int>(state.range(1));
  const fs::path dir = study(folder);
  for (auto _ : state) {
    if (!run_quiet({VORDEX_BINARY, "batch", (dir / "manifest.csv").string(), "--jobs", std::to_string(jobs), "--out",
              (dir / "results.csv").string(), "--progress", "never"})) {
      state.SkipWithError("vordex batch failed");
      break;
    }
  }
  state.counters["linkings_per_s"] = benchmark::Counter(1000.0 * double(state.iterations()), benchmark::Counter::kIsRate);
  state.SetLabel(std::string(folder) + ", " + std::to_string(jobs) + " jobs");
  fs::remove_all(dir);
}

void BM_LinkBootstrap1000(benchmark::State& state) {
  const char* folder = kCases[state.range(0)];
  const fs::path data = fs::path(VORDEX_SOURCE_DIR) / "tests/link/data" / folder;
  for (auto _ : state) {
    if (!run_quiet({VORDEX_BINARY, "link", (data / "from.csv").string(), (data / "to.csv").string(), "--model", "3pl",
              "--anchors", "1-100", "--method", "sl", "--points", "99", "--se", "bootstrap", "--bootstrap", "1000"})) {
      state.SkipWithError("vordex link failed");
      break;
    }
  }
  state.SetLabel(std::string(folder) + ", every core");
}

// The noisy case's forms linked on their first 50 anchors by Stocking-Lord: range(0) 0 is a
// manifest of 1,000 such rows on one job (target 0.25 s), 1 one row with a bootstrap of 200
// samples (target 30 ms). The time shown is the process's processor time; counters: that time in
// ms and over its target (`of_target`, at most 1 when met).
void BM_BatchTargets(benchmark::State& state) {
  const bool bootstrap = state.range(0) == 1;
  const fs::path dir = study("largest-3pl-noisy");
  {
    std::ofstream m(dir / "targets.csv");
    m << "id,from,to,model,anchors,method,se,bootstrap\n";
    if (bootstrap)
      m << "boot,from.csv,to.csv,3pl,1-50,sl,bootstrap,200\n";
    else
      for (int i = 1; i <= 1000; ++i) m << "rep" << i << ",from.csv,to.csv,3pl,1-50,sl,,\n";
  }
  double ms = 0;
  for (auto _ : state) {
    double cpu = 0;
    if (!run_quiet({VORDEX_BINARY, "batch", (dir / "targets.csv").string(), "--jobs", "1", "--out",
                    (dir / "results.csv").string(), "--progress", "never"},
                   &cpu)) {
      state.SkipWithError("vordex batch failed");
      break;
    }
    state.SetIterationTime(cpu);
    ms += 1e3 * cpu;
  }
  const double n = double(std::max<benchmark::IterationCount>(1, state.iterations()));
  state.counters["cpu_ms"] = ms / n;
  state.counters["of_target"] = ms / n / (bootstrap ? 30.0 : 250.0);
  state.SetLabel(bootstrap ? "one row, 50 anchors, sl, 200 bootstrap samples, one job"
                           : "1,000 rows, 50 anchors, sl, one job");
  fs::remove_all(dir);
}

BENCHMARK(BM_BatchTargets)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Batch1000StockingLord)
    ->ArgsProduct({{0, 1}, {1, 2, 4, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK(BM_LinkBootstrap1000)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
