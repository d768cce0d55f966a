// The characteristic-curve criterion and its gradient.
#pragma once

#include <array>
#include <cstdint>

#include "core/context.h"

namespace vordex {

float FUNC(RunContext& ctx, const Coef& COEF);
void DFUNC(RunContext& ctx, float& FVAL, const Coef& COEF, std::array<float, 2>& GRAD, int32_t ICALL);

}  // namespace vordex
