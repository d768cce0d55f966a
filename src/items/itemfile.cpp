// Reading one test's item parameter file into the item tables, for every mode, form and metric.
#include "items/itemfile.h"

#include <algorithm>
#include <array>
#include <vector>

#include "core/units.h"

namespace vordex {

namespace {

constexpr int kMaxThresholds = kMaxCats - 1;  // a graded item has at most 8 thresholds

// Each read statement below is written out at its own line, so a failure report names it.
using InList = std::vector<fmtio::InItem>;
using InSpan = std::span<const fmtio::InItem>;

// Mode D: the whole file in one read operation, then the values the model does not read.
void read_dichotomous(RunContext& ctx, const ItemSide& side) {
  const int32_t NPARM = ctx.S.NPARM;
  const int32_t per_item = NPARM <= 1 ? 1 : NPARM == 3 ? 3 : 2;
  InList list;
  list.reserve(std::size_t(std::max(side.items, 0) * per_item));
  for (int32_t I = 1; I <= side.items; ++I) {
    if (NPARM > 1) list.emplace_back(side.A(I));
    list.emplace_back(side.B(I, 1));
    if (NPARM == 3) list.emplace_back(side.C(I));
  }
  ctx.rt.read(side.unit, side.format, InSpan(list));
  for (int32_t I = 1; I <= side.items; ++I) {
    if (NPARM <= 1) side.A(I) = 1.0f;
    if (NPARM != 3) side.C(I) = 0.0f;
  }
}

// Mode G: one read operation per item, the slope and NC - 1 thresholds.
void read_graded(RunContext& ctx, const ItemSide& side) {
  for (int32_t I = 1; I <= side.items; ++I) {
    const int32_t NC = side.NC(I);
    const int m = std::clamp(NC - 1, 0, kMaxThresholds);
    std::array<float, kMaxThresholds> t{};
    InList list;
    list.emplace_back(side.A(I));
    for (int J = 0; J < m; ++J) list.emplace_back(t[std::size_t(J)]);
    ctx.rt.read(side.unit, side.format, InSpan(list));
    store_thresholds(side.B, I, NC, side.HI(I), std::span<const float>(t.data(), std::size_t(m)));
  }
}

// Mode N: per item, one read operation per category (LUMDAR form) or one of 3(NC - 1)
// contrasts (MULTILOG form).
void read_nominal(RunContext& ctx, const ItemSide& side) {
  for (int32_t I = 1; I <= side.items; ++I) {
    const int32_t NC = side.NC(I);
    ctx.S.NCAT = NC;
    if (side.form == 'G') {
      for (int32_t k = 1; k <= NC; ++k) {
        ctx.rt.read(side.unit, side.format, side.AN(I, k), side.B(I, k));
      }
    } else {
      const int m = std::clamp(NC - 1, 0, kMaxThresholds);
      std::array<float, 3 * kMaxThresholds> values{};
      InList list;
      for (int j = 0; j < 3 * m; ++j) list.emplace_back(values[std::size_t(j)]);
      ctx.rt.read(side.unit, side.format, InSpan(list));
      multilog_item(side.AN, side.B, I, NC, std::span<const float>(values.data(), std::size_t(3 * m)));
    }
  }
}

}  // namespace

ItemSide item_side(RunContext& ctx, Side side) {
  RunSettings& S = ctx.S;
  ItemTables& T = ctx.T;
  if (side == Side::From) {
    return ItemSide{kFromItemUnit, S.FRFILE, S.FRFMT, S.NITFR, S.FRMET, S.FRFORM,
                    T.NCFR, T.IHIFR, T.AFR, T.BFR, T.CFR, T.ANFR, "\"FROM\" item file"};
  }
  return ItemSide{kToItemUnit, S.TOFILE, S.TOFMT, S.NITTO, S.TOMET, S.TOFORM,
                  T.NCTO, T.IHITO, T.ATO, T.BTO, T.CTO, T.ANTO, "\"TO\" item file"};
}

void open_item_file(RunContext& ctx, const ItemSide& side) { ctx.rt.open(side.unit, side.file.trimmed()); }

bool close_item_file(RunContext& ctx, const ItemSide& side) { return ctx.rt.close(side.unit); }

namespace {

void read_items(RunContext& ctx, const ItemSide& side) {
  const Model model = ctx.S.model;
  if (model == Model::Nominal) {
    read_nominal(ctx, side);  // nominal values are never converted for metric
    return;
  }
  if (model == Model::Graded) {
    read_graded(ctx, side);
  } else {
    read_dichotomous(ctx, side);
  }
  // One-parameter slopes are the constant 1.0 on every metric.
  const bool has_slopes = model == Model::Graded || ctx.S.NPARM > 1;
  if (side.metric == 'N' && has_slopes) {
    for (int32_t I = 1; I <= side.items; ++I) side.A(I) = normal_to_logistic(side.A(I));
  }
}

}  // namespace

void read_item_file(RunContext& ctx, const ItemSide& side) {
  try {
    read_items(ctx, side);
  } catch (fmtio::IoFailure& failure) {
    failure.format_for = side.label;  // a fault of the format names the answer it was typed for
    throw;
  }
}

void store_thresholds(Table2<float, kMaxItems, kMaxCats>& B, int32_t I, int32_t NC, int32_t HI,
                      std::span<const float> t) {
  const int32_t m = int32_t(t.size());
  for (int32_t J = 1; J <= m; ++J) {
    B(I, J) = HI == NC ? t[std::size_t(J - 1)] : t[std::size_t(m - J)];
  }
}

void multilog_item(Table2<float, kMaxItems, kMaxCats>& AN, Table2<float, kMaxItems, kMaxCats>& B,
                   int32_t I, int32_t NC, std::span<const float> values) {
  const int32_t m = NC - 1;
  if (NC < 1 || values.size() < std::size_t(2 * m)) return;  // nothing (complete) to store
  const float s = float(-1.0L / ld(NC));  // a stored real, used rounded in every term
  // Category 1 is minus the mean of the contrasts: each contrast times s, added in order to the
  // stored category-1 value.
  float a1 = 0.0f, b1 = 0.0f;
  for (int32_t j = 0; j < m; ++j) {
    a1 = float(ld(a1) + ld(s) * ld(values[std::size_t(j)]));
    b1 = float(ld(b1) + ld(s) * ld(values[std::size_t(m + j)]));
  }
  AN(I, 1) = a1;
  B(I, 1) = b1;
  for (int32_t k = 2; k <= NC; ++k) {
    AN(I, k) = float(ld(AN(I, 1)) + ld(values[std::size_t(k - 2)]));
    B(I, k) = float(ld(B(I, 1)) + ld(values[std::size_t(m + k - 2)]));
  }
}

}  // namespace vordex
