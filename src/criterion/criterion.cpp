// FUNC and DFUNC: the characteristic-curve criterion F(A, K) and its analytic gradient.
//
// Two evaluations give the same floats bit for bit. The batched one (batched.cpp) takes every
// run on the fast exponential; the literal one here walks point by point, item by item, as the
// criterion is defined. The literal one runs when the run asks for the long double exponential
// (vordex_plain), and whenever the batched one declines: when some Z is NaN, so that the
// exponential's warnings are issued from CALCBP in their original order, or the tables hold
// counts it does not take.
//
// Every FROM probability is the float CALCBP stores for it: Z is formed from the parameters
// prepare_from transforms once per call (criterion_parts.h), bit for bit as CALCBP forms it, and
// an evaluation whose Z is NaN is handed to CALCBP itself.
#include "criterion/criterion.h"

#include <cmath>

#include "criterion/batched.h"
#include "criterion/criterion_parts.h"
#include "criterion/model_rules.h"
#include "criterion/models.h"

namespace vordex {

namespace {

using criterion::FromAnchors;
using criterion::GradedDerivatives;
using criterion::prepare_from;

// The evaluation handed to CALCBP itself (a NaN exponent argument: the warning comes from there).
[[gnu::noinline, gnu::cold]] float calcbp_from(RunContext& ctx, float theta, int32_t kcat, int32_t item,
                                              const Coef& COEF) {
  float p;
  CALCBP(ctx, theta, p, kcat, item, Side::From, COEF);
  return p;
}

// CALCBP(theta, P, h, item, 2, COEF) for a dichotomous or graded FROM anchor.
inline float from_boundary(RunContext& ctx, const Coef& COEF, const FromAnchors& F, int idx, int32_t h,
                           float theta, bool plain) {
  const float z = model::from_z(theta, F.a_star[idx], F.b_star[idx][h - 1]);
  if (std::isnan(z)) [[unlikely]] return calcbp_from(ctx, theta, h, F.item[idx], COEF);
  return model::boundary_prob(z, ctx.S.NPARM, F.c[idx], [plain](float zz) { return model::logistic(plain, zz); });
}

// CALCBP(theta, P, 1, item, 2, COEF) in mode N: fills PKFR with the item's m category
// probabilities.
void from_categories(RunContext& ctx, const Coef& COEF, const FromAnchors& F, int idx, int32_t m,
                     float theta, bool plain) {
  float* entry = ctx.model.PKFR.data();
  for (int32_t h = 1; h <= m; ++h) {
    const float z = model::nominal_clip(model::nominal_from_z(theta, F.an_star[idx][h - 1], F.b_star[idx][h - 1]));
    if (std::isnan(z)) [[unlikely]] {
      calcbp_from(ctx, theta, 1, F.item[idx], COEF);
      return;
    }
    entry[h - 1] = model::expo(plain, z);
  }
  model::nominal_normalize(entry, m);
}

using criterion::NoDerivatives;

// Walks the categories of a graded item at one point, adding each category's term to sum
// (criterion::graded_term_at). boundary(h) evaluates P*_h. The boundary evaluated for the
// previous category is the same evaluation with the same inputs, so its float is reused; a NaN
// is evaluated again, so that every warning the evaluation gives is still given.
template <class Boundary, class Visit>
void graded_terms(int32_t m, float& sum, Boundary&& boundary, Visit&& visit) {
  float prev = 0.0f;  // P*_(k-1), evaluated for the previous category
  for (int32_t k = 1; k <= m; ++k) {
    sum = criterion::graded_term_at(
        k, m, [&] { return std::isnan(prev) ? boundary(k - 1) : prev; }, [&] { return prev = boundary(k); }, sum,
        visit);
  }
}

// The TO side at point i: TCCTO(i) (modes D, G) or PRTO(i, t, k) (mode N).
void to_side(RunContext& ctx, int32_t i, float theta, const Coef& COEF) {
  RunSettings& S = ctx.S;
  ItemTables& T = ctx.T;
  T.TCCTO(i) = 0.0f;
  for (int32_t t = 1; t <= S.NITTO; ++t) {
    if (T.IANTO(t) == 0) continue;
    S.NCAT = T.NCTO(t);
    const int32_t m = S.NCAT;
    if (S.model == Model::Graded) {
      float sum = T.TCCTO(i);
      graded_terms(
          m, sum,
          [&](int32_t h) {
            float p;
            CALCBP(ctx, theta, p, h, t, Side::To, COEF);
            return p;
          },
          NoDerivatives{});
      T.TCCTO(i) = sum;
    } else if (S.model == Model::Nominal) {
      for (int32_t k = 1; k <= m; ++k) {
        float p;
        CALCBP(ctx, theta, p, k, t, Side::To, COEF);
        T.PRTO(i, t, k) = p;
      }
    } else {
      float p;
      CALCBP(ctx, theta, p, 1, t, Side::To, COEF);
      T.TCCTO(i) = float(ld(T.TCCTO(i)) + ld(p));
    }
  }
}

using criterion::add_square;

}  // namespace

float FUNC(RunContext& ctx, const Coef& COEF) {
  fmtio::Runtime::Frame frame(ctx.rt, "FUNC");
  RunSettings& S = ctx.S;
  const ItemTables& T = ctx.T;
  const bool plain = model::plain_exp(ctx);
  const Model model = S.model;
  float result;
  if (!plain && batched::FUNC(ctx, COEF, result)) return result;

  FromAnchors F;
  prepare_from(ctx, COEF, F);

  float total = 0.0f;
  for (int32_t i = 1; i <= S.NPTS; ++i) {
    const float theta = T.THPT(i);
    float TCCFR = 0.0f;
    for (int idx = 0; idx < F.n; ++idx) {
      const int32_t j = F.item[idx];
      S.NCAT = T.NCFR(j);
      const int32_t m = S.NCAT;
      if (model == Model::Graded) {
        graded_terms(
            m, TCCFR, [&](int32_t h) { return from_boundary(ctx, COEF, F, idx, h, theta, plain); },
            NoDerivatives{});
      } else if (model == Model::Nominal) {
        from_categories(ctx, COEF, F, idx, m, theta, plain);
        const int32_t L = T.IPAIR(j);
        for (int32_t k = 1; k <= m; ++k) {
          total = add_square(total, ctx.model.PKFR[std::size_t(k - 1)], T.PRTO(i, L, k));
        }
      } else {
        const float p = from_boundary(ctx, COEF, F, idx, 1, theta, plain);
        TCCFR = float(ld(TCCFR) + ld(p));
      }
    }
    if (model != Model::Nominal) total = add_square(total, TCCFR, T.TCCTO(i));
  }
  return criterion::criterion_value(total, S.RNPTS);
}

void DFUNC(RunContext& ctx, float& FVAL, const Coef& COEF, std::array<float, 2>& GRAD, int32_t ICALL) {
  fmtio::Runtime::Frame frame(ctx.rt, "DFUNC");
  RunSettings& S = ctx.S;
  ItemTables& T = ctx.T;
  const bool plain = model::plain_exp(ctx);
  const Model model = S.model;
  const ld A = COEF[0];
  const ld K = COEF[1];
  if (!plain && batched::DFUNC(ctx, FVAL, COEF, GRAD, ICALL)) return;

  FromAnchors F;
  prepare_from(ctx, COEF, F);

  criterion::GradientSums sums;
  for (int32_t i = 1; i <= S.NPTS; ++i) {
    const float theta = T.THPT(i);
    if (ICALL == 1) to_side(ctx, i, theta, COEF);

    float TCCFR = 0.0f;
    float DTCCA = 0.0f;
    float DTCCK = 0.0f;
    float theta_from = 0.0f;  // mode N: the point carried back onto the FROM metric
    if (model == Model::Nominal) theta_from = float((ld(theta) - K) / A);

    for (int idx = 0; idx < F.n; ++idx) {
      const int32_t j = F.item[idx];
      S.NCAT = T.NCFR(j);
      const int32_t m = S.NCAT;

      if (model == Model::Graded) {
        GradedDerivatives visit{T, j, F.b_star[idx], float(F.a_star[idx]), A, theta, DTCCA, DTCCK};
        graded_terms(
            m, TCCFR, [&](int32_t h) { return from_boundary(ctx, COEF, F, idx, h, theta, plain); }, visit);
      } else if (model == Model::Nominal) {
        from_categories(ctx, COEF, F, idx, m, theta, plain);
        const int32_t L = T.IPAIR(j);
        for (int32_t k = 1; k <= m; ++k) {
          sums.add_nominal_category(ctx.model.PKFR[std::size_t(k - 1)], T.PRTO(i, L, k), float(F.an_star[idx][k - 1]),
                                    theta_from);
        }
      } else {
        const float p = from_boundary(ctx, COEF, F, idx, 1, theta, plain);
        TCCFR = float(ld(TCCFR) + ld(p));
        T.TRA(j) = float(F.a_star[idx]);
        T.TRB(j, 1) = float(F.b_star[idx][0]);
        criterion::add_dichotomous_derivatives(p, T.TRA(j), T.TRB(j, 1), T.BFR(j, 1), T.AFR(j), F.c[idx], theta, A,
                                               DTCCA, DTCCK);
      }
    }

    if (model != Model::Nominal) sums.add_curve_point(TCCFR, T.TCCTO(i), DTCCA, DTCCK);
  }
  sums.finish(model == Model::Nominal, S.NPARM, S.RNPTS, FVAL, GRAD);
}

}  // namespace vordex
