// Cost of the criterion (FUNC), its gradient (DFUNC) and a whole minimization (DFPMIN) for the
// largest tables: 100 anchor items on each side and 99 ability points, in each mode. The
// counter "per_item_point" is the time per anchor item and ability point.
#include <benchmark/benchmark.h>

#include <algorithm>

#include <cmath>
#include <memory>
#include <ostream>
#include <random>
#include <sstream>
#include <streambuf>
#include <vector>

#include "criterion/criterion.h"
#include "minimize/minimize.h"
#include "core/context.h"

namespace {

using namespace vordex;

constexpr int kItems = 100;
constexpr int kPoints = 99;
constexpr int kCats = 9;
// The transformation the FROM anchors are generated with, and a point near it.
constexpr float kA = 1.3f;
constexpr float kK = -0.4f;
constexpr Coef kNear{1.27f, -0.37f};

// Discards everything: the console and its messages.
struct NullBuffer : std::streambuf {
  int overflow(int c) override { return c; }
};
NullBuffer null_buffer;
std::ostream null_stream(&null_buffer);
std::istringstream no_input;

enum Mode { kDich3pl, kGraded9, kNominal9 };

// The largest run of a mode, TO items drawn at random (seeded), FROM items the TO items
// carried back by (kA, kK) and then disturbed a little, so that no fit is exact.
std::unique_ptr<RunContext> largest(Mode mode) {
  auto ctx = std::make_unique<RunContext>(no_input, null_stream, null_stream);
  RunSettings& S = ctx->S;
  ItemTables& T = ctx->T;
  std::mt19937 rng(20261222);
  auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };

  S.NPTS = kPoints;
  S.RNPTS = float(kPoints);
  const float step = float(8.0L / (ld(kPoints) - 1.0L));
  T.THPT(1) = -4.0f;
  for (int i = 1; i < kPoints; ++i) T.THPT(i + 1) = float(ld(T.THPT(i)) + ld(step));

  S.NITFR = S.NITTO = kItems;
  S.set_mode(mode == kDich3pl ? 'D' : mode == kGraded9 ? 'G' : 'N');
  S.NPARM = 3;
  for (int j = 1; j <= kItems; ++j) {
    T.IANFR(j) = T.IANTO(j) = 1;
    T.IPAIR(j) = mode == kNominal9 ? j : 0;
    const float noise = uniform(-0.05f, 0.05f);
    if (mode == kDich3pl) {
      T.NCFR(j) = T.NCTO(j) = 2;
      T.ATO(j) = uniform(0.5f, 2.0f);
      T.BTO(j, 1) = uniform(-2.5f, 2.5f);
      T.CTO(j) = T.CFR(j) = uniform(0.05f, 0.25f);
      T.AFR(j) = T.ATO(j) * kA;
      T.BFR(j, 1) = (T.BTO(j, 1) - kK) / kA + noise;
    } else if (mode == kGraded9) {
      T.NCFR(j) = T.NCTO(j) = kCats;
      T.IHIFR(j) = T.IHITO(j) = kCats;
      T.ATO(j) = uniform(0.7f, 2.2f);
      T.AFR(j) = T.ATO(j) * kA;
      float b = uniform(-2.0f, -0.5f);
      for (int h = 1; h < kCats; ++h) {
        T.BTO(j, h) = b;
        T.BFR(j, h) = (b - kK) / kA + noise;
        b += uniform(0.4f, 1.2f);
      }
    } else {
      T.NCFR(j) = T.NCTO(j) = kCats;
      for (int k = 1; k <= kCats; ++k) {
        T.ANTO(j, k) = uniform(-1.5f, 1.5f);
        T.BTO(j, k) = uniform(-1.5f, 1.5f);
        T.ANFR(j, k) = T.ANTO(j, k) * kA;
        T.BFR(j, k) = T.BTO(j, k) + kK * T.ANTO(j, k) + noise;
      }
    }
  }
  // The TO side, once, as the minimizer's first call does.
  float f;
  std::array<float, 2> g;
  DFUNC(*ctx, f, kNear, g, 1);
  return ctx;
}

// Starting values as the item input forms them: the ratio of mean slopes and the difference of
// mean difficulties (modes D, G); the means of the category ratios (mode N).
Coef start(const RunContext& ctx) {
  const ItemTables& T = ctx.T;
  ld sa_f = 0, sa_t = 0, sb_f = 0, sb_t = 0, nb = 0;
  for (int j = 1; j <= kItems; ++j) {
    if (ctx.S.MODE == 'N') {
      for (int k = 1; k <= kCats; ++k) {
        sa_f += std::clamp(ld(T.ANFR(j, k)) / T.ANTO(j, k), -7.0L, 7.0L);
        sb_f += std::clamp(-(ld(T.BTO(j, k)) - T.BFR(j, k)) / T.ANTO(j, k), -10.0L, 10.0L);
      }
      continue;
    }
    sa_f += T.AFR(j);
    sa_t += T.ATO(j);
    for (int h = 1; h < T.NCFR(j); ++h) {
      sb_f += T.BFR(j, h);
      sb_t += T.BTO(j, h);
      nb += 1;
    }
  }
  if (ctx.S.MODE == 'N') return {float(sa_f / (kItems * kCats)), float(sb_f / (kItems * kCats))};
  const ld A = sa_f / sa_t;
  return {float(A), float(sb_t / nb - A * (sb_f / nb))};
}

void per_item_point(benchmark::State& state) {
  state.counters["per_item_point"] = benchmark::Counter(double(kItems) * kPoints,
                                                        benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
}

void BM_FUNC(benchmark::State& state) {
  auto ctx = largest(Mode(state.range(0)));
  ctx->plain_exp = state.range(1) != 0;
  for (auto _ : state) benchmark::DoNotOptimize(FUNC(*ctx, kNear));
  per_item_point(state);
}

void BM_DFUNC(benchmark::State& state) {
  auto ctx = largest(Mode(state.range(0)));
  ctx->plain_exp = state.range(1) != 0;
  float f;
  std::array<float, 2> g;
  for (auto _ : state) {
    DFUNC(*ctx, f, kNear, g, 2);
    benchmark::DoNotOptimize(f);
    benchmark::DoNotOptimize(g);
  }
  per_item_point(state);
}

void BM_DFUNC_first_call(benchmark::State& state) {
  auto ctx = largest(Mode(state.range(0)));
  float f;
  std::array<float, 2> g;
  for (auto _ : state) {
    DFUNC(*ctx, f, kNear, g, 1);
    benchmark::DoNotOptimize(f);
  }
  per_item_point(state);
}

// A whole minimization from the starting values; reports iterations and criterion calls.
void BM_DFPMIN(benchmark::State& state) {
  auto ctx = largest(Mode(state.range(0)));
  ctx->rt.open(9, "/dev/null");
  const Coef from = start(*ctx);
  int32_t niter = 0;
  float fmin = 0.0f;
  Coef coef{};
  for (auto _ : state) {
    coef = from;
    DFPMIN(*ctx, coef, 2, 1.0E-4f, niter, fmin, 9);
    benchmark::DoNotOptimize(coef);
  }
  state.counters["iterations"] = niter;
  state.counters["A"] = coef[0];
  state.counters["K"] = coef[1];
}

// One extended-precision exponential, for reference.
void BM_expl(benchmark::State& state) {
  long double x = -3.25L;
  for (auto _ : state) {
    benchmark::DoNotOptimize(x);
    long double y = expl(x);
    benchmark::DoNotOptimize(y);
  }
}

void modes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"mode", "plain"});
  for (int mode : {kDich3pl, kGraded9, kNominal9})
    for (int plain : {0, 1}) b->Args({mode, plain});
}

}  // namespace


// With --benchmark_repetitions, also the fastest repetition: on a shared machine the fastest run
// is the one least disturbed by other work.
static double fastest(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }

BENCHMARK(BM_FUNC)->Apply(modes)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_DFUNC)->Apply(modes)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_DFUNC_first_call)->ArgName("mode")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_DFPMIN)->ArgName("mode")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_expl)->ComputeStatistics("min", fastest);
