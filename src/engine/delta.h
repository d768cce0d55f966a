// Standard errors from the item parameters' sampling covariance by the delta method: the
// derivatives of a linking's A and K in its anchors' parameters, and their propagation.
#pragma once

#include <vector>

#include "engine/covariance.h"
#include "engine/engine.h"
#include "engine/uncertainty.h"

namespace vordex::link {

// The derivatives of A and K in one item's parameters (item_param_names order).
struct ParamGradient {
  std::vector<double> A, K;
};

// The derivatives of an item's moment values in its parameters (item_param_names order): each slope
// value's (a free slope, D a) and each location value's (b, thresholds, steps: b - d_v in the
// location form), as its model's slope_values and location_values list them; 1-3PL, graded, GPCM
// and PCM items.
struct ValueGradients {
  std::vector<std::vector<double>> slopes, locations;
};
ValueGradients value_gradients(const Item&);

// The derivatives of one result's A and K in every anchor's parameters, FROM and TO pair by pair:
// the moment methods' by differentiating their moments; Haebara's and Stocking-Lord's by the
// implicit function theorem on the criterion's gradient g(A, K; p) = 0,
// d(A, K)/dp = -H^-1 d g/dp with H the criterion's Hessian in (A, K). With every slope fixed A
// does not move and dK/dp = -(d g_K/dp) / H_KK. Throws DataError when H is singular.
struct LinkGradient {
  std::vector<ParamGradient> from, to;
};
LinkGradient link_gradient(const Problem&, const MethodResult&);

// Each parameter's row of a covariance (-1: not listed), item after item in item_param_names order.
std::vector<long> param_rows(std::span<const Item> items, const ParamCovariance&);
// A gradient over a form's anchors carried onto the rows of its covariance (parameters it does
// not list dropped); g' S h for two such gradients.
std::vector<double> on_rows(const std::vector<Item>& anchors, const std::vector<std::vector<double>>& per_anchor,
                            const ParamCovariance&);
double quadratic(const ParamCovariance&, const std::vector<double>& g, const std::vector<double>& h);

// The delta standard errors of each result (se_A, se_K, cov_AK): the FROM and TO calibrations
// independent, var = J_FROM S_FROM J_FROM' + J_TO S_TO J_TO'. A result that did not converge
// gets none. Needs a covariance for at least one form (UsageError).
std::vector<Spread> delta_spread(const Problem&, const std::vector<MethodResult>&);

}  // namespace vordex::link

namespace vordex::link {

struct TrueScoreRow;

// The delta standard errors of true-score equivalents (Ogasawara 2003): with theta_F the FROM
// theta of a row (TCC_F(theta_F) = x), theta_T = A theta_F + K and e = TCC_T(theta_T),
// de = dTCC_T/dp_T + TCC_T'(theta_T) (theta_F dA + dK - A dTCC_F/dp_F / TCC_F'(theta_F)),
// A and K moving with the anchors' parameters by link_gradient (not at all when the link is given;
// `inverted`: the link was estimated TO onto FROM, `link` that estimate, and its inverse used).
// from_items and to_items are the forms' items as read (slopes times D, FROM on its own scale);
// rows interpolated, at the maximum or without a root get NaN. Models with a score only
// (DataError otherwise).
std::vector<double> true_score_delta_se(const Problem&, const MethodResult* link, bool inverted,
                                        std::span<const Item> from_items, std::span<const Item> to_items,
                                        std::span<const TrueScoreRow> rows, double A, double K);

struct EquatingForms;
struct Population;

// The observed-score equating a delta SE differentiates: the forms as equated (FROM carried onto
// the TO scale), the populations as used (on the TO scale), whether population 1's points were
// carried there from the FROM scale by (A, K) (they then move with the link), the synthetic weights,
// and whether the lowest score's equivalent was set to the lowest TO score.
struct ObservedScoreEquating {
  const EquatingForms& forms;
  const Population& pop1;
  bool pop1_carried = false;
  const Population& pop2;
  double w1 = 0.5, w2 = 0.5;
  bool lowest_set = false;
};

// The delta standard errors of observed-score equivalents, one per FROM score: the chain rule
// through each form's Lord-Wingersky distribution at every population point (the FROM items at
// theta_F = (theta - K) / A, or at the carried points' own FROM theta, where the TO items are at
// A theta_F + K instead), the synthetic marginals, and the equipercentile step
// e = (Q_U + Q_L) / 2 with each inverse Q = (p - G_lo) / (G_hi - G_lo) + y:
// dQ = (dp - (1 - r) dG_lo - r dG_hi) / (G_hi - G_lo), r = (p - G_lo) / (G_hi - G_lo),
// p = (F(x - 1) + F(x)) / 2, the cumulatives' last values fixed at 1. A, K, `link` and `inverted`
// as for true_score_delta_se. Rows whose inverse is cut off at an end of the TO scale or crosses a
// TO frequency below 1e-9 of its cumulative (rounding, near the top), and the lowest score's when
// it was set, get NaN. The points are shared among up to `threads` threads on large forms; the
// figures do not depend on their number. The cost grows as the listed items times the squared
// score points: a stop asked through `cancel` ends it within one listed item (Cancelled).
std::vector<double> observed_score_delta_se(const Problem&, const MethodResult* link, bool inverted,
                                            std::span<const Item> from_items, std::span<const Item> to_items,
                                            const ObservedScoreEquating&, double A, double K, int threads = 1,
                                            const Cancel* cancel = nullptr);

}  // namespace vordex::link
