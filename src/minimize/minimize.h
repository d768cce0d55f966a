// Variable metric minimization of the criterion and its line minimization.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "core/context.h"

namespace vordex {

using Func1 = std::function<float(float)>;

void DFPMIN(RunContext& ctx, Coef& COEF, int32_t NCOEF, float CTOL, int32_t& NITER, float& FMIN,
            int32_t LUNIT);
void LINMIN(RunContext& ctx, Coef& COEF, std::array<float, 2>& XDIR, int32_t NCOEF, float& FMIN);
float F1DIM(RunContext& ctx, float t);
void MNBRAK(RunContext& ctx, float& a, float& b, float& c, float& fa, float& fb, float& fc, const Func1& f);
// Pauses through ctx at the iteration limit.
float BRENT(RunContext& ctx, float a, float b, float c, const Func1& f, float tol, float& tmin);

}  // namespace vordex
