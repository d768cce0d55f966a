// The fast exponentials against the long double reference: a sampled sweep of the whole range,
// the rounding-boundary test itself, arguments that need the fallback, and arguments out of range.
#include "criterion/fastexp.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace vordex {
namespace {

using namespace fastexp_detail;

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

struct Pair {
  const char* name;
  float limit;
  float (*plain)(float);
  float (*fast)(float);
  double (*in_double)(float);
};

const Pair kPairs[] = {
    {"logistic", kLogisticLimit, logistic_plain, logistic_fast, logistic_double},
    {"exp", kExpLimit, exp_plain, exp_fast, exp_double},
};

// Compares fast with plain for every float whose bit pattern, with either sign, lies on a grid
// through [0, limit]; the stride is odd so every low-bit pattern is visited. Also compares every
// float in short runs at both ends of the range and around 0 and 1.
TEST(FastExp, SampledSweepMatchesReferenceBitForBit) {
  for (const Pair& p : kPairs) {
    SCOPED_TRACE(p.name);
    const std::uint32_t top = bits(p.limit);
    int failures = 0;
    auto check = [&](std::uint32_t b) {
      for (std::uint32_t sign : {0u, 0x80000000u}) {
        const float z = std::bit_cast<float>(b | sign);
        if (bits(p.fast(z)) != bits(p.plain(z)) && ++failures <= 10)
          ADD_FAILURE() << "z = " << z << std::hexfloat << " (" << z << "): fast " << p.fast(z)
                        << ", plain " << p.plain(z);
      }
    };
    for (std::uint32_t b = 0; b <= top; b += 4099) check(b);
    for (std::uint32_t b = top - 2000; b <= top; ++b) check(b);
    for (std::uint32_t b = 0; b <= 2000; ++b) check(b);
    for (std::uint32_t b = bits(1.0f) - 1000; b <= bits(1.0f) + 1000; ++b) check(b);
    EXPECT_EQ(failures, 0);
  }
}

// Doubles built a given number of units away from the halfway point between two floats.
double from_boundary(double below_float, std::int64_t units) {
  const std::uint64_t b = std::bit_cast<std::uint64_t>(below_float);
  return std::bit_cast<double>(b + kHalfway + std::uint64_t(units));
}

TEST(FastExp, BoundaryBandIsExactlyBandUlpsWide) {
  struct Case {
    double d;
    bool near;
  };
  // Floats from the bottom to the top of the results' range, one at the top of a binade.
  const double bases[] = {1.0, 0.5 + 0x1p-24, double(3.0590232e-07f), double(1.0e13f),
                          double(std::nextafter(2.0f, 0.0f))};
  for (double base : bases) {
    SCOPED_TRACE(base);
    const Case cases[] = {
        {base, false},
        {from_boundary(base, 0), true},
        {from_boundary(base, std::int64_t(kBandUlps)), true},
        {from_boundary(base, -std::int64_t(kBandUlps)), true},
        {from_boundary(base, std::int64_t(kBandUlps) + 1), false},
        {from_boundary(base, -std::int64_t(kBandUlps) - 1), false},
        {from_boundary(base, std::int64_t(kHalfway) - 1), false},  // just below the next float
    };
    for (const Case& c : cases) EXPECT_EQ(near_float_boundary(c.d), c.near) << std::hexfloat << c.d;
  }
}

// Arguments whose exact result lies within a few units of the double's last place of a float
// boundary: the double result alone cannot be trusted there, so the fast path must see the band
// and hand over to the reference.
TEST(FastExp, ArgumentsNextToAFloatBoundaryFallBack) {
  struct Case {
    const char* what;
    double d;
    float fast, plain;
  };
  // e^(2^-24) = 1 + 2^-24 + 2^-49 + ...: 8 units above the boundary between 1 and 1 + 2^-23.
  const float e1 = 0x1p-24f;
  // 1/(1 + e^(-2^-23)) = 1/2 + 2^-25 - 2^-69/3 + ...: on the boundary to double precision.
  const float l1 = -0x1p-23f;
  // e^(-2^-25) = 1 - 2^-25 + 2^-51 - ...: 4 units above the boundary between 1 - 2^-24 and 1.
  const float e2 = -0x1p-25f;
  // 1/(1 + e^(2^-24)) = 1/2 - 2^-26 + 2^-72/3 - ...: on the boundary between 1/2 - 2^-25 and 1/2
  // to double precision.
  const float l2 = 0x1p-24f;
  const Case cases[] = {
      {"exp(2^-24)", exp_double(e1), exp_fast(e1), exp_plain(e1)},
      {"exp(-2^-25)", exp_double(e2), exp_fast(e2), exp_plain(e2)},
      {"logistic(-2^-23)", logistic_double(l1), logistic_fast(l1), logistic_plain(l1)},
      {"logistic(2^-24)", logistic_double(l2), logistic_fast(l2), logistic_plain(l2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(near_float_boundary(c.d)) << std::hexfloat << c.d;
    EXPECT_EQ(bits(c.fast), bits(c.plain));
  }
  // The exactly rounded values: the reference gets them right, so the fallback does too.
  EXPECT_EQ(exp_fast(e1), 1.0f + 0x1p-23f);
  EXPECT_EQ(logistic_fast(l1), 0.5f);
}

// Small arguments whose exact logistic lies about 1e-17 from a float boundary: the double result
// lands on the boundary itself and rounding it to even picks the wrong float, while the long
// double result sees which side the value is on. The expected floats are the correctly rounded
// values (worked out to 60 digits).
TEST(FastExp, LogisticFallbackGivesTheCorrectlyRoundedFloatWhereDoubleCannot) {
  struct Case {
    std::uint32_t z;  // bit pattern of the argument
    float expected;
  };
  const Case cases[] = {
      {0x35700000u, 0x1.fffff2p-2f},  // z = 8.94069672e-07
      {0x36f60000u, 0x1.ffff86p-2f},  // z = 7.33137131e-06
      {0x37818000u, 0x1.fffefep-2f},  // z = 1.5437603e-05
      {0xb6580000u, 0x1.00001ap-1f},  // z = -3.21865082e-06
      {0xb7460000u, 0x1.000062p-1f},  // z = -1.18017197e-05
  };
  for (const Case& c : cases) {
    const float z = std::bit_cast<float>(c.z);
    SCOPED_TRACE(z);
    EXPECT_TRUE(near_float_boundary(logistic_double(z)));
    EXPECT_EQ(bits(logistic_fast(z)), bits(c.expected));
    EXPECT_EQ(bits(logistic_plain(z)), bits(c.expected));
  }
}

// The range limits themselves take the fast path; beyond them, and for infinities and NaN, the
// reference runs, whose result the fast functions must return unchanged.
TEST(FastExp, OutOfRangeAndNonFiniteArgumentsGiveTheReference) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float zs[] = {15.0f, -15.0f, std::nextafter(15.0f, 16.0f), -15.5f, 30.0f, -30.0f, 30.5f,
                      -42.0f, 100.0f, -100.0f, 1.0e30f, -1.0e30f, inf, -inf, nan, -nan};
  for (float z : zs) {
    SCOPED_TRACE(z);
    const float lf = logistic_fast(z), lp = logistic_plain(z);
    const float ef = exp_fast(z), ep = exp_plain(z);
    if (std::isnan(z)) {
      EXPECT_TRUE(std::isnan(lf) && std::isnan(lp));
      EXPECT_TRUE(std::isnan(ef) && std::isnan(ep));
    } else {
      EXPECT_EQ(bits(lf), bits(lp));
      EXPECT_EQ(bits(ef), bits(ep));
    }
  }
  EXPECT_EQ(logistic_fast(inf), 0.0f);
  EXPECT_EQ(logistic_fast(-inf), 1.0f);
  EXPECT_EQ(exp_fast(-inf), 0.0f);
  EXPECT_EQ(exp_fast(inf), inf);
  EXPECT_EQ(logistic_fast(0.0f), 0.5f);
  EXPECT_EQ(exp_fast(0.0f), 1.0f);
}

}  // namespace
}  // namespace vordex
