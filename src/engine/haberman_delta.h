// The delta method's standard errors of Haberman's simultaneous linking: every form's constants
// differentiated in every form's item parameters through the fit's two least-squares steps.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "engine/covariance.h"
#include "engine/haberman.h"
#include "engine/uncertainty.h"

namespace vordex::link {

// se_A, se_K and cov_AK of every form's constants (the base's 0), by the implicit function theorem
// on the normal equations of both steps with the weights of their last fit held fixed: step 1's
// v = M1^-1 r1(y), y = log(D a); step 2's -K = M2^-1 r2(z), z = A_f b, which moves with the items'
// locations and with step 1's A_f. form_cov[g] is form g's covariance (null: known); the forms'
// calibrations are independent, var = sum_g J_g S_g J_g'. DataError where the fit fails.
std::vector<Spread> haberman_delta(const CommonItems&, std::size_t base, bool robust,
                                   std::span<const ParamCovariance* const> form_cov);

}  // namespace vordex::link
