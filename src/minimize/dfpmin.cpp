// Placeholder: the minimizer is not built yet.
#include "minimize/minimize.h"

namespace vordex {
void DFPMIN(RunContext& ctx, Coef& COEF, int32_t NCOEF, float CTOL, int32_t& NITER, float& FMIN,
            int32_t LUNIT) {
  (void)ctx; (void)COEF; (void)NCOEF; (void)CTOL; (void)LUNIT;
  NITER = 0;
  FMIN = 0.0f;
}
}  // namespace vordex
