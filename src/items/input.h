// The item data input sequence: anchor lists, category information, item files, pairing,
// starting values.
#pragma once

#include "core/context.h"

namespace vordex {

void PARARD(RunContext& ctx, Coef& COEF);

}  // namespace vordex
