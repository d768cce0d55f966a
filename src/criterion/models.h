// Item response models: one item's response function at one ability value.
#pragma once

#include <cstdint>

#include "core/context.h"

namespace vordex {

void CALCBP(RunContext& ctx, float THETA, float& PROB, int32_t KCAT, int32_t ITEM, Side side,
            const Coef& COEF);

}  // namespace vordex
