// The graded response model.
#pragma once

#include "engine/model.h"

namespace vordex::link {

// Boundary curves P*_k(x) = 1 / (1 + exp(-a (x - b_k))) with ascending thresholds b_1 ... b_m;
// category k has P*_k - P*_{k+1}. Scored 1 ... m+1.
const ItemModel& graded_model();

}  // namespace vordex::link
