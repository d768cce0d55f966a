// Placeholder: the item data input sequence is not built yet.
#include "items/input.h"

namespace vordex {
void PARARD(RunContext& ctx, Coef& COEF) {
  (void)COEF;
  fmtio::Runtime::Frame frame(ctx.rt, "PARARD");
}
}  // namespace vordex
