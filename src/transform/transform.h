// Transformation of the FROM item parameters and abilities onto the TO metric.
#pragma once

#include "core/context.h"

namespace vordex {

void TRANSIP(RunContext& ctx, const Coef& COEF);
void TRANSTH(RunContext& ctx, const Coef& COEF);

}  // namespace vordex
