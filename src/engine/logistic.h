// The dichotomous logistic models: one, two and three parameters.
#pragma once

#include "engine/model.h"

namespace vordex::link {

// P(x) = c + (1 - c) / (1 + exp(-a (x - b))): 1PL with one slope shared by every item of a file
// (not fitted by the moment methods), 2PL with c = 0, 3PL.
const ItemModel& one_pl_model();
const ItemModel& two_pl_model();
const ItemModel& three_pl_model();

}  // namespace vordex::link
