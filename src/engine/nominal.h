// The nominal response model.
#pragma once

#include "engine/model.h"

namespace vordex::link {

// P_k(x) = exp(a_k x + c_k) / sum_h exp(a_h x + c_h), in the logistic intercept form: no scaling
// constant, no expected score; only the differences between categories are identified, so the
// moment methods take its category slopes and intercepts centred within the item.
const ItemModel& nominal_model();

}  // namespace vordex::link
