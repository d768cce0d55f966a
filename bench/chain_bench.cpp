// Cost of a whole `vordex chain` process on the six grades (44 to 66 items per form, five links of
// 12 to 16 anchors), 3PL only and mixed 3PL and GPCM: every link by every method with the
// symmetric variants, each form composed onto the base, and both simultaneous fits, its output
// thrown away. And a line of 100 and of 1,000 forms by mean/mean with the shortest paths, whose
// processor times in one run give the growth with the number of forms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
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

namespace fs = std::filesystem;

// A scratch folder holding a line of `forms` forms, each linked to the one before it: 20 3PL items
// a form, the last 10 of a form the first 10 of the next (the anchors, by their shared names).
fs::path line_of(int forms) {
  const fs::path dir = fs::temp_directory_path() / ("vordex-bench-line-" + std::to_string(::getpid()) + "-" +
                                                    std::to_string(forms));
  fs::create_directories(dir);
  std::ofstream plan(dir / "plan.csv");
  plan << "from,to,from_file,to_file\n";
  for (int f = 0; f < forms; ++f) {
    std::ofstream items(dir / ("f" + std::to_string(f) + ".csv"));
    items << "item,a,b,c\n";
    for (int i = 10 * f; i < 10 * f + 20; ++i)
      items << "I" << i << "," << 0.8 + 0.05 * (i % 9) << "," << -1.5 + 0.15 * (i % 21) << ",0.2\n";
    if (f > 0) plan << "F" << f << ",F" << f - 1 << ",f" << f << ".csv,f" << f - 1 << ".csv\n";
  }
  return dir;
}

// Each iteration runs the 100-form and the 1,000-form line; the time shown is the 1,000-form
// process's processor time. Counters: both times in ms, their ratio (`growth`, aimed at 15 or
// less), and the 1,000-form time over its target of 50 ms (`of_target`, at most 1 when met).
void BM_ChainLine(benchmark::State& state) {
  const fs::path small = line_of(100), large = line_of(1000);
  double ms_small = 0, ms_large = 0;
  for (auto _ : state) {
    double cpu_small = 0, cpu_large = 0;
    for (auto [dir, cpu] : {std::pair{small, &cpu_small}, std::pair{large, &cpu_large}})
      if (!vordex::bench::run_quiet({VORDEX_BINARY, "chain", (dir / "plan.csv").string(), "--model", "3pl", "--method",
                                     "mm", "--paths", "shortest", "--base", "F0"},
                                    cpu))
        throw std::runtime_error("vordex chain failed");
    state.SetIterationTime(cpu_large);
    ms_small += 1e3 * cpu_small;
    ms_large += 1e3 * cpu_large;
  }
  const double n = double(state.iterations());
  state.counters["ms_100"] = ms_small / n;
  state.counters["ms_1000"] = ms_large / n;
  state.counters["growth"] = ms_large / ms_small;
  state.counters["of_target"] = ms_large / n / 50;
  state.SetLabel("line of 100 and 1,000 forms, mm, shortest paths, processor time");
  fs::remove_all(small);
  fs::remove_all(large);
}
BENCHMARK(BM_ChainLine)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
