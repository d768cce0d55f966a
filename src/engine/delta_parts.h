// The pieces the delta method's link and equating derivatives share (engine use only): an item's
// curves with their derivatives at a point, a link's derivatives on the covariance rows, and the
// checks every delta computation makes first.
#pragma once

#include <span>
#include <vector>

#include "engine/covariance.h"
#include "engine/delta.h"
#include "engine/delta_sums.h"
#include "engine/engine.h"

namespace vordex::link {

// An item's curves (or its score, one curve) at one point: value, derivatives in the point and the
// parameters (direction 0 the point, i + 1 parameter i), and the second derivatives in the point
// and each direction.
struct CurveJets {
  std::size_t count = 0, n = 0;
  std::vector<double> v, d, h;  // v[k]; d[k n + i], h[k n + i]
  double dx(std::size_t k) const { return d[k * n]; }
  double dxx(std::size_t k) const { return h[k * n]; }
  double dp(std::size_t k, std::size_t i) const { return d[k * n + i + 1]; }
  double dxp(std::size_t k, std::size_t i) const { return h[k * n + i + 1]; }
};

// The 1-3PL curve (its one curve is also its score) in closed form at x, from its logistic part s.
void logistic_jets(const Item&, double x, double s, CurveJets&);
// Any model's curves (or its score when `score`) at x by forward derivatives; values are the
// item's parameter values (item_param_values).
void item_jets(const Item&, const std::vector<double>& values, double x, bool score, CurveJets&);

// The gradient of one result over a form's covariance rows, and its A and K parts.
struct RowGradients {
  std::vector<double> A, K;
};

RowGradients rows_of(const std::vector<Item>& items, const std::vector<ParamGradient>& g, const ParamCovariance& cov);

// UsageError without a covariance for either form.
void need_covariance(const Problem&);
// DataError naming the first item without an expected score.
void need_scores(std::span<const Item> from_items, std::span<const Item> to_items);

// The link's derivatives on each form's covariance rows: zero for a given link (null); `inverted`:
// `link` was estimated TO onto FROM and its inverse is used.
struct LinkRows {
  RowGradients from, to;
};

LinkRows link_rows(const Problem&, const MethodResult* link, bool inverted);

}  // namespace vordex::link
