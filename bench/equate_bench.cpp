// Cost of `vordex equate` on the textbook example (KB04 Form X onto Form Y, mean/sigma link, the
// book's 10-point population): the equating engine alone, and a whole process for tse, ose and both.
#include <benchmark/benchmark.h>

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

BENCHMARK(BM_EquateEngine)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EquateProcess)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
