// The run specification dialog.
#pragma once

#include "run/context.h"

namespace vordex {

void VDXSET(RunContext& ctx, Coef& COEF);

}  // namespace vordex
