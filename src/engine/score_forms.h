// The two forms of an equating on the TO scale: each item's category probabilities and expected
// score through the model face, the score range and the lowest expected score of a form.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "engine/model.h"

namespace vordex::link {

// The theta at which a form's characteristic curve is taken at its limit below: every logistic
// term of the models is exactly 0 there in double.
inline constexpr double kFarBelow = -1e100;

// One form's scored items, every one on the TO scale.
struct ScoreForm {
  std::vector<Item> items;
  int offset = 0;     // the score of each item's lowest category: 0 (0 ... k-1) or 1 (1 ... k)
  double min = 0;     // the lowest score: items * offset
  double max = 0;     // the highest score: the sum of (categories - 1) plus min
  double lowest = 0;  // the lowest expected score: the characteristic curve's limit below (the
                      // lower asymptotes and the lowest category scores)
};

// The FROM form carried onto the TO scale by (A, K), and the TO form.
struct EquatingForms {
  ScoreForm from, to;
};

// Forms of fewer items than this between them are equated on one thread: starting threads costs
// more than they save (the textbook's 36-item forms took 1.6 ms of processor time on one thread
// and 4.2 ms on fifteen).
inline constexpr std::size_t kThreadedItems = 500;
// The threads an equating of the forms takes of the `threads` offered.
inline int equating_threads(const EquatingForms& f, int threads) {
  return f.from.items.size() + f.to.items.size() >= kThreadedItems ? threads : 1;
}

// The most items a form scores and the most score points it may have (its highest score less its
// lowest, plus 1): the observed-score distributions take items x points x grid points steps, about
// 6 s at both limits with 41 points; far beyond any test.
inline constexpr std::size_t kMostScoredItems = 10'000;
inline constexpr std::size_t kMostScorePoints = 20'001;

// Throws DataError when the items of a form (side: FROM or TO) are more than the limits allow, the
// limit in the message.
void check_form_size(std::span<const Item> items, const char* side);

// A form of the items with category scores starting at `offset`; throws DataError naming an item
// whose model has no category scores (nominal), or an empty form.
ScoreForm score_form(std::vector<Item> items, int offset, const char* side);
EquatingForms equating_forms(std::span<const Item> from, std::span<const Item> to, double A, double K, int offset);

// The item's category probabilities P_0 ... P_{k-1} at theta and their derivatives in theta (dp may
// be null); returns k. Taken from the model's Haebara curves: every category, or all but the lowest,
// which is then 1 minus their sum (a dichotomous or two-category item gives its upper curve alone).
std::size_t category_probabilities(const Item&, double theta, double* p, double* dp);

// The form's characteristic curve at theta (the sum of expected item scores with the form's
// category scores), and its derivative in theta.
double characteristic_curve(const ScoreForm&, double theta, double& derivative);
// The same at several thetas at once, each with the bits characteristic_curve gives it.
void characteristic_curves(const ScoreForm&, std::span<const double> thetas, double* values, double* derivatives);

}  // namespace vordex::link
