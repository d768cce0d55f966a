// The forms of an equating: category probabilities and expected scores of any scored model.
#include "engine/score_forms.h"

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
  // lowest category, which the curves may leave out, never enters. The sums are those of
  // category_probabilities' P_j, term by term in the same order.
  std::array<double, kMaxCategories> c, dc;  // filled by curves
  double e = 0, d = 0;
  for (const Item& it : f.items) {
    const ItemModel& m = face(it);
    const std::size_t k = m.categories(it);
    const std::size_t n = m.curves(it, theta, c.data(), dc.data());
    const std::size_t shift = n == k ? 0 : 1;  // curve j - shift is category j
    double ei = 0, di = 0;
    for (std::size_t j = 1; j < k; ++j) {
      ei += double(j) * c[j - shift];
      di += double(j) * dc[j - shift];
    }
    e += ei + f.offset;
    d += di;
  }
  derivative = d;
  return e;
}

ScoreForm score_form(std::vector<Item> items, int offset, const char* side) {
  if (items.empty()) throw DataError(std::string("the ") + side + " form has no items to score");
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
