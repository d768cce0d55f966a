// Placeholder: the run specification dialog is not built yet.
#include "run/dialog.h"

namespace vordex {
void VDXSET(RunContext& ctx, Coef& COEF) {
  (void)COEF;
  fmtio::Runtime::Frame frame(ctx.rt, "VDXSET");
}
}  // namespace vordex
