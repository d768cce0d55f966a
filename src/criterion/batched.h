// The criterion and its gradient evaluated item by item over whole rows of ability points,
// with the exponentials in batches: the same floats as the literal evaluation, bit for bit.
#pragma once

#include <array>
#include <cstdint>

#include "core/context.h"

namespace vordex::batched {

// FUNC(COEF) into result, or false, leaving nothing changed that the literal evaluation would
// not set again, when the evaluation meets a NaN exponent argument or counts beyond the tables;
// the caller then runs the literal evaluation, which warns, or fails, as the criterion does.
bool FUNC(RunContext& ctx, const Coef& COEF, float& result);
// DFUNC likewise, the TO side included when ICALL is 1.
bool DFUNC(RunContext& ctx, float& FVAL, const Coef& COEF, std::array<float, 2>& GRAD, int32_t ICALL);

}  // namespace vordex::batched
