// Cost of `vordex equate` on the textbook example (KB04 Form X onto Form Y, mean/sigma link, the
// book's 10-point population): the equating engine alone, and a whole process for tse, ose and both;
// a whole process of each on two forms of 5,000 3PL items; and the observed-score equating of 40-
// and 200-item forms with and without the delta method's standard errors.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "equate/equating.h"
#include "process.h"

namespace {

std::string data_dir() { return std::string(VORDEX_SOURCE_DIR) + "/tests/equate/data/"; }

const char* const kMethods[] = {"tse", "ose", "tse,ose"};

std::vector<std::string> equate_args(const char* method) {
  return {VORDEX_BINARY, "equate", data_dir() + "kb04/from.csv", data_dir() + "kb04/to.csv", "--model", "3pl", "--D",
          "1.7", "--link-method", "ms", "--anchors", "3,6,9,12,15,18,21,24,30,33,36", "--pop1",
          data_dir() + "kb04/pop-book.csv", "--synthetic", "1,0", "--method", method};
}

void BM_EquateEngine(benchmark::State& state) {
  using namespace vordex::equate;
  const std::vector<std::string> args = equate_args(kMethods[state.range(0)]);
  Request req;
  req.link.from = args[2];
  req.link.to = args[3];
  for (std::size_t i = 4; i + 1 < args.size(); i += 2) set_option(req, args[i].substr(2), args[i + 1]);
  const Loaded L = load(req, "/");
  for (auto _ : state) {
    Outcome o = compute(req, L, 1);
    benchmark::DoNotOptimize(o);
  }
  state.SetLabel(std::string("kb04 ") + kMethods[state.range(0)]);
}

void BM_EquateProcess(benchmark::State& state) {
  const std::vector<std::string> args = equate_args(kMethods[state.range(0)]);
  for (auto _ : state) {
    if (!vordex::bench::run_quiet(args)) {
      state.SkipWithError("vordex equate failed");
      break;
    }
  }
  state.SetLabel(std::string("kb04 ") + kMethods[state.range(0)]);
}

namespace fs = std::filesystem;

// A scratch folder with two forms of 5,000 3PL items (TO a little harder), written by formula.
fs::path large_forms() {
  const fs::path dir = fs::temp_directory_path() / ("vordex-bench-equate-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (auto [name, shift] : {std::pair{"from.csv", 0.0}, std::pair{"to.csv", 0.1}}) {
    std::ofstream f(dir / name);
    f << "item,a,b,c\n";
    for (int i = 1; i <= 5000; ++i)
      f << "I" << i << "," << 0.5 + 0.01 * (i * 37 % 150) << "," << -2.5 + 0.001 * (i * 7919 % 5000) + shift << ","
        << 0.1 + 0.001 * (i * 13 % 150) << "\n";
  }
  return dir;
}

// range(0): 0 tse, 1 ose. The time shown is the wall time of the process (the points of the
// equating are spread over the threads); counters: its processor time in ms, and the wall time
// over the target of 300 ms (`of_target`, at most 1 when met).
void BM_Equate5000Items(benchmark::State& state) {
  const fs::path dir = large_forms();
  const char* method = kMethods[state.range(0)];
  double cpu_ms = 0, wall_ms = 0;
  for (auto _ : state) {
    double cpu = 0;
    const auto start = std::chrono::steady_clock::now();
    if (!vordex::bench::run_quiet({VORDEX_BINARY, "equate", (dir / "from.csv").string(), (dir / "to.csv").string(),
                                   "--model", "3pl", "--link-method", "mm", "--anchors", "1-50", "--method", method},
                                  &cpu)) {
      state.SkipWithError("vordex equate failed");
      break;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(wall);
    cpu_ms += 1e3 * cpu;
    wall_ms += 1e3 * wall;
  }
  const double n = double(std::max<benchmark::IterationCount>(1, state.iterations()));
  state.counters["cpu_ms"] = cpu_ms / n;
  state.counters["of_target"] = wall_ms / n / 300;
  state.SetLabel(std::string("5,000 3pl items a form, ") + method);
  fs::remove_all(dir);
}

// Two forms of N 3PL items (N = range(0)) with a diagonal covariance of every parameter each, in a
// scratch folder.
fs::path delta_forms(int n) {
  const fs::path dir = fs::temp_directory_path() / ("vordex-bench-delta-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (auto [name, shift] : {std::pair{"from", 0.0}, std::pair{"to", 0.1}}) {
    std::ofstream f(dir / (std::string(name) + ".csv"));
    f << "item,a,b,c\n";
    std::vector<std::string> labels;
    for (int i = 1; i <= n; ++i) {
      f << "I" << i << "," << 0.5 + 0.01 * (i * 37 % 150) << "," << -2.5 + 0.001 * (i * 7919 % 5000) + shift << ","
        << 0.1 + 0.001 * (i * 13 % 150) << "\n";
      for (const char* p : {"a", "b", "c"}) labels.push_back("I" + std::to_string(i) + ":" + p);
    }
    std::ofstream c(dir / (std::string(name) + "-cov.csv"));
    c << "param";
    for (const std::string& l : labels) c << "," << l;
    c << "\n";
    for (std::size_t r = 0; r < labels.size(); ++r) {
      c << labels[r];
      for (std::size_t k = 0; k < labels.size(); ++k) c << "," << (r == k ? 0.001 : 0.0);
      c << "\n";
    }
  }
  return dir;
}

// The observed-score equating of two forms of range(0) 3PL items (Stocking-Lord over the first 20),
// range(1): 0 without standard errors, 1 with the delta method's. The time is the process's wall time.
void BM_EquateOseDelta(benchmark::State& state) {
  const int n = int(state.range(0));
  const bool delta = state.range(1) == 1;
  const fs::path dir = delta_forms(n);
  std::vector<std::string> args = {VORDEX_BINARY, "equate", (dir / "from.csv").string(), (dir / "to.csv").string(),
                                   "--model", "3pl", "--link-method", "sl", "--anchors", "1-20", "--method", "ose"};
  if (delta)
    args.insert(args.end(), {"--se", "delta", "--from-cov", (dir / "from-cov.csv").string(), "--to-cov",
                             (dir / "to-cov.csv").string()});
  for (auto _ : state) {
    if (!vordex::bench::run_quiet(args)) {
      state.SkipWithError("vordex equate failed");
      break;
    }
  }
  state.SetLabel(std::to_string(n) + " 3pl items a form, ose" + (delta ? " --se delta" : ""));
  fs::remove_all(dir);
}

BENCHMARK(BM_EquateEngine)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EquateProcess)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Equate5000Items)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_EquateOseDelta)->ArgsProduct({{40, 200}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
