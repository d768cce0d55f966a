// The registry of item models, and what every model shares: scaling, expected scores, thresholds.
#include "engine/model.h"

#include <algorithm>
#include <array>
#include <string>

#include "engine/gpcm.h"
#include "engine/graded.h"
#include "engine/logistic.h"
#include "engine/mcm.h"
#include "engine/nominal.h"
#include "engine/pcm.h"

namespace vordex::link {

namespace {

// One row per model, in the order of Model.
const ItemModel* const kModels[] = {
    &one_pl_model(),
    &two_pl_model(),
    &three_pl_model(),
    &graded_model(),
    &nominal_model(),
    &gpcm_model(),
    &pcm_model(),
    &mcm_model(),
};

}  // namespace

// Indexed by the enum's value, so a new model must take the same place in Model and in kModels:
// Mcm is 7 and has the eighth row.
const ItemModel& model_face(Model m) { return *kModels[std::size_t(m)]; }

std::span<const ItemModel* const> item_models() { return kModels; }

std::optional<Model> model_named(std::string_view name) {
  for (const ItemModel* m : kModels)
    if (m->name() == name) return m->model();
  return std::nullopt;
}

std::string_view model_name(Model m) { return model_face(m).name(); }

std::string model_names_listed() {
  std::string s;
  const std::size_t n = std::size(kModels);
  for (std::size_t i = 0; i < n; ++i)
    s += (i == 0 ? "" : i + 1 == n ? " or " : ", ") + std::string(kModels[i]->name());
  return s;
}

// Turns values grouped by point into rows by curve: with n = 3, curve 1 at point 2 lands in p[5].
// p and dp need room for n values per curve.
std::size_t ItemModel::curves_at(const Item& it, const double* x, std::size_t n, double* p, double* dp) const {
  std::array<double, kMaxCategories> c{}, dc{};
  std::size_t count = 0;
  for (std::size_t i = 0; i < n; ++i) {
    count = curves(it, x[i], c.data(), dc.data());
    for (std::size_t k = 0; k < count; ++k) {
      p[k * n + i] = c[k];
      dp[k * n + i] = dc[k];
    }
  }
  return count;
}

void ItemModel::score_at(const Item& it, const double* x, std::size_t n, double* s, double* ds) const {
  for (std::size_t i = 0; i < n; ++i) s[i] = score(it, x[i], ds[i]);
}

void ItemModel::curves_of(std::span<const Item> items, double x, double* p, double* dp, std::size_t* count,
                          std::size_t* categories) const {
  // Each item takes kMaxCategories slots whatever its number of curves, so p and dp need that many
  // per item.
  for (std::size_t j = 0; j < items.size(); ++j) {
    count[j] = curves(items[j], x, p + j * kMaxCategories, dp + j * kMaxCategories);
    categories[j] = this->categories(items[j]);
  }
}

void ItemModel::add_expected_scores(std::span<const Item> items, double x, double offset, double& e, double& d) const {
  // The sums of category_probabilities' P_j, term by term in the same order, a chunk of items at
  // a time.
  constexpr std::size_t kChunk = 64;
  std::array<double, kChunk * kMaxCategories> c, dc;  // filled by curves_of
  std::array<std::size_t, kChunk> n, cats;
  // The sums start from the caller's e and d, since adding a separate subtotal at the end could
  // round differently.
  double sum = e, slope = d;  // in registers: e and d might be any double the items hold
  for (std::size_t at = 0; at < items.size(); at += kChunk) {
    const std::size_t run = std::min(kChunk, items.size() - at);
    curves_of(items.subspan(at, run), x, c.data(), dc.data(), n.data(), cats.data());
    for (std::size_t r = 0; r < run; ++r) {
      const std::size_t k = cats[r];
      // Equal numbers mean that curve 0 is category 0; otherwise the lowest category has no curve
      // and curve 0 is category 1. The loop starts at j = 1, so j - shift cannot go below 0. Three
      // curves at 0.2, 0.5 and 0.3 with k = 3 give 0.5 + 0.6 = 1.1.
      const std::size_t shift = n[r] == k ? 0 : 1;  // curve j - shift is category j
      const double* ci = c.data() + r * kMaxCategories;
      const double* dci = dc.data() + r * kMaxCategories;
      double ei = 0, di = 0;
      for (std::size_t j = 1; j < k; ++j) {
        ei += double(j) * ci[j - shift];
        di += double(j) * dci[j - shift];
      }
      sum += ei + offset;
      slope += di;
    }
  }
  e = sum;
  d = slope;
}

void ItemModel::add_expected_scores_at(std::span<const Item> items, const double* x, std::size_t n, double offset,
                                       double* e, double* d) const {
  // e[i] and d[i] are added to, not overwritten, so the caller must set them beforehand.
  for (std::size_t i = 0; i < n; ++i) add_expected_scores(items, x[i], offset, e[i], d[i]);
}

double ItemModel::expected_score(const Item& it, double x) const {
  double d = 0;
  if (scored()) return score(it, x, d);
  // Categories scored 1 ... m in their order.
  std::array<double, kMaxCategories> p{}, dp{};
  std::size_t n = curves(it, x, p.data(), dp.data());
  double e = 0;
  // Curves at 0.2, 0.5 and 0.3 give 0.2 + 1.0 + 0.9 = 2.1. The weights start at 1 here, whereas
  // add_expected_scores scores the lowest category 0.
  for (std::size_t k = 0; k < n; ++k) e += double(k + 1) * p[k];
  return e;
}

Item with_scaling(Item it, double D) {
  face(it).scale(it, D);
  return it;
}

Item without_scaling(Item it) {
  face(it).unscale(it);
  return it;
}

Item carried_slope_and_locations(const Item& it, double A, double K) {
  // Keeps a (x - b) unchanged: a = 1.2, b = 0.5 with A = 2, K = 1 become 0.6 and 2, and theta 1,
  // carried to 3, gives 0.6 both ways. location and d are copied as they are.
  Item t = it;
  t.a = it.a / A;
  for (double& b : t.b) b = A * b + K;
  return t;
}

void scale_slope(Item& it, double D) {
  it.a *= D;
  // Only one D is recorded: a second call would multiply the slope again, while unscale_slope
  // would divide out just the last D.
  it.scaling = D;
}

void unscale_slope(Item& it) { it.a /= it.scaling; }

std::optional<int> numbered(const std::string& name, char letter) {
  // Counts from 1, unlike the multiple-choice a and c columns: b1 gives 0, b10 gives 9 and b0 is
  // refused.
  if (name.size() < 2 || name.size() > 4 || name[0] != letter || name[1] == '0') return std::nullopt;
  for (std::size_t i = 1; i < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return std::nullopt;
  return std::stoi(name.substr(1)) - 1;
}

void assemble_thresholds(Item& it, const ParamCells& cells, const CellFault& fault, bool needs_slope,
                         bool needs_asymptote, bool asymptote_allowed) {
  // The code below relies on fault not returning, and thresholds are appended, so it.b must arrive
  // empty.
  auto empty = [&](const ParamCell& c) { fault(c.index, "the cell is empty"); };
  const ParamCell& a = cells.at(Param::Slope);
  const ParamCell& c = cells.at(Param::Asymptote);
  // An empty slope that is not needed leaves it.a as it came, 1 in a fresh Item.
  if (needs_slope && !a.value) empty(a);
  if (a.value) {
    if (!(*a.value > 0)) fault(a.index, a.shown + ": a slope must be positive");
    it.a = *a.value;
  }
  if (needs_asymptote && !c.value) empty(c);
  if (c.value) {
    if (!(*c.value >= 0 && *c.value < 1)) fault(c.index, c.shown + ": a lower asymptote lies in [0, 1)");
    if (!asymptote_allowed && *c.value != 0) fault(c.index, "a lower asymptote other than 0 needs --model 3pl");
    it.c = *c.value;
  }
  std::size_t n = 0;
  const std::size_t filled = std::min(cells.filled(Param::Difficulty), kMaxCategories);
  while (n < filled && cells.at(Param::Difficulty, n).value) it.b.push_back(*cells.at(Param::Difficulty, n++).value);
  if (n == 0) empty(cells.at(Param::Difficulty, 0));
  // With b1 and b3 filled and b2 empty, n stops at 1 and b3 is reported as threshold 3, so a gap
  // is never closed up silently.
  for (std::size_t k = n; k < filled; ++k)
    if (cells.at(Param::Difficulty, k).value)
      fault(cells.at(Param::Difficulty, k).index,
            "threshold " + std::to_string(k + 1) + " follows an empty threshold");
  // Equal neighbours pass; only a drop is a fault.
  for (std::size_t k = 1; k < n; ++k)
    if (it.b[k] < it.b[k - 1])
      fault(cells.at(Param::Difficulty, k).index, "thresholds must be in ascending order (" +
                                                      cells.at(Param::Difficulty, k - 1).text + " before " +
                                                      cells.at(Param::Difficulty, k).text + ")");
}

}  // namespace vordex::link
