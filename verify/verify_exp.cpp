// Exhaustive check of the fast exponentials: every float argument in range, fast result against
// the long double reference, bit for bit, one argument at a time and in the batch form the
// criterion uses. Not part of the test suite; run it with `make verify-exp`.
//
// Usage: verify_exp [--threads N] [--stride S]
//   --threads N  worker threads (default: the hardware's count)
//   --stride S   check every S-th argument only, for a quick look (default 1: all of them)
// Exit status 0 when no result differs, 1 otherwise, 2 on a bad argument.
#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "criterion/fastexp.h"

namespace {

using namespace vordex;
using ld = long double;

struct Function {
  const char* name;
  float limit;
  float (*plain)(float);
  float (*fast)(float);
  void (*batch)(const float*, float*, int);
  double (*in_double)(float);
  ld (*in_long_double)(float);  // the reference's value before it is rounded to float
};

ld logistic_ld(float z) { return 1.0L / (1.0L + expl(ld(z))); }
ld exp_ld(float z) { return expl(ld(z)); }

constexpr std::size_t kKeepCases = 32;  // arguments listed per kind of case

struct Tally {
  std::uint64_t values = 0;
  std::uint64_t mismatches = 0;  // fast or batch differs from plain: must stay 0
  std::uint64_t fallbacks = 0;   // fast path handed over to the reference
  std::uint64_t naive = 0;       // float(double result) differs from plain
  std::uint64_t naive_caught = 0;  // ... and the fallback caught it
  double worst_ulps = 0;         // largest |double - long double| in units of the double's last place
  float worst_z = 0;
  std::vector<float> mismatch_z, naive_z;

  void merge(const Tally& o) {
    values += o.values;
    mismatches += o.mismatches;
    fallbacks += o.fallbacks;
    naive += o.naive;
    naive_caught += o.naive_caught;
    if (o.worst_ulps > worst_ulps) {
      worst_ulps = o.worst_ulps;
      worst_z = o.worst_z;
    }
    for (float z : o.mismatch_z)
      if (mismatch_z.size() < kKeepCases) mismatch_z.push_back(z);
    for (float z : o.naive_z)
      if (naive_z.size() < kKeepCases) naive_z.push_back(z);
  }
};

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Argument number i of 2n: 0 .. n-1 are the non-negative floats from +0 upward, n .. 2n-1 the
// same magnitudes with the sign set (-0 included).
float argument(std::uint64_t i, std::uint64_t n) {
  std::uint32_t bits = std::uint32_t(i < n ? i : i - n);
  if (i >= n) bits |= 0x80000000u;
  return std::bit_cast<float>(bits);
}

void check_one(const Function& f, float z, float batch, Tally& t) {
  const float plain = f.plain(z);
  const float fast = f.fast(z);
  const double d = f.in_double(z);
  const bool fell_back = fastexp_detail::near_float_boundary(d);
  ++t.values;
  if (!same_bits(plain, fast) || !same_bits(plain, batch)) {
    ++t.mismatches;
    if (t.mismatch_z.size() < kKeepCases) t.mismatch_z.push_back(z);
  }
  if (fell_back) ++t.fallbacks;
  if (!same_bits(float(d), plain)) {
    ++t.naive;
    if (fell_back) ++t.naive_caught;
    if (t.naive_z.size() < kKeepCases) t.naive_z.push_back(z);
  }
  const double ulp = std::nextafter(d, std::numeric_limits<double>::infinity()) - d;
  const double err = double(fabsl(f.in_long_double(z) - ld(d)) / ld(ulp));
  if (err > t.worst_ulps) {
    t.worst_ulps = err;
    t.worst_z = z;
  }
}

Tally run(const Function& f, unsigned threads, std::uint64_t stride) {
  const std::uint64_t n = std::uint64_t(std::bit_cast<std::uint32_t>(f.limit)) + 1;
  const std::uint64_t total = 2 * n;
  constexpr std::uint64_t kChunk = std::uint64_t(1) << 20;
  std::atomic<std::uint64_t> next{0};
  std::mutex merge_lock;
  Tally all;
  std::vector<std::thread> pool;
  for (unsigned w = 0; w < threads; ++w) {
    pool.emplace_back([&] {
      Tally mine;
      for (;;) {
        const std::uint64_t begin = next.fetch_add(kChunk);
        if (begin >= total) break;
        const std::uint64_t end = std::min(total, begin + kChunk);
        // Keep the sampled indices on one grid however the chunks fall. The batch form takes
        // the arguments in runs of up to kBatch.
        constexpr int kBatch = 1024;
        float zs[kBatch], out[kBatch];
        int count = 0;
        auto flush = [&] {
          f.batch(zs, out, count);
          for (int b = 0; b < count; ++b) check_one(f, zs[b], out[b], mine);
          count = 0;
        };
        for (std::uint64_t i = (begin + stride - 1) / stride * stride; i < end; i += stride) {
          zs[count++] = argument(i, n);
          if (count == kBatch) flush();
        }
        flush();
      }
      std::lock_guard<std::mutex> hold(merge_lock);
      all.merge(mine);
    });
  }
  for (auto& th : pool) th.join();
  return all;
}

void list(const char* what, const std::vector<float>& zs) {
  if (zs.empty()) return;
  std::printf("  %s (%zu shown):\n", what, zs.size());
  for (float z : zs) std::printf("    z = %-16.9g (0x%08" PRIx32 ")\n", double(z), std::bit_cast<std::uint32_t>(z));
}

bool parse_count(const char* text, std::uint64_t& out) {
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (end == text || *end != '\0' || v == 0 || v > 1000000000ull) return false;
  out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t threads = std::max(1u, std::thread::hardware_concurrency());
  std::uint64_t stride = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    std::uint64_t* target = arg == "--threads" ? &threads : arg == "--stride" ? &stride : nullptr;
    if (target == nullptr || i + 1 >= argc || !parse_count(argv[i + 1], *target)) {
      std::fprintf(stderr, "usage: verify_exp [--threads N] [--stride S]\n");
      return 2;
    }
    ++i;
  }
  if (threads > 1024) threads = 1024;

  const Function functions[] = {
      {"logistic 1/(1+e^z)", fastexp_detail::kLogisticLimit, logistic_plain, logistic_fast, logistic_fast_n,
       fastexp_detail::logistic_double, logistic_ld},
      {"exponential e^z", fastexp_detail::kExpLimit, exp_plain, exp_fast, exp_fast_n, fastexp_detail::exp_double,
       exp_ld},
  };
  std::printf("verify_exp: %" PRIu64 " threads, %s, band %" PRIu64 " units of the double's last place\n",
              threads, stride == 1 ? "every float argument" : ("every " + std::to_string(stride) + "th float argument").c_str(),
              fastexp_detail::kBandUlps);
  bool ok = true;
  for (const Function& f : functions) {
    const auto start = std::chrono::steady_clock::now();
    const Tally t = run(f, unsigned(threads), stride);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s, z in [-%g, %g]:\n", f.name, double(f.limit), double(f.limit));
    std::printf("  values checked          %" PRIu64 "\n", t.values);
    std::printf("  mismatches              %" PRIu64 "\n", t.mismatches);
    std::printf("  fallbacks               %" PRIu64 " (rate %.3g)\n", t.fallbacks,
                t.values ? double(t.fallbacks) / double(t.values) : 0.0);
    std::printf("  double alone differs    %" PRIu64 " (caught by the fallback: %" PRIu64 ")\n", t.naive,
                t.naive_caught);
    std::printf("  largest |double - long double|  %.4f units of the double's last place (z = %.9g)\n",
                t.worst_ulps, double(t.worst_z));
    std::printf("  elapsed                 %.1f s\n", seconds);
    list("mismatches", t.mismatch_z);
    list("arguments where the double alone would differ", t.naive_z);
    if (t.mismatches != 0) ok = false;
  }
  std::printf("%s\n", ok ? "verify_exp: all results identical" : "verify_exp: MISMATCHES FOUND");
  return ok ? 0 : 1;
}
