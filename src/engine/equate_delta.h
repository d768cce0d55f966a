// The delta method's standard errors of true-score and observed-score equivalents, from both
// forms' item parameter covariances and the link's derivatives.
#pragma once

#include <span>
#include <vector>

#include "engine/cancel.h"
#include "engine/delta.h"
#include "engine/engine.h"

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
