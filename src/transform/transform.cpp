// Placeholder: the transformations are not built yet.
#include "transform/transform.h"

namespace vordex {
void TRANSIP(RunContext& ctx, const Coef& COEF) { (void)ctx; (void)COEF; }
void TRANSTH(RunContext& ctx, const Coef& COEF) { (void)ctx; (void)COEF; }
}  // namespace vordex
