// The partial credit model: the generalized partial credit model with its slope fixed at 1.
#pragma once

#include "engine/model.h"

namespace vordex::link {

// Categories 0 ... m: P_k proportional to exp(sum_{v<=k} D (x - b_v)). Its slope is no slope value
// of the moment methods, and in a test of only 1PL and PCM items A is not fitted.
const ItemModel& pcm_model();

}  // namespace vordex::link
