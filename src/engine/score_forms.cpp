// The forms of an equating: category probabilities and expected scores of any scored model.
#include "engine/score_forms.h"

#include <algorithm>
#include <array>
#include <string>

#include "engine/errors.h"

namespace vordex::link {

std::size_t category_probabilities(const Item& it, double theta, double* p, double* dp) {
  const ItemModel& m = face(it);
  const std::size_t k = m.categories(it);
  std::array<double, kMaxCategories> c, dc;  // filled by curves, n entries
  const std::size_t n = m.curves(it, theta, c.data(), dc.data());
  if (n == k) {
    for (std::size_t j = 0; j < k; ++j) {
      p[j] = c[j];
      if (dp) dp[j] = dc[j];
    }
    return k;
  }
  // The curves leave the lowest category out: it takes what the others leave.
  double rest = 1, drest = 0;
  for (std::size_t j = 0; j < n; ++j) {
    p[j + 1] = c[j];
    if (dp) dp[j + 1] = dc[j];
    rest -= c[j];
    drest -= dc[j];
  }
  p[0] = rest;
  if (dp) dp[0] = drest;
  return n + 1;
}

double characteristic_curve(const ScoreForm& f, double theta, double& derivative) {
  // Straight from the model's curves: the expected item score sums j * P_j for j >= 1, so the
  // lowest category, which the curves may leave out, never enters. Each run of items of one model
  // is evaluated at once; the sums still take the items in their order.
  double e = 0, d = 0;
  const std::span<const Item> items(f.items);
  for (std::size_t at = 0; at < items.size();) {
    const ItemModel& m = face(items[at]);
    std::size_t run = 1;
    while (at + run < items.size() && items[at + run].model == items[at].model) ++run;
    m.add_expected_scores(items.subspan(at, run), theta, f.offset, e, d);
    at += run;
  }
  derivative = d;
  return e;
}

void characteristic_curves(const ScoreForm& f, std::span<const double> thetas, double* values, double* derivatives) {
  std::fill(values, values + thetas.size(), 0.0);
  std::fill(derivatives, derivatives + thetas.size(), 0.0);
  const std::span<const Item> items(f.items);
  for (std::size_t at = 0; at < items.size();) {
    const ItemModel& m = face(items[at]);
    std::size_t run = 1;
    while (at + run < items.size() && items[at + run].model == items[at].model) ++run;
    m.add_expected_scores_at(items.subspan(at, run), thetas.data(), thetas.size(), f.offset, values, derivatives);
    at += run;
  }
}

void check_form_size(std::span<const Item> items, const char* side) {
  if (items.size() > kMostScoredItems)
    throw DataError(std::string("the ") + side + " form scores " + std::to_string(items.size()) +
                    " items; an equating scores at most " + std::to_string(kMostScoredItems) + " items per form");
  std::size_t points = 1;
  for (const Item& it : items)
    if (face(it).scored()) points += face(it).categories(it) - 1;
  if (points > kMostScorePoints)
    throw DataError(std::string("the ") + side + " form has " + std::to_string(points) +
                    " score points; an equating takes at most " + std::to_string(kMostScorePoints) + " per form");
}

ScoreForm score_form(std::vector<Item> items, int offset, const char* side) {
  if (items.empty()) throw DataError(std::string("the ") + side + " form has no items to score");
  check_form_size(items, side);
  ScoreForm f;
  f.offset = offset;
  f.min = double(items.size()) * offset;
  double top = 0;
  for (const Item& it : items) {
    if (!face(it).scored())
      throw DataError(std::string(side) + " item " + it.id + ": a " + std::string(face(it).name()) +
                      " item has no category scores to equate");
    top += double(face(it).categories(it) - 1);
  }
  f.max = f.min + top;
  f.items = std::move(items);
  double d = 0;
  f.lowest = characteristic_curve(f, kFarBelow, d);
  return f;
}

EquatingForms equating_forms(std::span<const Item> from, std::span<const Item> to, double A, double K, int offset) {
  std::vector<Item> carried;
  carried.reserve(from.size());
  for (const Item& it : from) carried.push_back(transform_item(it, A, K));
  return {score_form(std::move(carried), offset, "FROM"), score_form(std::vector<Item>(to.begin(), to.end()), offset, "TO")};
}

}  // namespace vordex::link
