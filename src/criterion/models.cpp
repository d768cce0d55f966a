// CALCBP: one item's response function at one ability value, for a TO item as read or a FROM
// item carried onto the TO metric.
#include "criterion/models.h"

#include <cmath>

#include "criterion/model_rules.h"

namespace vordex {

namespace {

// A nominal category buffer entry; the category number comes from the caller.
float& buffer_entry(std::array<float, kMaxCats>& buffer, int32_t k) {
  if (k < 1 || k > kMaxCats) table_index_fault();
  return buffer[std::size_t(k - 1)];
}

}  // namespace

void CALCBP(RunContext& ctx, float THETA, float& PROB, int32_t KCAT, int32_t ITEM, Side side,
            const Coef& COEF) {
  fmtio::Runtime::Frame frame(ctx.rt, "CALCBP");
  const RunSettings& S = ctx.S;
  const ItemTables& T = ctx.T;
  const bool from = side == Side::From;
  const bool plain = model::plain_exp(ctx);
  const int32_t j = ITEM;

  // A NaN exponent goes through the run-time exponential, which warns (1008); finite ones
  // through the criterion's exponentials.
  auto logistic_of = [&](float z) {
    if (std::isnan(z)) return float(1.0L / (1.0L + ctx.rt.exp(ld(z))));
    return model::logistic(plain, z);
  };
  auto exp_of = [&](float z) {
    if (std::isnan(z)) return float(ctx.rt.exp(ld(z)));
    return model::expo(plain, z);
  };

  if (S.model != Model::Nominal) {
    const int32_t k = KCAT;
    float z;
    if (from) {
      z = model::from_z(THETA, model::from_slope(T.AFR(j), COEF), model::from_b(T.BFR(j, k), COEF));
    } else {
      z = model::to_z(THETA, T.ATO(j), T.BTO(j, k));
    }
    PROB = model::boundary_prob(z, S.NPARM, from ? T.CFR(j) : T.CTO(j), logistic_of);
    return;
  }

  // Nominal: the category count of the named item, on every call.
  ctx.S.NCAT = from ? T.NCFR(j) : T.NCTO(j);
  std::array<float, kMaxCats>& buffer = from ? ctx.model.PKFR : ctx.model.PKTO;
  if (KCAT != 1) {
    PROB = buffer_entry(buffer, KCAT);
    return;
  }
  const int32_t n = ctx.S.NCAT;
  for (int32_t h = 1; h <= n; ++h) {
    float z;
    if (from) {
      const ld a_star = model::from_slope(T.ANFR(j, h), COEF);
      z = model::nominal_from_z(THETA, a_star, model::nominal_from_intercept(T.BFR(j, h), a_star, COEF));
    } else {
      z = model::nominal_to_z(THETA, T.ANTO(j, h), T.BTO(j, h));
    }
    buffer_entry(buffer, h) = exp_of(model::nominal_clip(z));
  }
  if (n > kMaxCats) table_index_fault();
  model::nominal_normalize(buffer.data(), n < 0 ? 0 : n);
  PROB = buffer_entry(buffer, 1);
}

}  // namespace vordex
