// Starting values of the transformation coefficients from the anchor items of both tests.
#pragma once

#include <cstdint>

#include "core/context.h"

namespace vordex {

// Modes D and G: A = mean FROM slope / mean TO slope, K = mean TO b - A * mean FROM b (slope
// means divided by NANFR, b means by the thresholds of the flagged items). Mode N: the mean of
// the paired category slope ratios (limited to +-7) and intercept terms (limited to +-10).
Coef starting_values(const RunSettings& S, const ItemTables& T, int32_t NANFR);

// The limits of one nominal term: |x| above limit, or not a number, becomes -limit when x is
// negative and +limit otherwise.
float limit_term(float x, float limit);

}  // namespace vordex
