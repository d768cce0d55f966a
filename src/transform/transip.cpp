// TRANSIP: every FROM item carried onto the TO metric, written to the transformed item file,
// with summary statistics of the dichotomous parameters in the listing.
#include <array>
#include <span>
#include <vector>

#include "core/units.h"
#include "transform/stats.h"
#include "transform/transform.h"

namespace vordex {

namespace {

// a/A, then carried to the normal ogive metric unless the TO metric is logistic, by the same
// constant the reader multiplied by. Two stores: the quotient is rounded before it is divided.
float transformed_slope(float a, float A, char TOMET) {
  float t = float(ld(a) / A);
  if (TOMET != 'L') t = float(ld(t) / kNormalOgiveScale);
  return t;
}

using OutList = std::vector<fmtio::OutItem>;
std::span<const fmtio::OutItem> as_list(const OutList& v) { return {v.data(), v.size()}; }

void dichotomous(RunContext& ctx, const Coef& COEF) {
  fmtio::Runtime& rt = ctx.rt;
  const RunSettings& S = ctx.S;
  ItemTables& T = ctx.T;
  const float A = COEF[0];
  const float K = COEF[1];
  const int32_t NPARM = S.NPARM;
  // A slope line is listed whenever NPARM is not 1. Below 1 the reader has set every slope to
  // 1.0 and the slope coefficient is still fitted, so those slopes are transformed as well and
  // the line describes every item's 1/A; only NPARM = 1 leaves the slopes alone.
  const bool slopes = NPARM != 1;

  for (int I = 1; I <= S.NITFR; ++I) {
    T.TRB(I, 1) = float(ld(A) * T.BFR(I, 1) + K);
    if (slopes) T.TRA(I) = transformed_slope(T.AFR(I), A, S.TOMET);
  }

  // Sums over all FROM items in item order, anchors or not.
  RunningSums sb, sa, sc;
  for (int I = 1; I <= S.NITFR; ++I) {
    sb.add(T.TRB(I, 1));
    if (slopes) sa.add(T.TRA(I));
    if (NPARM == 3) sc.add(T.CFR(I));
  }

  const float n = float(S.NITFR);
  rt.write(S.IOUT, "(//'  SUMMARY STATISTICS FOR TRANSFORMED ITEMS ')");
  const SampleStats b = summarize(rt, sb, n, RootOf::ComputedVariance);
  rt.write(S.IOUT, "('     MEAN B= ',F8.3,' VARIANCE B= ',F8.3,'  STD DEV B= ',F8.3)", b.mean, b.variance,
           b.sd);
  if (slopes) {
    const SampleStats a = summarize(rt, sa, n, RootOf::ComputedVariance);
    rt.write(S.IOUT, "('     MEAN A= ',F8.3,' VARIANCE A= ',F8.3,'  STD DEV A= ',F8.3)", a.mean, a.variance,
             a.sd);
  }
  if (NPARM == 3) {
    const SampleStats c = summarize(rt, sc, n, RootOf::ComputedVariance);
    rt.write(S.IOUT, "('     MEAN C= ',F8.3,' VARIANCE C= ',F8.3,'  STD DEV C= ',F8.3)", c.mean, c.variance,
             c.sd);
  }

  const int nitems = S.NITFR > 0 ? S.NITFR : 0;
  if (NPARM == 2) {
    // One statement per item: an empty record, then a and b.
    for (int I = 1; I <= S.NITFR; ++I) rt.write(kTransformedUnit, "(/10F10.3)", T.TRA(I), T.TRB(I, 1));
  } else if (NPARM == 3) {
    // One statement for the whole file; reversion puts each item on a record of its own.
    OutList list;
    list.reserve(std::size_t(nitems) * 3);
    for (int I = 1; I <= S.NITFR; ++I) {
      list.emplace_back(T.TRA(I));
      list.emplace_back(T.TRB(I, 1));
      list.emplace_back(T.CFR(I));
    }
    rt.write(kTransformedUnit, "(3F12.6)", as_list(list));
  } else {
    OutList list;
    list.reserve(std::size_t(nitems));
    for (int I = 1; I <= S.NITFR; ++I) list.emplace_back(T.TRB(I, 1));
    rt.write(kTransformedUnit, "(F12.6)", as_list(list));
  }
}

void graded(RunContext& ctx, const Coef& COEF) {
  fmtio::Runtime& rt = ctx.rt;
  RunSettings& S = ctx.S;
  ItemTables& T = ctx.T;
  const float A = COEF[0];
  const float K = COEF[1];

  for (int I = 1; I <= S.NITFR; ++I) {
    S.NCAT = T.NCFR(I);
    const int m = S.NCAT - 1;  // thresholds of the item
    for (int j = 1; j <= m; ++j) T.TRB(I, j) = float(ld(A) * T.BFR(I, j) + K);
    T.TRA(I) = transformed_slope(T.AFR(I), A, S.TOMET);
  }

  // The reader stored the thresholds of an item whose high weight is on category 1 in reverse;
  // turn them back so the file lists them in the FROM file's category order.
  for (int I = 1; I <= S.NITFR; ++I) {
    const int m = T.NCFR(I) - 1;
    if (T.IHIFR(I) == T.NCFR(I)) continue;
    std::array<float, kMaxCats> buffer{};
    for (int j = 1; j <= m; ++j) buffer[std::size_t(j - 1)] = T.TRB(I, m + 1 - j);
    for (int j = 1; j <= m; ++j) T.TRB(I, j) = buffer[std::size_t(j - 1)];
  }

  // One statement per item: an empty record, then the slope and its thresholds.
  OutList list;
  list.reserve(kMaxCats);
  for (int I = 1; I <= S.NITFR; ++I) {
    const int m = T.NCFR(I) - 1;
    list.clear();
    list.emplace_back(T.TRA(I));
    for (int j = 1; j <= m; ++j) list.emplace_back(T.TRB(I, j));
    rt.write(kTransformedUnit, "(/10F10.3)", as_list(list));
  }
}

void nominal(RunContext& ctx, const Coef& COEF) {
  fmtio::Runtime& rt = ctx.rt;
  RunSettings& S = ctx.S;
  ItemTables& T = ctx.T;
  const float A = COEF[0];
  const float K = COEF[1];

  // One record per category, written as soon as the category is transformed; the intercept
  // uses the stored transformed slope.
  for (int I = 1; I <= S.NITFR; ++I) {
    S.NCAT = T.NCFR(I);
    for (int k = 1; k <= S.NCAT; ++k) {
      T.TRAN(I, k) = float(ld(T.ANFR(I, k)) / A);
      T.TRB(I, k) = float(ld(T.BFR(I, k)) - ld(K) * T.TRAN(I, k));
      rt.write(kTransformedUnit, "(2F12.6)", T.TRAN(I, k), T.TRB(I, k));
    }
  }
}

}  // namespace

void TRANSIP(RunContext& ctx, const Coef& COEF) {
  fmtio::Runtime::Frame frame(ctx.rt, "TRANSIP");
  ctx.rt.open(kTransformedUnit, ctx.S.TRFILE.trimmed());
  if (ctx.S.model == Model::Graded) {
    graded(ctx, COEF);
  } else if (ctx.S.model == Model::Nominal) {
    nominal(ctx, COEF);
  } else {
    dichotomous(ctx, COEF);
  }
  ctx.rt.close(kTransformedUnit);  // a failing close is ignored
}

}  // namespace vordex
