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
// Every finite or non-finite argument is allowed: beyond the limits the reference runs.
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

// The double-precision exponential of the fast path, for |x| <= 30 (not checked). It is vordex's
// own rather than the C library's, so that its error is known (below 1.2 units of 2^-52 of the
// result, see fastexp.cpp) and its results are the same on every machine: it uses only IEEE
// additions, subtractions and multiplications in a fixed order, which the build never contracts
// into fused multiply-adds. fastexp.cpp has a two-lane form that performs the very same
// operations; the exhaustive check compares both with the reference.
//
// e^x = 2^(k/64) * e^r with k = round(x * 64/ln 2) and r = x - k * ln 2/64, |r| <= ln 2/128 (plus
// rounding): 2^(k/64) is 2^(k>>6) times a table entry 2^((k&63)/64), e^r - 1 a degree-5 Taylor
// polynomial.
inline constexpr double kExp2Table[64] = {
    0x1.0000000000000p+0, 0x1.02c9a3e778061p+0, 0x1.059b0d3158574p+0, 0x1.0874518759bc8p+0,
    0x1.0b5586cf9890fp+0, 0x1.0e3ec32d3d1a2p+0, 0x1.11301d0125b51p+0, 0x1.1429aaea92de0p+0,
    0x1.172b83c7d517bp+0, 0x1.1a35beb6fcb75p+0, 0x1.1d4873168b9aap+0, 0x1.2063b88628cd6p+0,
    0x1.2387a6e756238p+0, 0x1.26b4565e27cddp+0, 0x1.29e9df51fdee1p+0, 0x1.2d285a6e4030bp+0,
    0x1.306fe0a31b715p+0, 0x1.33c08b26416ffp+0, 0x1.371a7373aa9cbp+0, 0x1.3a7db34e59ff7p+0,
    0x1.3dea64c123422p+0, 0x1.4160a21f72e2ap+0, 0x1.44e086061892dp+0, 0x1.486a2b5c13cd0p+0,
    0x1.4bfdad5362a27p+0, 0x1.4f9b2769d2ca7p+0, 0x1.5342b569d4f82p+0, 0x1.56f4736b527dap+0,
    0x1.5ab07dd485429p+0, 0x1.5e76f15ad2148p+0, 0x1.6247eb03a5585p+0, 0x1.6623882552225p+0,
    0x1.6a09e667f3bcdp+0, 0x1.6dfb23c651a2fp+0, 0x1.71f75e8ec5f74p+0, 0x1.75feb564267c9p+0,
    0x1.7a11473eb0187p+0, 0x1.7e2f336cf4e62p+0, 0x1.82589994cce13p+0, 0x1.868d99b4492edp+0,
    0x1.8ace5422aa0dbp+0, 0x1.8f1ae99157736p+0, 0x1.93737b0cdc5e5p+0, 0x1.97d829fde4e50p+0,
    0x1.9c49182a3f090p+0, 0x1.a0c667b5de565p+0, 0x1.a5503b23e255dp+0, 0x1.a9e6b5579fdbfp+0,
    0x1.ae89f995ad3adp+0, 0x1.b33a2b84f15fbp+0, 0x1.b7f76f2fb5e47p+0, 0x1.bcc1e904bc1d2p+0,
    0x1.c199bdd85529cp+0, 0x1.c67f12e57d14bp+0, 0x1.cb720dcef9069p+0, 0x1.d072d4a07897cp+0,
    0x1.d5818dcfba487p+0, 0x1.da9e603db3285p+0, 0x1.dfc97337b9b5fp+0, 0x1.e502ee78b3ff6p+0,
    0x1.ea4afa2a490dap+0, 0x1.efa1bee615a27p+0, 0x1.f50765b6e4540p+0, 0x1.fa7c1819e90d8p+0};
inline constexpr double kShifter = 0x1.8p52;           // adding it rounds to an integer
inline constexpr double kInvLn2N = 0x1.71547652b82fep+6;  // 64/ln 2
inline constexpr double kLn2NHi = 0x1.62e42fefa3000p-7;   // ln 2/64, first 41 bits: k * kLn2NHi is exact
inline constexpr double kLn2NLo = 0x1.3de6af278ece6p-48;  // ln 2/64 - kLn2NHi
inline constexpr double kC2 = 0x1p-1;                   // 1/2!
inline constexpr double kC3 = 0x1.5555555555555p-3;     // 1/3!
inline constexpr double kC4 = 0x1.5555555555555p-5;     // 1/4!
inline constexpr double kC5 = 0x1.1111111111111p-7;     // 1/5!

inline double exp_core(double x) {
  const double t = x * kInvLn2N + kShifter;
  const double k = t - kShifter;  // round(x * 64/ln 2) as a double
  const double r = (x - k * kLn2NHi) - k * kLn2NLo;
  const double r2 = r * r;
  const double s = r + r2 * ((kC2 + kC3 * r) + r2 * (kC4 + kC5 * r));  // e^r - 1
  // k as the low bits of t's significand, taken in unsigned arithmetic: for an argument beyond
  // the limits (which the batch forms compute before they test it, and then discard) the
  // difference may wrap, and a signed one would then overflow.
  const std::uint64_t ki = std::bit_cast<std::uint64_t>(t) - std::bit_cast<std::uint64_t>(kShifter);
  const double entry = kExp2Table[ki & 63];
  const double e = entry + entry * s;
  // Times 2^(k >> 6), added to the exponent field (the result stays a normal double). The shift
  // is done unsigned: the bits where it differs from the signed one are shifted out again.
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(e) + ((ki >> 6) << 52));
}

// The double-precision values the fast path rounds; z must lie within the limits above.
inline double logistic_double(float z) { return 1.0 / (1.0 + exp_core(double(z))); }
inline double exp_double(float z) { return exp_core(double(z)); }

}  // namespace fastexp_detail

// Whole arrays: out[i] = logistic_fast(z[i]) and out[i] = exp_fast(z[i]), bit for bit, for
// i < n, two at a time. Every argument is allowed; those beyond the limits (and NaN) go to the
// reference one by one, so callers that care for speed keep them out.
void logistic_fast_n(const float* z, float* out, int n);
void exp_fast_n(const float* z, float* out, int n);

// The logistic under a bound the caller sets (at most fastexp_detail::kLogisticLimit):
// out[i] = logistic_fast(z[i]) for |z[i]| <= bound, NaN for a NaN argument, and 0 beyond the
// bound, where the caller gives the value its own rule says (the reference is never run there).
// Returns how many arguments lay beyond the bound and how many were NaN.
struct LimitCounts {
  int beyond = 0;
  int nan = 0;
};
LimitCounts limited_logistic_n(const float* z, float* out, int n, float bound);

}  // namespace vordex
