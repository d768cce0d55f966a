// The generalized partial credit model (Muraki), and the partial credit model as its case a = 1.
#pragma once

#include "engine/model.h"

namespace vordex::link {

// Categories 0 ... m: P_k proportional to exp(sum_{v<=k} a (x - b_v)), the empty sum for k = 0,
// with the slope a carrying D. Steps b1 ... bm, or the location form b, d1 ... dm with
// b_v = b - d_v. The slope is fitted (GPCM) or fixed at 1 before D (PCM).
const ItemModel& gpcm_model();
const ItemModel& partial_credit_model(bool free_slope);

}  // namespace vordex::link
