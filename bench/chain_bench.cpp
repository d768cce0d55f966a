// Cost of a whole `vordex chain` process on the six grades (44 to 66 items per form, five links of
// 12 to 16 anchors), 3PL only and mixed 3PL and GPCM: every link by every method with the
// symmetric variants, each form composed onto the base, and both simultaneous fits, its output
// thrown away.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "process.h"

namespace {

// range(0): the network (0 the 3PL grades, 1 the mixed grades); range(1): the base.
void BM_ChainProcess(benchmark::State& state) {
  const bool mixed = state.range(0) == 1;
  const std::string plan =
      std::string(VORDEX_SOURCE_DIR) + "/tests/chain/data/" + (mixed ? "six-forms" : "six-forms-3pl") + "/plan.csv";
  const char* bases[] = {"G3", "G5", "G8"};
  std::vector<std::string> args = {VORDEX_BINARY, "chain", plan, "--symmetric", "--base", bases[state.range(1)]};
  if (!mixed) args.insert(args.end(), {"--model", "3pl"});  // the mixed files name each item's model
  for (auto _ : state)
    if (!vordex::bench::run_quiet(args)) throw std::runtime_error("vordex chain failed");
  state.SetLabel(std::string("six forms, ") + (mixed ? "3pl + gpcm" : "3pl") + ", every method, base " +
                 bases[state.range(1)]);
}
BENCHMARK(BM_ChainProcess)->ArgsProduct({{0, 1}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

}  // namespace
