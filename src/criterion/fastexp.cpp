// The two exponentials that reach stored results: the long double reference and a double
// precision path that returns the same float bit for bit.
//
// Why the fast path returns exactly the reference's float.
//
// Let T be the exact value (1/(1+e^z) or e^z), L the long double value the reference rounds to
// float, and D the double value the fast path rounds to float. Rounding to the nearest float is
// monotone and changes its result only at the boundaries halfway between adjacent floats, so if
// no boundary lies between D and L (ends included), both round to the same float.
//
// Error of D. z converts to double exactly. The double exponential is exp_core (fastexp.h), whose
// relative error is below 1.2 * 2^-52 (worked out below); the argument needs only that it stay
// below 30 * 2^-52, the bound the band was designed for. The add and the divide of the logistic
// each round once (2^-53 relative each), and the error of e^z shrinks in 1 + e^z by the factor
// e^z/(1 + e^z) < 1. So |D - T| <= eD * T with eD <= 31.01 * 2^-52 for both functions (in fact
// eD <= 2.2 * 2^-52).
//
// Error of L. We assume that expl errs by less than 30 units in the last place of a 64-bit
// significand (2^-63 relative each), plus two roundings of 2^-64: eL <= 31.01 * 2^-63, which is
// 0.016 * 2^-52.
//
// The band. |D - L| <= (eD + eL) * T <= (eD + eL) / (1 - eD) * D, and one unit in the last place
// of D exceeds D * 2^-53, so |D - L| < 2 * 31.03 = 62.06 units of D's last place. Within D's
// binade the float boundaries sit where the 29 bits that the conversion to float drops read
// 1000...0; the nearest boundary of a neighbouring binade is at least 2^27 units away. So when
// those 29 bits are more than kBandUlps = 64 units from the halfway pattern, no boundary lies
// within 62.06 units of D, L is on D's side, and float(D) == float(L). Otherwise the fast path
// falls back to the reference. All values in range are normal floats (e^-30 and 1/(1+e^15)
// are near 1e-13 and 3e-7, e^30 near 1e13), so no subnormal or overflow case arises.
//
// The error of exp_core, for a float x with |x| <= 30 (u = 2^-53):
// - k = round(x * 64/ln 2) is an integer with |k| <= 2771 (12 bits), so k * kLn2NHi (41 bits) is
//   exact. When k is not 0, |x| > 2^-8, so x is a multiple of 2^-31, and x - k * kLn2NHi, a
//   multiple of 2^-47 below 2^-7 in magnitude, is exact too.
// - r then takes one rounding (u |r|), and the split of ln 2/64 errs by 2^-101 (times |k|): r is
//   within u |r| + 2^-89 of x - k ln 2/64, which moves e^r by at most 0.006 u relatively.
// - |r| <= 0.00542, so the Taylor terms dropped after r^5/5! weigh at most 3.5e-17 = 0.32 u, and
//   the roundings inside s (|s| < 0.0055) at most 0.006 u of the result.
// - The table entries are 2^(j/64) correctly rounded (u); entry * s rounds by 0.0055 u and the
//   final addition by u; the scaling by 2^(k >> 6) is exact.
// Altogether below 2.34 u = 1.17 * 2^-52. The exhaustive check measures the result against the
// long double reference for every float argument.
//
// The exhaustive check (verify/verify_exp.cpp) confirms the whole fast path for every float z in
// range, one at a time and in the batch form. Because exp_core is built from basic operations
// only, the doubles it gives, and so the check's result, are the same on every machine; the
// reference side still depends on the C library's expl, whose accuracy the argument covers.
#include "criterion/fastexp.h"

#include <cmath>
#include <cstring>

#include "criterion/lanes.h"
#include "core/context.h"

namespace vordex {

namespace {

using lanes::sign_mask;
using lanes::v2d;
using lanes::v2f;
using lanes::v2i;
using lanes::v2u;

// exp_core of two arguments at once: the same operations in the same order, lane by lane.
inline v2d exp_core2(v2d x) {
  using namespace fastexp_detail;
  const v2d t = x * kInvLn2N + kShifter;
  const v2d k = t - kShifter;
  const v2d r = (x - k * kLn2NHi) - k * kLn2NLo;
  const v2d r2 = r * r;
  const v2d s = r + r2 * ((kC2 + kC3 * r) + r2 * (kC4 + kC5 * r));
  const v2u ki = (v2u)t - std::bit_cast<std::uint64_t>(kShifter);
  const v2d entry = {kExp2Table[ki[0] & 63], kExp2Table[ki[1] & 63]};
  const v2d e = entry + entry * s;
  return (v2d)((v2u)e + ((ki >> 6) << 52));
}

}  // namespace

float logistic_plain(float z) { return float(1.0L / (1.0L + expl(ld(z)))); }
float exp_plain(float z) { return float(expl(ld(z))); }

float logistic_fast(float z) {
  using namespace fastexp_detail;
  // The negated test also sends NaN to the reference.
  if (!(std::fabs(z) <= kLogisticLimit)) return logistic_plain(z);
  const double d = logistic_double(z);
  if (near_float_boundary(d)) return logistic_plain(z);
  return float(d);
}

float exp_fast(float z) {
  using namespace fastexp_detail;
  if (!(std::fabs(z) <= kExpLimit)) return exp_plain(z);
  const double d = exp_double(z);
  if (near_float_boundary(d)) return exp_plain(z);
  return float(d);
}

namespace {

// The batch forms work on chunks of the arguments in two passes, two lanes at a time and with no
// call in either loop: the doubles first, then their tests and rounding to float. A lane whose
// argument is beyond the limit (for the limited logistic: NaN) or whose double lies next to a
// float boundary fails the chunk, which is then gone over again one argument at a time, those
// arguments going to the reference. (Doing the tests inside the first pass measured slower.)
constexpr int kChunk = 128;

enum class Kind { kLogistic, kExp, kLimitedLogistic };

// The bound of the plain forms: the fast path's own domain, beyond which the reference runs.
template <Kind kind>
constexpr float kDomain = kind == Kind::kExp ? fastexp_detail::kExpLimit : fastexp_detail::kLogisticLimit;

// One argument as the chunk's second look takes it.
template <Kind kind>
float one(float z, double d, float bound, LimitCounts& counts) {
  constexpr bool logistic = kind != Kind::kExp;
  if (std::fabs(z) <= bound) {
    return !fastexp_detail::near_float_boundary(d) ? float(d) : logistic ? logistic_plain(z) : exp_plain(z);
  }
  if (kind == Kind::kLimitedLogistic && z == z) {
    ++counts.beyond;
    return 0.0f;
  }
  counts.nan += z != z;
  return logistic ? logistic_plain(z) : exp_plain(z);
}

template <Kind kind>
LimitCounts fast_n(const float* z, float* out, int n, float bound = kDomain<kind>) {
  using namespace fastexp_detail;
  constexpr bool logistic = kind != Kind::kExp;
  const double limit = bound;
  LimitCounts counts;
  alignas(16) double d[kChunk];
  for (int start = 0; start < n; start += kChunk) {
    const int count = n - start < kChunk ? n - start : kChunk;
    const float* zc = z + start;
    float* oc = out + start;
    const int pairs = count & ~1;
    for (int i = 0; i < pairs; i += 2) {
      // An argument beyond the limit gives a meaningless double here; it is not used.
      const v2d e = exp_core2(v2d{zc[i], zc[i + 1]});
      const v2d v = logistic ? 1.0 / (1.0 + e) : e;
      std::memcpy(d + i, &v, sizeof v);
    }
    int failed = 0;
    int beyond = 0;
    for (int i = 0; i < pairs; i += 2) {
      v2d v;
      std::memcpy(&v, d + i, sizeof v);
      // near_float_boundary lane by lane: w = low29 - (halfway - band) lies in [0, 2 * band]
      // exactly when (w - (2 * band + 1)) & ~w has its sign bit set.
      const v2i w = ((v2i)v & std::int64_t(kDroppedMask)) - std::int64_t(kHalfway - kBandUlps);
      const v2i near = (w - std::int64_t(2 * kBandUlps + 1)) & ~w;
      const v2d x = {zc[i], zc[i + 1]};
      const v2d ax = (v2d)((v2u)x & 0x7fffffffffffffffu);
      const v2i within = (v2i)(ax <= limit);  // false for NaN
      if (kind == Kind::kLimitedLogistic) {
        const v2i outside = (v2i)(ax > limit);  // beyond the limit, NaN excluded
        failed |= sign_mask((near & within) | ~(within | outside));
        const int mask = sign_mask(outside);
        beyond += (mask & 1) + (mask >> 1);
        v = outside ? v2d{} : v;
      } else {
        failed |= sign_mask(near | ~within);
      }
      const v2f f = __builtin_convertvector(v, v2f);
      std::memcpy(oc + i, &f, sizeof f);
    }
    if (failed == 0) {
      counts.beyond += beyond;
    } else {
      for (int i = 0; i < pairs; ++i) oc[i] = one<kind>(zc[i], d[i], bound, counts);
    }
    if (pairs < count) {  // an odd last argument on its own
      const float zl = zc[pairs];
      oc[pairs] = one<kind>(zl, logistic ? logistic_double(zl) : exp_double(zl), bound, counts);
    }
  }
  return counts;
}

}  // namespace

void logistic_fast_n(const float* z, float* out, int n) { fast_n<Kind::kLogistic>(z, out, n); }
void exp_fast_n(const float* z, float* out, int n) { fast_n<Kind::kExp>(z, out, n); }
LimitCounts limited_logistic_n(const float* z, float* out, int n, float bound) {
  return fast_n<Kind::kLimitedLogistic>(z, out, n, bound);
}

}  // namespace vordex
