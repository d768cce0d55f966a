// Cost of a whole `vordex chain` process on the six grades (44 to 66 3PL items per form, five
// links of 12 to 16 anchors): every link by every method with the symmetric variants, each form
// composed onto the base, and both simultaneous fits, its output thrown away.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "process.h"

namespace {

void BM_ChainProcess(benchmark::State& state) {
  const std::string plan = std::string(VORDEX_SOURCE_DIR) + "/tests/chain/data/six-forms-3pl/plan.csv";
  const char* bases[] = {"G3", "G5", "G8"};
  std::vector<std::string> args = {VORDEX_BINARY, "chain", plan, "--model", "3pl", "--symmetric", "--base",
                                   bases[state.range(0)]};
  for (auto _ : state)
    if (!vordex::bench::run_quiet(args)) throw std::runtime_error("vordex chain failed");
  state.SetLabel(std::string("six forms, every method, base ") + bases[state.range(0)]);
}
BENCHMARK(BM_ChainProcess)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
