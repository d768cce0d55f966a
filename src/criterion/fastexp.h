// The two exponentials that reach stored results, with a fast path bit-identical to the
// extended-precision evaluation.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace vordex {

// float(1 / (1 + e^z)) evaluated in long double; z finite with |z| <= 15.
float logistic_plain(float z);
// float(e^z) evaluated in long double; z finite with |z| <= 30.
float exp_plain(float z);

// The same results, computed in double precision where that provably gives the same float.
float logistic_fast(float z);
float exp_fast(float z);

// The pieces of the fast path, open to the tests, the exhaustive check and the benchmark.
namespace fastexp_detail {

// Largest |z| for which the fast path is taken; beyond it (and for NaN) the plain evaluation runs.
inline constexpr float kLogisticLimit = 15.0f;
inline constexpr float kExpLimit = 30.0f;

// Half-width, in units in the last place of the double result, of the band around a float
// rounding boundary inside which the double result is not trusted. It covers the double path's
// error plus the long double path's error with a wide margin (see fastexp.cpp).
inline constexpr std::uint64_t kBandUlps = 64;

// A double converts to float by dropping its low 29 significand bits; the boundary between two
// adjacent floats is where those bits read 1 followed by 28 zeros.
inline constexpr int kDroppedBits = 52 - 23;
inline constexpr std::uint64_t kDroppedMask = (std::uint64_t(1) << kDroppedBits) - 1;
inline constexpr std::uint64_t kHalfway = std::uint64_t(1) << (kDroppedBits - 1);

// True when d lies within kBandUlps units of its last place of a float rounding boundary (the
// boundary itself included). Valid for positive normal d in float range, which is all the fast
// path produces.
inline bool near_float_boundary(double d) {
  const std::uint64_t low = std::bit_cast<std::uint64_t>(d) & kDroppedMask;
  // One unsigned compare: low in [kHalfway - kBandUlps, kHalfway + kBandUlps].
  return low - (kHalfway - kBandUlps) <= 2 * kBandUlps;
}

// The double-precision values the fast path rounds; z must lie within the limits above.
inline double logistic_double(float z) { return 1.0 / (1.0 + std::exp(double(z))); }
inline double exp_double(float z) { return std::exp(double(z)); }

}  // namespace fastexp_detail
}  // namespace vordex
