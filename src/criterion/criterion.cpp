// FUNC and DFUNC: the characteristic-curve criterion F(A, K) and its analytic gradient.
//
// Every FROM probability is the float CALCBP stores for it. The transformed parameters a*, b*
// (and the nominal a*_h, c*_h) do not depend on the ability point, so they are formed once per
// call, in the same extended-precision operations CALCBP uses; each Z is then bit for bit the
// Z CALCBP would store. An evaluation whose Z is NaN is handed to CALCBP itself, so that the
// exponential's warning is issued from there, in the original order.
#include "criterion/criterion.h"

#include <cmath>

#include "criterion/model_kernels.h"
#include "criterion/models.h"

namespace vordex {

namespace {

constexpr int32_t kFromSide = 2;
constexpr int32_t kToSide = 1;

// The FROM anchor items of one evaluation, ascending, with their transformed parameters.
struct FromAnchors {
  int n = 0;                                              // number of anchor items
  std::array<int32_t, kMaxItems> item{};                  // FROM item number
  std::array<ld, kMaxItems> a_star{};                     // modes D, G: AFR / A
  std::array<float, kMaxItems> c{};                       // modes D, G: CFR (not transformed)
  std::array<std::array<ld, kMaxCats>, kMaxItems> b_star{};   // D, G: A*BFR + K; N: c*_h
  std::array<std::array<ld, kMaxCats>, kMaxItems> an_star{};  // N: ANFR / A
};

void prepare_from(const RunContext& ctx, const Coef& COEF, FromAnchors& F) {
  const RunSettings& S = ctx.S;
  const ItemTables& T = ctx.T;
  F.n = 0;
  for (int32_t j = 1; j <= S.NITFR; ++j) {
    if (T.IANFR(j) == 0) continue;
    const int idx = F.n++;
    F.item[idx] = j;
    const int32_t m = T.NCFR(j);
    if (S.MODE == 'N') {
      for (int32_t h = 1; h <= m; ++h) {
        const ld a_star = model::from_slope(T.ANFR(j, h), COEF);
        F.an_star[idx][h - 1] = a_star;
        F.b_star[idx][h - 1] = model::nominal_from_intercept(T.BFR(j, h), a_star, COEF);
      }
      continue;
    }
    F.a_star[idx] = model::from_slope(T.AFR(j), COEF);
    F.c[idx] = T.CFR(j);
    // Mode D uses boundary 1 only; a graded item with m categories boundaries 1 .. m-1.
    const int32_t last = (S.MODE == 'G' && m > 2) ? m - 1 : 1;
    for (int32_t h = 1; h <= last; ++h) F.b_star[idx][h - 1] = model::from_b(T.BFR(j, h), COEF);
  }
}

// The evaluation handed to CALCBP itself (a NaN exponent argument: the warning comes from there).
[[gnu::noinline, gnu::cold]] float calcbp_from(RunContext& ctx, float theta, int32_t kcat, int32_t item,
                                              const Coef& COEF) {
  float p;
  CALCBP(ctx, theta, p, kcat, item, kFromSide, COEF);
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

// The walk below without derivatives (FUNC and the TO side).
struct NoDerivatives {
  void first(float) {}
  void last(int32_t, float) {}
  void middle(int32_t, float, float) {}
};

// Walks the categories k = 1 .. m of a graded item (scored 1 .. m), adding each category's term
// of the expected score to sum in category order:
//   k = 1: 1 - P*_1;   k = m: m * P*_(m-1);   otherwise k * (P*_(k-1) - P*_k).
// boundary(h) evaluates P*_h. The boundary evaluated for the previous category is the same
// evaluation with the same inputs, so its float is reused; a NaN is evaluated again, so that
// every warning the evaluation gives is still given. visit receives the boundary values of
// each category for the derivatives.
template <class Boundary, class Visit>
void graded_terms(int32_t m, float& sum, Boundary&& boundary, Visit&& visit) {
  float prev = 0.0f;  // P*_(k-1), evaluated for the previous category
  for (int32_t k = 1; k <= m; ++k) {
    if (k == 1) {
      const float p1 = boundary(1);
      sum = float((1.0L - ld(p1)) + ld(sum));
      visit.first(p1);
      prev = p1;
    } else if (k == m) {
      const float p = std::isnan(prev) ? boundary(m - 1) : prev;
      sum = float(ld(m) * ld(p) + ld(sum));
      visit.last(m, p);
    } else {
      const float p = std::isnan(prev) ? boundary(k - 1) : prev;
      const float pk = boundary(k);
      sum = float(ld(k) * (ld(p) - ld(pk)) + ld(sum));
      visit.middle(k, p, pk);
      prev = pk;
    }
  }
}

// The derivatives of a graded FROM item's category terms with respect to A and K, added to
// DTCCA and DTCCK category by category. With b*_h = A*BFR(j,h) + K:
//   v_h = BFR(j,h) - (b*_h - theta)/A, Q_h = (1 - P*_h) P*_h,
//   dP*_h/dA = -Q_h a* v_h, dP*_h/dK = -Q_h a*.
struct GradedDerivatives {
  const ItemTables& T;
  int32_t j;
  const std::array<ld, kMaxCats>& b_star;
  float a_star;  // AFR(j)/A, stored
  ld A;
  float theta;
  float& DTCCA;
  float& DTCCK;

  ld v(int32_t h) const { return ld(T.BFR(j, h)) - (b_star[std::size_t(h - 1)] - ld(theta)) / A; }
  static ld q(float p) { return (1.0L - ld(p)) * ld(p); }
  void add(ld dA, ld dK) {
    DTCCA = float(ld(DTCCA) + dA);
    DTCCK = float(ld(DTCCK) + dK);
  }
  // k = 1, term 1 - P*_1.
  void first(float p1) {
    const ld dK = q(p1) * ld(a_star);
    add(dK * v(1), dK);
  }
  // k = m, term m P*_(m-1).
  void last(int32_t m, float p) {
    const ld dK = -(q(p) * (ld(m) * ld(a_star)));
    add(dK * v(m - 1), dK);
  }
  // Middle category k, term k (P*_(k-1) - P*_k).
  void middle(int32_t k, float p, float pk) {
    const ld ka = ld(k) * ld(a_star);
    const ld dA = -(ka * (v(k - 1) * q(p) - v(k) * q(pk)));
    const ld dK = -((q(p) - q(pk)) * ka);
    add(dA, dK);
  }
};

// The TO side at point i: TCCTO(i) (modes D, G) or PRTO(i, t, k) (mode N).
void to_side(RunContext& ctx, int32_t i, float theta, const Coef& COEF) {
  RunSettings& S = ctx.S;
  ItemTables& T = ctx.T;
  T.TCCTO(i) = 0.0f;
  for (int32_t t = 1; t <= S.NITTO; ++t) {
    if (T.IANTO(t) == 0) continue;
    S.NCAT = T.NCTO(t);
    const int32_t m = S.NCAT;
    if (S.MODE == 'G') {
      float sum = T.TCCTO(i);
      graded_terms(
          m, sum,
          [&](int32_t h) {
            float p;
            CALCBP(ctx, theta, p, h, t, kToSide, COEF);
            return p;
          },
          NoDerivatives{});
      T.TCCTO(i) = sum;
    } else if (S.MODE == 'N') {
      for (int32_t k = 1; k <= m; ++k) {
        float p;
        CALCBP(ctx, theta, p, k, t, kToSide, COEF);
        T.PRTO(i, t, k) = p;
      }
    } else {
      float p;
      CALCBP(ctx, theta, p, 1, t, kToSide, COEF);
      T.TCCTO(i) = float(ld(T.TCCTO(i)) + ld(p));
    }
  }
}

ld square(ld x) { return x * x; }

}  // namespace

float FUNC(RunContext& ctx, const Coef& COEF) {
  fmtio::Runtime::Frame frame(ctx.rt, "FUNC");
  RunSettings& S = ctx.S;
  const ItemTables& T = ctx.T;
  const bool plain = model::plain_exp(ctx);
  const char mode = S.MODE;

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
      if (mode == 'G') {
        graded_terms(
            m, TCCFR, [&](int32_t h) { return from_boundary(ctx, COEF, F, idx, h, theta, plain); },
            NoDerivatives{});
      } else if (mode == 'N') {
        from_categories(ctx, COEF, F, idx, m, theta, plain);
        const int32_t L = T.IPAIR(j);
        for (int32_t k = 1; k <= m; ++k) {
          const float p = ctx.model.PKFR[std::size_t(k - 1)];
          total = float(square(ld(p) - ld(T.PRTO(i, L, k))) + ld(total));
        }
      } else {
        const float p = from_boundary(ctx, COEF, F, idx, 1, theta, plain);
        TCCFR = float(ld(TCCFR) + ld(p));
      }
    }
    if (mode != 'N') total = float(square(ld(TCCFR) - ld(T.TCCTO(i))) + ld(total));
  }
  return float(ld(total) / ld(S.RNPTS));
}

void DFUNC(RunContext& ctx, float& FVAL, const Coef& COEF, std::array<float, 2>& GRAD, int32_t ICALL) {
  fmtio::Runtime::Frame frame(ctx.rt, "DFUNC");
  RunSettings& S = ctx.S;
  ItemTables& T = ctx.T;
  const bool plain = model::plain_exp(ctx);
  const char mode = S.MODE;
  const ld A = COEF[0];
  const ld K = COEF[1];

  FromAnchors F;
  prepare_from(ctx, COEF, F);

  float fval = 0.0f;
  float grad1 = 0.0f;  // dF/dA
  float grad2 = 0.0f;  // dF/dK
  for (int32_t i = 1; i <= S.NPTS; ++i) {
    const float theta = T.THPT(i);
    if (ICALL == 1) to_side(ctx, i, theta, COEF);

    float TCCFR = 0.0f;
    float DTCCA = 0.0f;
    float DTCCK = 0.0f;
    float theta_from = 0.0f;  // mode N: the point carried back onto the FROM metric
    if (mode == 'N') theta_from = float((ld(theta) - K) / A);

    for (int idx = 0; idx < F.n; ++idx) {
      const int32_t j = F.item[idx];
      S.NCAT = T.NCFR(j);
      const int32_t m = S.NCAT;

      if (mode == 'G') {
        GradedDerivatives visit{T, j, F.b_star[idx], float(F.a_star[idx]), A, theta, DTCCA, DTCCK};
        graded_terms(
            m, TCCFR, [&](int32_t h) { return from_boundary(ctx, COEF, F, idx, h, theta, plain); }, visit);
      } else if (mode == 'N') {
        from_categories(ctx, COEF, F, idx, m, theta, plain);
        const int32_t L = T.IPAIR(j);
        for (int32_t k = 1; k <= m; ++k) {
          const float p = ctx.model.PKFR[std::size_t(k - 1)];
          const float a_star = float(F.an_star[idx][k - 1]);
          const float Q = float((1.0L - ld(p)) * ld(p));
          const float D = float(ld(T.PRTO(i, L, k)) - ld(p));
          const float W = float((ld(D) * ld(a_star)) * ld(Q));
          grad1 = float(ld(W) * ld(theta_from) + ld(grad1));
          grad2 = float(ld(W) + ld(grad2));
          fval = float(square(ld(D)) + ld(fval));
        }
      } else {
        const float p = from_boundary(ctx, COEF, F, idx, 1, theta, plain);
        TCCFR = float(ld(TCCFR) + ld(p));
        T.TRA(j) = float(F.a_star[idx]);
        T.TRB(j, 1) = float(F.b_star[idx][0]);
        const float a_star = T.TRA(j);
        const float b_star = T.TRB(j, 1);
        const ld g = -(ld(T.AFR(j)) / (A * A));  // d a* / dA
        const ld c = F.c[idx];
        const ld P = p;
        // A lower asymptote of exactly 1 makes the curve the constant 1: both derivatives are
        // 0, the limit of the formulas as c approaches 1, where the formulas give 0/0 and the
        // NaN would spread through the whole minimization.
        const bool flat = c == 1.0L;
        const ld Pa = flat ? 0.0L : (ld(b_star) - ld(theta)) * (1.0L - P) * (c - P) / (1.0L - c);  // dP/da*
        const float Pb = flat ? 0.0f : float((1.0L - P) * ld(a_star) * (c - P) / (1.0L - c));      // dP/db* = dP/dK
        const ld PA = ld(Pb) * ld(T.BFR(j, 1)) + Pa * g;                             // dP/dA
        DTCCA = float(PA + ld(DTCCA));
        DTCCK = float(ld(DTCCK) + ld(Pb));
      }
    }

    if (mode != 'N') {
      const float E = float(ld(TCCFR) - ld(T.TCCTO(i)));
      fval = float(square(ld(E)) + ld(fval));
      grad1 = float(ld(grad1) - ld(DTCCA) * ld(E));
      grad2 = float(ld(grad2) - ld(DTCCK) * ld(E));
    }
  }

  const ld N = S.RNPTS;
  if (mode == 'N') {
    grad1 = float(ld(grad1) * 2.0L / N);
    grad2 = float(ld(grad2) * 2.0L / N);
  } else {
    grad1 = float(ld(grad1) * -2.0L / N);
    if (S.NPARM == 1) grad1 = 0.0f;  // the one-parameter model keeps A fixed
    grad2 = float(ld(grad2) * -2.0L / N);
  }
  fval = float(ld(fval) / N);
  FVAL = fval;
  GRAD = {grad1, grad2};
}

}  // namespace vordex
