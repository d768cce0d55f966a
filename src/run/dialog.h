// The run dialog: the questions that set up a run.
#pragma once

#include "core/context.h"

namespace vordex {

void VDXSET(RunContext& ctx, Coef& COEF);

}  // namespace vordex
