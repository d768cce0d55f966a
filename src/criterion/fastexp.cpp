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
// Error of D. z converts to double exactly. We assume only that the library's double exp has a
// relative error below 30 * 2^-52 (30 units in the last place; the C library claims under one).
// The add and the divide of the logistic each round once (2^-53 relative each), and the error
// of e^z shrinks in 1 + e^z by the factor e^z/(1 + e^z) < 1. So |D - T| <= eD * T with
// eD <= 31.01 * 2^-52 for both functions.
//
// Error of L. We assume the same 30 units of the last place for expl, now of a 64-bit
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
// The exhaustive check (verify/verify_exp.cpp) confirms this for every float z in range on the
// machine it runs on; the argument above is what makes the result hold for any library whose
// exponentials stay within the assumed error.
#include "criterion/fastexp.h"

#include <cmath>

#include "run/context.h"

namespace vordex {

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

}  // namespace vordex
