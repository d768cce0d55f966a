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
