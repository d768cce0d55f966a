// Placeholder: the criterion is not built yet.
#include "criterion/criterion.h"

namespace vordex {
float FUNC(RunContext& ctx, const Coef& COEF) {
  (void)ctx; (void)COEF;
  return 0.0f;
}
void DFUNC(RunContext& ctx, float& FVAL, const Coef& COEF, std::array<float, 2>& GRAD, int32_t ICALL) {
  (void)ctx; (void)COEF; (void)ICALL;
  FVAL = 0.0f;
  GRAD = {0.0f, 0.0f};
}
}  // namespace vordex
