// TRANSTH: the FROM ability estimates carried onto the TO metric, one per record, with their
// mean, variance and standard deviation in the listing.
#include "core/units.h"
#include "transform/stats.h"
#include "transform/transform.h"

namespace vordex {

void TRANSTH(RunContext& ctx, const Coef& COEF) {
  fmtio::Runtime& rt = ctx.rt;
  fmtio::Runtime::Frame frame(rt, "TRANSTH");
  const RunSettings& S = ctx.S;
  const float A = COEF[0];
  const float K = COEF[1];

  // Neither file is touched until its first transfer: with no examinees nothing is read and
  // an existing output file keeps its contents.
  rt.open(kAbilityInUnit, S.THFILE.trimmed());
  rt.open(kAbilityOutUnit, S.THOFILE.trimmed());

  RunningSums sums;  // SUMT, SUMT2
  for (int32_t I = 1; I <= S.NEXAM; ++I) {
    // One real per statement: each value from a record of its own, the rest of it skipped.
    float t = 0.0f;
    try {
      rt.read(kAbilityInUnit, S.THFMT, t);
    } catch (fmtio::IoFailure& failure) {
      failure.format_for = "\"FROM\" ability file";  // a fault of the format names its answer
      throw;
    }
    t = float(ld(t) * A + K);
    rt.write(kAbilityOutUnit, "(F10.3)", t);
    sums.add(t);
  }

  // TMEAN, TVAR, TSD
  const SampleStats st = summarize(rt, sums, float(S.NEXAM), RootOf::StoredVariance);
  rt.write(S.IOUT,
           "(//' SUMMARY STATISTICS OF TRANSFORMED ABILITIES '/'              MEAN = ',F12.6,"
           "/'           VARIANCE= ',F12.6,/' STANDARD DEVIATION= ',F12.6)",
           st.mean, st.variance, st.sd);

  // A failing close ends the routine and is otherwise ignored: when unit 14 will not close,
  // unit 15 stays connected, its records already on disk.
  if (!rt.close(kAbilityInUnit)) return;
  rt.close(kAbilityOutUnit);
}

}  // namespace vordex
