// The run's reals: the precision of arithmetic inside a formula, the coefficients, the metric constant.
#pragma once

#include <array>

namespace vordex {

using ld = long double;  // the precision of arithmetic inside one formula

// COEF(1) = A (slope), COEF(2) = K (intercept) of theta_TO = A * theta_FROM + K.
using Coef = std::array<float, 2>;

// Multiplies a normal-ogive slope onto the logistic metric (a single-precision constant).
inline constexpr float kNormalOgiveScale = 1.702f;

// A normal-ogive slope on the logistic metric.
inline float normal_to_logistic(float a) { return float(ld(a) * ld(kNormalOgiveScale)); }

}  // namespace vordex
