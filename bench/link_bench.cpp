// Cost of each linking method: the engine alone on a loaded problem, and a whole `vordex link`
// process (start, reading both files, the method, the table), on KB04 (12 anchors, 41 points)
// and the largest 3PL case (100 anchors, 99 points; exact copies, and with estimation noise).
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/delta.h"
#include "engine/engine.h"
#include "link/request.h"
#include "process.h"


namespace {

using namespace vordex::link;

struct Case {
  const char* name;
  const char* folder;
  const char* anchors;
  const char* points;
};
const Case kCases[] = {
    {"kb04", "kb04-3pl", "3,6,9,12,15,18,21,24,27,30,33,36", "41"},
    {"largest", "largest-3pl", "1-100", "99"},
    {"largest_noisy", "largest-3pl-noisy", "1-100", "99"},
};
const char* const kMethods[] = {"mm", "ms", "hb", "sl"};

// The processor time of this thread so far, in seconds.
double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

std::string data_dir() { return std::string(VORDEX_SOURCE_DIR) + "/tests/link/data/"; }

// The order matters to BM_LinkEngine: the two file paths sit at indexes 2 and 3, and name and
// value pairs start at 4.
std::vector<std::string> link_args(const Case& c, const char* method) {
  return {VORDEX_BINARY, "link", data_dir() + c.folder + "/from.csv", data_dir() + c.folder + "/to.csv",
          "--model", "3pl", "--anchors", c.anchors, "--points", c.points, "--method", method};
}

// The request link_args' command line makes, for the engine benchmarks.
Request request_of(const Case& c, const char* method) {
  Request req;
  const std::vector<std::string> args = link_args(c, method);
  req.from = args[2];
  req.to = args[3];
  for (std::size_t i = 4; i + 1 < args.size(); i += 2) set_option(req, args[i].substr(2), args[i + 1]);
  return req;
}

void BM_LinkEngine(benchmark::State& state) {
  const Case& c = kCases[state.range(0)];
  const char* method = kMethods[state.range(1)];
  Request req = request_of(c, method);
  Problem pb = load(req, "/");
  int iterations = 0;
  for (auto _ : state) {
    std::vector<MethodResult> r = solve(pb);
    iterations = r[0].iterations;
    benchmark::DoNotOptimize(r);
  }
  state.SetLabel(std::string(c.name) + " " + method + " (" + std::to_string(iterations) + " iterations)");
}

// Evaluations of the Haebara or Stocking-Lord criterion with its gradient, as a minimization makes
// them (the fixed side set up once), at 64 coefficient pairs around the mean/mean start of the
// noisy largest case: processor time per evaluation, anchor item and point. Counters: that time in
// ns, and over its target of 3 ns (`of_target`, at most 1 when met).
void BM_CriterionPerItemPoint(benchmark::State& state) {
  const Case& c = kCases[2];
  const char* method = kMethods[state.range(0)];
  Request req = request_of(c, method);
  Problem pb = load(req, "/");
  const Method m = pb.methods.front();
  pb.methods = {Method::MeanMean};
  const MethodResult start = solve(pb).front();
  std::vector<std::pair<double, double>> at;
  for (int i = 0; i < 64; ++i) at.push_back({start.A * (0.95 + 0.1 * (i % 8) / 7), start.K - 0.1 + 0.2 * (i / 8) / 7});
  const double begun = cpu_seconds();
  for (auto _ : state) {
    std::vector<CriterionValue> v = criterion_at(pb, m, false, at);
    benchmark::DoNotOptimize(v);
  }
  const double ns = 1e9 * (cpu_seconds() - begun) /
                    (double(state.iterations()) * double(at.size() * pb.from.size() * pb.to_grid.points.size()));
  state.counters["ns_per_item_point"] = ns;
  state.counters["of_target"] = ns / 3;
  state.SetLabel(std::string(c.name) + " " + method + ", " + std::to_string(pb.from.size()) + " anchors x " +
                 std::to_string(pb.to_grid.points.size()) + " points x 64 evaluations");
}
BENCHMARK(BM_CriterionPerItemPoint)->DenseRange(2, 3)->Unit(benchmark::kMicrosecond);

// One whole process, its output thrown away; fails the benchmark unless it exits with status 0.
void BM_LinkProcess(benchmark::State& state) {
  const Case& c = kCases[state.range(0)];
  const char* method = kMethods[state.range(1)];
  const std::vector<std::string> args = link_args(c, method);
  for (auto _ : state) {
    if (!vordex::bench::run_quiet(args)) {
      state.SkipWithError("vordex link failed");
      break;
    }
  }
  state.SetLabel(std::string(c.name) + " " + method);
}

void methods_and_cases(benchmark::internal::Benchmark* b) {
  // The bounds 3 and 4 are the lengths of kCases and kMethods and must change with them.
  for (int c = 0; c < 3; ++c)
    for (int m = 0; m < 4; ++m) b->Args({c, m});
}

BENCHMARK(BM_LinkEngine)->Apply(methods_and_cases)->Unit(benchmark::kMicrosecond);
// Real time is used because the work happens in the child, outside this process's own CPU time.
BENCHMARK(BM_LinkProcess)->Apply(methods_and_cases)->Unit(benchmark::kMillisecond)->UseRealTime();

// The mixed-format test of 55 items (30 3PL, 10 five-category GPCM, 15 five-category nominal; 15
// anchors): all four methods and both symmetric variants in one call, the engine alone and a whole
// `vordex link` process. Target: the whole process within 4 ms.
std::vector<std::string> mixed_args() {
  const std::string dir = data_dir() + "mixed/bench-55/";
  return {VORDEX_BINARY, "link", dir + "from.csv", dir + "to.csv", "--anchors", "1,5,9,13,17,21,25,29,32,36,40,42,45,49,53",
          "--symmetric"};
}

void BM_LinkMixedEngine(benchmark::State& state) {
  const std::vector<std::string> args = mixed_args();
  Request req;
  req.from = args[2];
  req.to = args[3];
  set_option(req, "anchors", args[5]);
  set_option(req, "symmetric", "true");
  Problem pb = load(req, "/");
  for (auto _ : state) {
    std::vector<MethodResult> r = solve(pb);
    benchmark::DoNotOptimize(r);
  }
  state.SetLabel("bench-55 mm,ms,hb,sl + symmetric hb,sl");
}

void BM_LinkMixedProcess(benchmark::State& state) {
  const std::vector<std::string> args = mixed_args();
  for (auto _ : state) {
    if (!vordex::bench::run_quiet(args)) {
      state.SkipWithError("vordex link failed");
      break;
    }
  }
  state.SetLabel("bench-55 mm,ms,hb,sl + symmetric hb,sl");
}

BENCHMARK(BM_LinkMixedEngine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LinkMixedProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The minimizer's stopping rule on large problems: Stocking-Lord at 400, 1,000 and 4,000 grid
// points, Haebara on the case's anchor pairs repeated to 1,000 and 10,000, with unit and normal
// weights. Each size should take about the evaluations of its neighbours (the counters; KB04's
// Haebara on 1,000 anchors with normal weights took 64 before the minimizer stopped at the
// rounding floor, 9 at 10,000).
void BM_LargeProblemEvaluations(benchmark::State& state) {
  const bool haebara = state.range(0) == 1;
  const int size = int(state.range(1));
  const Case& c = kCases[state.range(2)];
  Request req = request_of(c, haebara ? "hb" : "sl");
  if (!haebara) set_option(req, "points", std::to_string(size));
  if (state.range(3) == 1) set_option(req, "weights", "normal");
  Problem pb = load(req, "/");
  if (haebara) {
    std::vector<std::size_t> picks;
    for (int k = 0; k < size; ++k) picks.push_back(std::size_t(k) % pb.from.size());
    pb = with_anchors(pb, picks);
  }
  MethodResult r;
  for (auto _ : state) {
    r = solve(pb)[0];
    benchmark::DoNotOptimize(r);
  }
  state.counters["evaluations"] = r.evaluations;
  state.counters["iterations"] = r.iterations;
  state.counters["gradient_norm"] = r.gradient_norm;
  state.SetLabel(std::string(c.name) + (haebara ? " HB " : " SL ") + std::to_string(size) +
                 (haebara ? " anchors" : " points") + (state.range(3) == 1 ? ", normal weights" : "") +
                 (r.converged ? "" : " (not converged)"));
}
void large_problems(benchmark::internal::Benchmark* b) {
  for (int c = 0; c < 3; ++c)
    for (int normal : {0, 1}) {
      for (int points : {400, 1000, 4000}) b->Args({0, points, c, normal});
      for (int anchors : {1000, 10000}) b->Args({1, anchors, c, normal});
    }
}
BENCHMARK(BM_LargeProblemEvaluations)->Apply(large_problems)->Unit(benchmark::kMillisecond);

// The delta method's standard errors of a 50-anchor Stocking-Lord link (the noisy largest case's
// first 50 anchors, 41 points, a covariance of every anchor parameter on both forms: diagonal, or
// dense as calibration programs write it, every parameter with every other): the derivatives (one
// Hessian and the mixed derivatives, no resampling) and their propagation, against the time of one
// criterion evaluation with its gradient as the minimization makes it. Counter
// `criterion_evaluations`: the delta SEs' time in such evaluations (target: at most 3);
// `single_criterion_evaluations`: in evaluations of criterion() alone, which set up the fixed side.
void BM_LinkDeltaSE(benchmark::State& state) {
  const bool dense = state.range(0) == 1;
  const Case& c = kCases[2];
  Request req = request_of(c, "sl");
  set_option(req, "anchors", "1-50");
  set_option(req, "points", "41");
  Problem pb = load(req, "/");
  const std::vector<MethodResult> results = solve(pb);
  for (auto [items, cov] : {std::pair{&pb.from, &pb.from_cov}, std::pair{&pb.to, &pb.to_cov}}) {
    auto m = std::make_shared<ParamCovariance>();
    for (const Item& it : *items)
      for (const std::string& p : item_param_names(it)) m->items.push_back(it.id), m->params.push_back(p);
    m->values.assign(m->size() * m->size(), 0.0);
    // Dense: 1e-3 (0.7 I + 0.3 0.9^|r - c|), positive definite with no cell 0.
    for (std::size_t r = 0; r < m->size(); ++r)
      for (std::size_t c = 0; c < m->size(); ++c)
        if (r == c || dense)
          m->at(r, c) = 1e-3 * ((r == c ? 0.7 : 0.0) + 0.3 * std::pow(0.9, std::fabs(double(r) - double(c))));
    index_covariance(*m, *items);
    *cov = m;
  }
  const std::vector<std::pair<double, double>> at(64, {results[0].A, results[0].K});
  const double begun_criterion = cpu_seconds();
  int rounds = 0;
  for (; rounds < 50; ++rounds) benchmark::DoNotOptimize(criterion_at(pb, Method::StockingLord, false, at));
  const double per_criterion = (cpu_seconds() - begun_criterion) / (rounds * double(at.size()));
  // One evaluation on its own, the fixed side set up with it (criterion()).
  const double begun_single = cpu_seconds();
  for (int i = 0; i < 1000; ++i)
    benchmark::DoNotOptimize(criterion(pb, Method::StockingLord, false, results[0].A, results[0].K));
  const double per_single = (cpu_seconds() - begun_single) / 1000;
  const double begun = cpu_seconds();
  for (auto _ : state) {
    std::vector<Spread> s = delta_spread(pb, results);
    benchmark::DoNotOptimize(s);
  }
  const double per_delta = (cpu_seconds() - begun) / double(state.iterations());
  state.counters["criterion_us"] = 1e6 * per_criterion;
  state.counters["criterion_evaluations"] = per_delta / per_criterion;
  state.counters["single_criterion_us"] = 1e6 * per_single;
  state.counters["single_criterion_evaluations"] = per_delta / per_single;
  state.SetLabel("sl, " + std::to_string(pb.from.size()) + " anchors x " + std::to_string(pb.to_grid.points.size()) +
                 " points, " + (dense ? "dense" : "diagonal") + " covariances");
}
BENCHMARK(BM_LinkDeltaSE)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
