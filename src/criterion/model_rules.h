// The rules of the response models: the limits of the exponent arguments, the probability beyond
// a limit, the FROM parameters carried onto the TO metric and every step from a parameter to a
// probability. CALCBP and both evaluations of the criterion use these very functions, so every
// probability is formed by the same operations wherever it is evaluated.
#pragma once

#include <cmath>
#include <cstdint>

#include "criterion/fastexp.h"
#include "core/context.h"

namespace vordex::model {

// Exponent arguments beyond this magnitude give the limiting probability (dichotomous, graded):
// 1 below -kZLimit, 0 above kZLimit (limit_prob), before the lower asymptote step.
inline constexpr float kZLimit = 15.0f;
static_assert(kZLimit <= fastexp_detail::kLogisticLimit, "the models' limit lies in the fast logistic's domain");
// Nominal exponents are clipped to this magnitude.
inline constexpr float kNominalZLimit = 30.0f;

// Whether the criterion uses only the long double exponential (build option or run flag).
inline bool plain_exp(const RunContext& ctx) {
#ifdef VORDEX_PLAIN_EXP
  (void)ctx;
  return true;
#else
  return ctx.plain_exp;
#endif
}

// float(1 / (1 + e^z)) and float(e^z) for a finite stored z within the limits above.
inline float logistic(bool plain, float z) { return plain ? logistic_plain(z) : logistic_fast(z); }
inline float expo(bool plain, float z) { return plain ? exp_plain(z) : exp_fast(z); }

// Exponent argument of a TO item: Z = -((theta - b) * a), stored.
inline float to_z(float theta, float a, float b) { return float(-((ld(theta) - ld(b)) * ld(a))); }

// FROM item carried onto the TO metric: a* = a / A and b* = A * b + K, kept in extended
// precision (they only appear inside the formula of Z).
inline ld from_slope(float a, const Coef& COEF) { return ld(a) / ld(COEF[0]); }
inline ld from_b(float b, const Coef& COEF) { return ld(COEF[0]) * ld(b) + ld(COEF[1]); }
// Z = (b* - theta) * a*, stored.
inline float from_z(float theta, ld a_star, ld b_star) { return float((b_star - ld(theta)) * a_star); }

// The limiting probability for an exponent argument beyond kZLimit.
inline float limit_prob(float z) { return z < 0.0f ? 1.0f : 0.0f; }

// The lower asymptote step: (1 - c) * P + c, stored.
inline float asymptote(float prob, float c) { return float((1.0L - ld(c)) * ld(prob) + ld(c)); }

// The dichotomous/graded probability from its stored exponent argument. logistic(z) is called
// only for |Z| <= 15 or a NaN Z (the limit test is false for NaN).
template <class Logistic>
inline float boundary_prob(float z, int32_t NPARM, float c, Logistic&& logistic_of) {
  if (std::fabs(z) > kZLimit) return asymptote(limit_prob(z), c);  // whatever the model
  const float prob = logistic_of(z);
  return NPARM == 3 ? asymptote(prob, c) : prob;
}

// Nominal exponent of a TO category: Z_h = theta * a_h + c_h, stored.
inline float nominal_to_z(float theta, float a, float c) { return float(ld(theta) * ld(a) + ld(c)); }
// FROM category: a*_h = a_h / A, c*_h = c_h - a*_h * K, both in extended precision.
inline ld nominal_from_intercept(float c, ld a_star, const Coef& COEF) { return ld(c) - a_star * ld(COEF[1]); }
// Z_h = c*_h + theta * a*_h, stored.
inline float nominal_from_z(float theta, ld a_star, ld c_star) { return float(c_star + ld(theta) * a_star); }

// The +-30 clip of a nominal exponent (NaN passes unchanged).
inline float nominal_clip(float z) {
  if (std::fabs(z) > kNominalZLimit) z = z <= 0.0f ? -kNominalZLimit : kNominalZLimit;
  return z;
}

// Turns buffer entries e^Z_1 .. e^Z_n into probabilities: the sum in ascending order, each
// partial sum stored, then every entry divided by it.
inline void nominal_normalize(float* entry, int n) {
  float s = 0.0f;
  for (int h = 0; h < n; ++h) s = float(ld(entry[h]) + ld(s));
  for (int h = 0; h < n; ++h) entry[h] = float(ld(entry[h]) / ld(s));
}

}  // namespace vordex::model
