// The batch forms of the fast exponentials against the reference, and the double exponential of
// the fast path against the long double one.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "criterion/fastexp.h"

namespace vordex {
namespace {

using namespace fastexp_detail;

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

struct Batch {
  const char* name;
  float limit;
  float (*plain)(float);
  void (*batch)(const float*, float*, int);
};

const Batch kBatches[] = {
    {"logistic", kLogisticLimit, logistic_plain, logistic_fast_n},
    {"exp", kExpLimit, exp_plain, exp_fast_n},
};

// Every float on an odd-stride grid through the range, either sign, in one long batch: the
// batch must give the reference's float for each. The arguments that need the fallback sit
// among the others, so the two passes of a chunk must keep them apart.
TEST(FastExpBatch, SampledSweepMatchesReferenceBitForBit) {
  for (const Batch& b : kBatches) {
    SCOPED_TRACE(b.name);
    std::vector<float> z;
    for (std::uint32_t u = 0; u <= bits(b.limit); u += 997) {
      z.push_back(std::bit_cast<float>(u));
      z.push_back(-std::bit_cast<float>(u));
    }
    // The arguments the one-at-a-time test pins as fallbacks.
    for (float f : {0x1p-24f, -0x1p-25f, -0x1p-23f, std::bit_cast<float>(0x35700000u), std::bit_cast<float>(0xb7460000u)})
      z.push_back(f);
    std::vector<float> out(z.size());
    b.batch(z.data(), out.data(), int(z.size()));
    int failures = 0;
    for (std::size_t i = 0; i < z.size(); ++i) {
      if (bits(out[i]) != bits(b.plain(z[i])) && ++failures <= 10)
        ADD_FAILURE() << std::hexfloat << "z = " << z[i] << ": batch " << out[i] << ", plain " << b.plain(z[i]);
    }
    EXPECT_EQ(failures, 0);
  }
}

// Arguments beyond the limits, infinities and NaN anywhere in a batch, and every length from 0
// to past one chunk (odd lengths leave a last argument without a partner lane).
TEST(FastExpBatch, AnyArgumentAndAnyLength) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // -1.0e14 makes the double exponential's rounding constant t negative but small, where the
  // difference of its bits and the constant's would overflow a signed integer.
  const float odd[] = {15.5f, -16.0f, 30.5f, -42.0f, 100.0f, inf, -inf, nan, -1.0e14f, -1.0e30f};
  for (const Batch& b : kBatches) {
    SCOPED_TRACE(b.name);
    // Wild arguments inside the pairs, and each of them as the last, unpaired argument.
    struct Shape {
      int n;
      int last;  // index into odd[] for the last argument, or -1
    };
    std::vector<Shape> shapes;
    for (int n : {0, 1, 2, 3, 127, 128, 129, 300}) shapes.push_back({n, -1});
    for (int n : {1, 3, 129})
      for (int v = 0; v < 10; ++v) shapes.push_back({n, v});
    for (const Shape& shape : shapes) {
      const int n = shape.n;
      std::vector<float> z(static_cast<std::size_t>(n));
      for (int i = 0; i < n; ++i) z[std::size_t(i)] = i % 7 == 3 ? odd[i % 10] : float(i % 61) * 0.37f - 11.0f;
      if (shape.last >= 0) z[std::size_t(n - 1)] = odd[shape.last];
      std::vector<float> out(static_cast<std::size_t>(n), -1.0f);
      b.batch(z.data(), out.data(), n);
      for (int i = 0; i < n; ++i) {
        const float p = b.plain(z[std::size_t(i)]);
        if (std::isnan(p)) {
          EXPECT_TRUE(std::isnan(out[std::size_t(i)])) << "n = " << n << ", i = " << i;
        } else {
          EXPECT_EQ(bits(out[std::size_t(i)]), bits(p)) << "n = " << n << ", z = " << z[std::size_t(i)];
        }
      }
    }
  }
}

// The limited logistic: the fast logistic within the caller's bound, 0 beyond it (the caller's
// rule gives the value there: the exponential knows no model), NaN for NaN, and the counts of
// both, wherever they fall in the chunks; at the models' bound of 15 and at one below it.
TEST(FastExpBatch, LimitedLogisticTakesItsCallersBound) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const float bound : {15.0f, 9.5f}) {
    for (int n : {0, 1, 2, 99, 128, 129, 257}) {
      for (int every : {0, 1, 5, 64}) {  // where the arguments beyond 15 go (0: nowhere)
        std::vector<float> z(static_cast<std::size_t>(n));
        int beyond = 0, nans = 0;
        for (int i = 0; i < n; ++i) {
          float v = float(i % 37) * 0.8f - 14.4f;  // within 15
          if (every != 0 && i % every == every - 1) {
            const float far[] = {15.5f, -15.5f, std::nextafter(15.0f, 16.0f), -100.0f, inf, -inf, nan, 1e30f};
            v = far[(i / every) % 8];
          }
          if (std::isnan(v)) {
            ++nans;
          } else if (std::fabs(v) > bound) {
            ++beyond;
          }
          z[std::size_t(i)] = v;
        }
        std::vector<float> out(z.size());
        const LimitCounts counts = limited_logistic_n(z.data(), out.data(), n, bound);
        const std::string where =
            "bound " + std::to_string(bound) + ", n = " + std::to_string(n) + ", every " + std::to_string(every);
        EXPECT_EQ(counts.beyond, beyond) << where;
        EXPECT_EQ(counts.nan, nans) << where;
        for (int i = 0; i < n; ++i) {
          const float v = z[std::size_t(i)];
          const float got = out[std::size_t(i)];
          if (std::isnan(v)) {
            EXPECT_TRUE(std::isnan(got)) << where;
          } else if (std::fabs(v) > bound) {
            EXPECT_EQ(bits(got), bits(0.0f)) << v << ", " << where;
          } else {
            EXPECT_EQ(bits(got), bits(logistic_plain(v))) << v << ", " << where;
          }
        }
      }
    }
  }
}

// The double exponential errs by less than 1.5 units of its last place over the whole range (the
// bound worked out for it is 1.17 units of 2^-52 relative), far inside the 30 units the rounding
// band allows for.
TEST(FastExpBatch, DoubleExponentialIsAccurate) {
  double worst = 0.0;
  for (std::uint32_t u = 0; u <= bits(kExpLimit); u += 1009) {
    for (float z : {std::bit_cast<float>(u), -std::bit_cast<float>(u)}) {
      const double d = exp_double(z);
      const long double ref = expl((long double)z);
      const double ulp = std::nextafter(d, std::numeric_limits<double>::infinity()) - d;
      worst = std::max(worst, double(fabsl(ref - (long double)d) / (long double)ulp));
    }
  }
  EXPECT_LT(worst, 1.5);
  EXPECT_EQ(exp_double(0.0f), 1.0);
  EXPECT_EQ(exp_double(-0.0f), 1.0);
}

}  // namespace
}  // namespace vordex
