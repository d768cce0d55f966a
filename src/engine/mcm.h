// The multiple-choice model (Thissen and Steinberg): nominal categories with a latent category 0
// whose share goes to the response categories.
#pragma once

#include "engine/model.h"

namespace vordex::link {

// Response categories 1 ... m: P_k = [exp(a_k x + c_k) + d_k exp(a_0 x + c_0)] / sum_{h=0..m}
// exp(a_h x + c_h), with d1 + ... + dm = 1. Logistic intercept form: no scaling constant.
const ItemModel& mcm_model();

// How far the d of one item may sum from 1 (files round them).
inline constexpr double kShareSumTolerance = 1e-3;

}  // namespace vordex::link
