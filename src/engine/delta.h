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

// The derivatives of one result's A and K in every anchor's parameters, FROM and TO pair by pair:
// the moment methods' by differentiating their moments; Haebara's and Stocking-Lord's by the
// implicit function theorem on the criterion's gradient g(A, K; p) = 0,
// d(A, K)/dp = -H^-1 d g/dp with H the criterion's Hessian in (A, K). With every slope fixed A
// does not move and dK/dp = -(d g_K/dp) / H_KK. Throws DataError when H is singular.
struct LinkGradient {
  std::vector<ParamGradient> from, to;
};
LinkGradient link_gradient(const Problem&, const MethodResult&);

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

}  // namespace vordex::link
