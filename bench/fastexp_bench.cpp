// Cost per call of the two exponentials, plain (long double) and fast (double with fallback),
// one call at a time and in the batch form, over arguments as the criterion produces them, and
// the fallback rate over those arguments.
#include <benchmark/benchmark.h>

#include <algorithm>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "criterion/fastexp.h"

namespace {

using namespace vordex;
using ld = long double;

// Slope and difficulty of a 36-item three-parameter test (normal-ogive slopes as published).
constexpr float kDichotomous[][2] = {
    {0.54960f, -1.79600f}, {0.78910f, -0.47960f}, {0.45510f, -0.71010f}, {1.44430f, 0.48330f},
    {0.97400f, -0.16800f}, {0.58390f, -0.85670f}, {0.86040f, 0.45460f},  {1.14450f, -0.13010f},
    {0.75440f, 0.02120f},  {0.91700f, 1.01390f},  {0.95920f, 0.72180f},  {0.66330f, 0.05060f},
    {1.23240f, 0.41670f},  {1.04920f, 0.78820f},  {1.06900f, 0.96100f},  {0.91930f, 0.60990f},
    {0.89350f, 0.51280f},  {0.96720f, 0.19500f},  {0.65620f, 0.39530f},  {1.05560f, 0.94810f},
    {0.34790f, 2.27680f},  {0.84320f, 1.06010f},  {1.11420f, 0.58260f},  {1.45790f, 1.02410f},
    {0.51370f, 1.37900f},  {0.91940f, 1.07820f},  {1.88110f, 1.40620f},  {1.50450f, 1.50930f},
    {0.96640f, 1.54430f},  {0.70200f, 2.24010f},  {1.26510f, 1.87590f},  {0.85670f, 1.71400f},
    {1.40800f, 1.55560f},  {0.58080f, 3.47280f},  {0.92570f, 3.12020f},  {1.29930f, 2.15890f}};

// Category slope and intercept of five five-category nominal items.
constexpr float kNominal[][2] = {
    {-0.77f, -1.80f}, {1.45f, 4.14f},  {-0.29f, -0.46f}, {-0.92f, -1.74f}, {0.54f, -0.14f},
    {-0.23f, -0.83f}, {1.22f, 2.83f},  {-0.51f, -0.80f}, {-0.36f, 0.00f},  {-0.12f, -1.21f},
    {-0.43f, -0.39f}, {-0.19f, -0.89f}, {1.03f, 3.36f},  {-0.02f, -0.49f}, {-0.39f, -1.59f},
    {-1.09f, -0.49f}, {-0.01f, -0.73f}, {1.28f, 2.60f},  {0.07f, -0.43f},  {-0.25f, -0.95f},
    {-0.27f, -0.56f}, {-0.20f, 0.04f},  {-0.01f, -1.76f}, {1.25f, 2.75f},  {-0.77f, -0.47f}};

// The ability grid as the dialog builds it: npts points from -4 by a stored step.
std::vector<float> grid(int npts) {
  std::vector<float> t(static_cast<std::size_t>(npts));
  const float step = float(8.0L / ld(npts - 1));
  t[0] = -4.0f;
  for (int i = 1; i < npts; ++i) t[std::size_t(i)] = float(ld(t[std::size_t(i - 1)]) + ld(step));
  return t;
}

// Coefficients along a minimization: A from 0.8 to 1.3, K from -0.5 to 0.5, on a 64 x 64 grid.
template <class F>
void for_each_coef(F f) {
  for (int i = 0; i < 64; ++i)
    for (int j = 0; j < 64; ++j) f(float(0.8L + 0.5L * i / 63), float(-0.5L + 1.0L * j / 63));
}

// FROM-side exponent arguments of the dichotomous items: Z = (A b + K - theta) a / A.
const std::vector<float>& logistic_args() {
  static const std::vector<float> args = [] {
    std::vector<float> z;
    const std::vector<float> th = grid(41);
    for_each_coef([&](float A, float K) {
      for (const auto& item : kDichotomous) {
        const float a = float(ld(item[0]) * 1.702L);
        const float as = float(ld(a) / ld(A));
        const float bs = float(ld(A) * ld(item[1]) + ld(K));
        for (float t : th) {
          const float v = float((ld(bs) - ld(t)) * ld(as));
          if (std::fabs(v) <= 15.0f) z.push_back(v);
        }
      }
    });
    return z;
  }();
  return args;
}

// FROM-side exponent arguments of the nominal categories: Z = c - K a / A + theta a / A.
const std::vector<float>& exp_args() {
  static const std::vector<float> args = [] {
    std::vector<float> z;
    const std::vector<float> th = grid(25);
    for_each_coef([&](float A, float K) {
      for (const auto& cat : kNominal) {
        const float as = float(ld(cat[0]) / ld(A));
        const float cs = float(ld(cat[1]) - ld(as) * ld(K));
        for (float t : th) {
          float v = float(ld(cs) + ld(t) * ld(as));
          if (std::fabs(v) > 30.0f) v = v <= 0.0f ? -30.0f : 30.0f;
          z.push_back(v);
        }
      }
    });
    return z;
  }();
  return args;
}

double fallback_rate(const std::vector<float>& zs, double (*in_double)(float)) {
  std::size_t n = 0;
  for (float z : zs) n += fastexp_detail::near_float_boundary(in_double(z)) ? 1 : 0;
  return double(n) / double(zs.size());
}

// One call per iteration, cycling through the arguments.
template <float (*F)(float)>
void run(benchmark::State& state, const std::vector<float>& zs) {
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(F(zs[i]));
    if (++i == zs.size()) i = 0;
  }
  state.counters["args"] = double(zs.size());
}

// The batch form, in runs of 99 arguments (one item row of the largest grid); time per argument.
template <void (*F)(const float*, float*, int)>
void run_batch(benchmark::State& state, const std::vector<float>& zs) {
  constexpr std::size_t kRow = 99;
  std::vector<float> out(kRow);
  std::size_t i = 0;
  for (auto _ : state) {
    F(zs.data() + i, out.data(), int(kRow));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    i += kRow;
    if (i + kRow > zs.size()) i = 0;
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(kRow));
  state.counters["per_arg"] = benchmark::Counter(double(kRow), benchmark::Counter::kIsIterationInvariantRate |
                                                                   benchmark::Counter::kInvert);
}

float logistic_double_only(float z) { return float(fastexp_detail::logistic_double(z)); }
float exp_double_only(float z) { return float(fastexp_detail::exp_double(z)); }

void BM_LogisticPlain(benchmark::State& s) { run<logistic_plain>(s, logistic_args()); }
void BM_LogisticFast(benchmark::State& s) {
  run<logistic_fast>(s, logistic_args());
  s.counters["fallback_rate"] = fallback_rate(logistic_args(), fastexp_detail::logistic_double);
}
void BM_LogisticDoubleUnchecked(benchmark::State& s) { run<logistic_double_only>(s, logistic_args()); }
void BM_LogisticFastBatch(benchmark::State& s) { run_batch<logistic_fast_n>(s, logistic_args()); }
void BM_ExpPlain(benchmark::State& s) { run<exp_plain>(s, exp_args()); }
void BM_ExpFast(benchmark::State& s) {
  run<exp_fast>(s, exp_args());
  s.counters["fallback_rate"] = fallback_rate(exp_args(), fastexp_detail::exp_double);
}
void BM_ExpDoubleUnchecked(benchmark::State& s) { run<exp_double_only>(s, exp_args()); }
void BM_ExpFastBatch(benchmark::State& s) { run_batch<exp_fast_n>(s, exp_args()); }


// With --benchmark_repetitions, also the fastest repetition: on a shared machine the fastest run
// is the one least disturbed by other work.
static double fastest(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }

BENCHMARK(BM_LogisticPlain)->ComputeStatistics("min", fastest);
BENCHMARK(BM_LogisticFast)->ComputeStatistics("min", fastest);
BENCHMARK(BM_LogisticDoubleUnchecked)->ComputeStatistics("min", fastest);
BENCHMARK(BM_LogisticFastBatch)->ComputeStatistics("min", fastest);
BENCHMARK(BM_ExpPlain)->ComputeStatistics("min", fastest);
BENCHMARK(BM_ExpFast)->ComputeStatistics("min", fastest);
BENCHMARK(BM_ExpDoubleUnchecked)->ComputeStatistics("min", fastest);
BENCHMARK(BM_ExpFastBatch)->ComputeStatistics("min", fastest);

}  // namespace
