// The multiple-choice model (Thissen and Steinberg): nominal categories with a latent category 0
// whose share goes to the response categories.
#pragma once

#include "engine/model.h"

namespace vordex::link {

// Response categories 1 ... m: P_k = [exp(a_k x + c_k) + d_k exp(a_0 x + c_0)] / sum_{h=0..m}
// exp(a_h x + c_h), with d1 + ... + dm = 1. Logistic intercept form: no scaling constant.
const ItemModel& mcm_model();

// How far the d of one item may sum from 1: within kShareSumRounding they are taken as read (a
// file's rounding); within kShareSumTolerance they are accepted, and the link divides them by
// their sum unless told to take them as given (share_deviation, normalise_shares); beyond, the
// file is refused.
inline constexpr double kShareSumRounding = 1e-3;
inline constexpr double kShareSumTolerance = 0.05;

// |d1 + ... + dm - 1| of a multiple-choice item (0 for any other model).
double share_deviation(const Item&);
// The item's shares divided by their sum.
void normalise_shares(Item&);

}  // namespace vordex::link
