// Pieces of FUNC and DFUNC shared by the literal evaluation (criterion.cpp) and the batched one
// (batched.cpp): the FROM anchors with their transformed parameters, and the formulas of the
// graded category terms and their derivatives. Both evaluations use these very functions, so
// every stored value is formed by the same operations in both.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

#include "criterion/model_rules.h"
#include "core/context.h"

namespace vordex::criterion {

// The FROM anchors of one evaluation, ascending, with their transformed parameters. Filled by
// prepare_from; the entries beyond an item's categories are never read (and not cleared).
struct FromAnchors {
  int n = 0;                                            // number of anchor items
  std::array<int32_t, kMaxItems> item;                  // FROM item number
  std::array<ld, kMaxItems> a_star;                     // modes D, G: AFR / A
  std::array<float, kMaxItems> c;                       // modes D, G: CFR (not transformed)
  std::array<std::array<ld, kMaxCats>, kMaxItems> b_star;   // D, G: A*BFR + K; N: c*_h
  std::array<std::array<ld, kMaxCats>, kMaxItems> an_star;  // N: ANFR / A
};

// The transformed parameters a*, b* (nominal a*_h, c*_h) do not depend on the ability point, so
// they are formed once per evaluation, in the extended-precision operations CALCBP uses; each
// Z formed from them is bit for bit the Z CALCBP would store.
inline void prepare_from(const RunContext& ctx, const Coef& COEF, FromAnchors& F) {
  const RunSettings& S = ctx.S;
  const ItemTables& T = ctx.T;
  F.n = 0;
  for (int32_t j = 1; j <= S.NITFR; ++j) {
    if (T.IANFR(j) == 0) continue;
    const int idx = F.n++;
    F.item[idx] = j;
    const int32_t m = T.NCFR(j);
    if (S.model == Model::Nominal) {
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
    const int32_t last = (S.model == Model::Graded && m > 2) ? m - 1 : 1;
    for (int32_t h = 1; h <= last; ++h) F.b_star[idx][h - 1] = model::from_b(T.BFR(j, h), COEF);
  }
}

// A difference squared in extended precision before it is added.
inline ld square(ld x) { return x * x; }

// One step of a criterion total: (p - t)^2 in extended precision added to the total, stored.
inline float add_square(float total, float p, float t) { return float(square(ld(p) - ld(t)) + ld(total)); }

// ---- The graded category walk ----

// Which term a category of a graded item (categories scored 1 .. m) adds to the expected score.
enum class Category { First, Middle, Last };
template <Category c>
using CategoryTag = std::integral_constant<Category, c>;

// Calls f(tag) with the tag naming the term of category k of m: the first category, the last
// (m > 1), or one between; returns what f returns.
template <class F>
inline decltype(auto) with_category(int32_t k, int32_t m, F&& f) {
  if (k == 1) return f(CategoryTag<Category::First>{});
  if (k == m) return f(CategoryTag<Category::Last>{});
  return f(CategoryTag<Category::Middle>{});
}

// Calls step(k, tag) for the categories k = 1 .. m in order. The tag is a type, so a step's loop
// over points holds no test of the category.
template <class Step>
inline void graded_walk(int32_t m, Step&& step) {
  for (int32_t k = 1; k <= m; ++k) with_category(k, m, [&](auto category) { step(k, category); });
}

// The term of category k added to sum and stored, with p_prev = P*_(k-1) (not read for the
// first category) and p_k = P*_k (not read for the last):
//   first: 1 - P*_1;   last: m * P*_(m-1);   otherwise: k * (P*_(k-1) - P*_k).
// visit receives the same values for the derivatives of the term.
template <Category c, class Visit>
inline float graded_term(CategoryTag<c>, int32_t k, int32_t m, float p_prev, float p_k, float sum, Visit& visit) {
  if constexpr (c == Category::First) {
    const float term = float((1.0L - ld(p_k)) + ld(sum));
    visit.first(p_k);
    return term;
  } else if constexpr (c == Category::Last) {
    const float term = float(ld(m) * ld(p_prev) + ld(sum));
    visit.last(m, p_prev);
    return term;
  } else {
    const float term = float(ld(k) * (ld(p_prev) - ld(p_k)) + ld(sum));
    visit.middle(k, p_prev, p_k);
    return term;
  }
}

// graded_term for category k of m: lower() gives P*_(k-1) and own() P*_k, each called only
// where the category uses it, lower() first. The category's kind is settled here at run time,
// or given as the tag graded_walk hands out.
template <Category c, class Lower, class Own, class Visit>
inline float graded_term_at(CategoryTag<c> category, int32_t k, int32_t m, Lower&& lower, Own&& own, float sum,
                            Visit& visit) {
  if constexpr (c == Category::First) {
    return graded_term(category, k, m, 0.0f, own(), sum, visit);
  } else if constexpr (c == Category::Last) {
    return graded_term(category, k, m, lower(), 0.0f, sum, visit);
  } else {
    const float p_lower = lower();
    const float p_own = own();
    return graded_term(category, k, m, p_lower, p_own, sum, visit);
  }
}
template <class Lower, class Own, class Visit>
inline float graded_term_at(int32_t k, int32_t m, Lower&& lower, Own&& own, float sum, Visit& visit) {
  return with_category(k, m, [&](auto category) { return graded_term_at(category, k, m, lower, own, sum, visit); });
}

// The walk without derivatives (FUNC and the TO side).
struct NoDerivatives {
  void first(float) {}
  void last(int32_t, float) {}
  void middle(int32_t, float, float) {}
};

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

// The derivatives of a dichotomous FROM item's probability P at theta (mode D), added to DTCCA
// and DTCCK. P = c + (1 - c)/(1 + exp(a*(b* - theta))) with a* and b* as stored in TRA, TRB.
inline void add_dichotomous_derivatives(float p, float a_star, float b_star, float BFR, float AFR, float c_item,
                                        float theta, ld A, float& DTCCA, float& DTCCK) {
  const ld g = -(ld(AFR) / (A * A));  // d a* / dA
  const ld c = c_item;
  const ld P = p;
  // A lower asymptote of exactly 1 makes the curve the constant 1: both derivatives are 0, the
  // limit of the formulas as c approaches 1, where the formulas give 0/0 and the NaN would
  // spread through the whole minimization.
  const bool flat = c == 1.0L;
  const ld Pa = flat ? 0.0L : (ld(b_star) - ld(theta)) * (1.0L - P) * (c - P) / (1.0L - c);  // dP/da*
  const float Pb = flat ? 0.0f : float((1.0L - P) * ld(a_star) * (c - P) / (1.0L - c));      // dP/db* = dP/dK
  const ld PA = ld(Pb) * ld(BFR) + Pa * g;                                                    // dP/dA
  DTCCA = float(PA + ld(DTCCA));
  DTCCK = float(ld(DTCCK) + ld(Pb));
}

// ---- The sums over the points, and their scaling ----

// The criterion's sum and the gradient's two sums over the points, each stored as it grows.
struct GradientSums {
  float fval = 0.0f;
  float grad1 = 0.0f;  // dF/dA, before scaling
  float grad2 = 0.0f;  // dF/dK, before scaling

  // Modes D and G, one point: E = TCCFR - TCCTO (stored); E^2 to the criterion, -dTCC/dA * E and
  // -dTCC/dK * E to the gradient.
  void add_curve_point(float tccfr, float tccto, float dtcca, float dtcck) {
    const float E = float(ld(tccfr) - ld(tccto));
    fval = float(square(ld(E)) + ld(fval));
    grad1 = float(ld(grad1) - ld(dtcca) * ld(E));
    grad2 = float(ld(grad2) - ld(dtcck) * ld(E));
  }

  // Mode N, one category of one item at one point: p the FROM probability, t the paired TO
  // probability, a_star the category's transformed slope (stored), theta_from the point carried
  // back onto the FROM metric. D = t - p and W = D a* P(1 - P), each stored; W theta_from and W
  // to the gradient, D^2 to the criterion.
  void add_nominal_category(float p, float t, float a_star, float theta_from) {
    const float Q = float((1.0L - ld(p)) * ld(p));
    const float D = float(ld(t) - ld(p));
    const float W = float((ld(D) * ld(a_star)) * ld(Q));
    grad1 = float(ld(W) * ld(theta_from) + ld(grad1));
    grad2 = float(ld(W) + ld(grad2));
    fval = float(square(ld(D)) + ld(fval));
  }

  // FVAL = F / N and the gradient, -2/N (modes D, G) or 2/N (mode N) times its sums; the
  // one-parameter model keeps A fixed.
  void finish(bool nominal, int32_t NPARM, float RNPTS, float& FVAL, std::array<float, 2>& GRAD) const {
    const ld N = RNPTS;
    float g1, g2;
    if (nominal) {
      g1 = float(ld(grad1) * 2.0L / N);
      g2 = float(ld(grad2) * 2.0L / N);
    } else {
      g1 = float(ld(grad1) * -2.0L / N);
      if (NPARM == 1) g1 = 0.0f;
      g2 = float(ld(grad2) * -2.0L / N);
    }
    FVAL = float(ld(fval) / N);
    GRAD = {g1, g2};
  }
};

// The criterion from its total over the points: F = total / N.
inline float criterion_value(float total, float RNPTS) { return float(ld(total) / ld(RNPTS)); }

}  // namespace vordex::criterion
