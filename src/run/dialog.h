// The run dialog: the questions that set up a run.
#pragma once

#include "run/context.h"

namespace vordex {

void VDXSET(RunContext& ctx, Coef& COEF);

}  // namespace vordex
