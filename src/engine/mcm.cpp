// The multiple-choice model: its response category curves, its transformation, its columns.
#include "engine/mcm.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace vordex::link {

namespace {

// The 0-based index k of a column named letter+k, k from 0 (no leading zero, at most three digits).
std::optional<int> numbered_from_zero(const std::string& name, char letter) {
  // A lone 0 is allowed, so a0 gives 0 and a10 gives 10, while a01 is refused. With the length and
  // digits checked first, stoi can neither throw nor overflow.
  if (name.size() < 2 || name.size() > 4 || name[0] != letter || (name[1] == '0' && name.size() > 2))
    return std::nullopt;
  for (std::size_t i = 1; i < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return std::nullopt;
  return std::stoi(name.substr(1));
}

// Index 0 of slopes and intercepts is the latent category, so both hold m + 1 values, while d
// holds m and d[k - 1] belongs to response category k. The methods take m from d.size(), so the
// three vectors must keep these lengths.
class MultipleChoice final : public ItemModel {
 public:
  Model model() const override { return Model::Mcm; }
  std::string_view name() const override { return "mcm"; }

  std::size_t categories(const Item& it) const override { return it.d.size(); }

  // The response categories 1 ... m (the latent category is never observed).
  std::size_t curves(const Item& it, double x, double* p, double* dp) const override {
    std::size_t m = it.d.size();
    // Subtracting the largest exponent brings the largest term to exp(0) = 1, so a large x cannot
    // overflow and sum cannot reach 0. The shift cancels in the ratios.
    double zmax = -std::numeric_limits<double>::infinity();
    for (std::size_t h = 0; h <= m; ++h) zmax = std::max(zmax, it.slopes[h] * x + it.intercepts[h]);
    double e[kMaxCategories + 1];
    double sum = 0, slope_sum = 0;  // sum of e_h, sum of a_h e_h
    for (std::size_t h = 0; h <= m; ++h) {
      e[h] = exponential(it.slopes[h] * x + it.intercepts[h] - zmax);
      sum += e[h];
      slope_sum += it.slopes[h] * e[h];
    }
    // The quotient rule: each term's derivative is its slope times itself, and the growth of sum
    // takes this weighted mean slope times p off each curve.
    const double mean_slope = slope_sum / sum;
    for (std::size_t k = 1; k <= m; ++k) {
      double d = it.d[k - 1];
      // With m = 2, all three terms at 1 and d = 0.5 each, both curves are (1 + 0.5) / 3 = 0.5.
      // The curves add to 1 at every x only if the shares do.
      p[k - 1] = (e[k] + d * e[0]) / sum;
      dp[k - 1] = (it.slopes[k] * e[k] + d * it.slopes[0] * e[0]) / sum - p[k - 1] * mean_slope;
    }
    return m;
  }

  bool scored() const override { return false; }
  double score(const Item&, double, double&) const override {
    throw std::invalid_argument("multiple-choice items have no item score");
  }

  // The latent category 0: exp(a_0 x + c_0) / sum_h exp(a_h x + c_h).
  std::size_t latent_curves(const Item& it, double x, double* p, double* dp) const override {
    const std::size_t m = it.d.size();
    double zmax = -std::numeric_limits<double>::infinity();
    for (std::size_t h = 0; h <= m; ++h) zmax = std::max(zmax, it.slopes[h] * x + it.intercepts[h]);
    double sum = 0, slope_sum = 0, e0 = 0;
    for (std::size_t h = 0; h <= m; ++h) {
      const double e = std::exp(it.slopes[h] * x + it.intercepts[h] - zmax);
      if (h == 0) e0 = e;
      sum += e;
      slope_sum += it.slopes[h] * e;
    }
    p[0] = e0 / sum;
    dp[0] = it.slopes[0] * p[0] - p[0] * slope_sum / sum;
    return 1;
  }

  // Slopes a_h/A, intercepts c_h - K a_h/A, the latent shares unchanged.
  Item transform(const Item& it, double A, double K) const override {
    Item t = it;
    // Putting (x - K) / A for the old theta gives these values: a = 1.2, c = 0.5 with A = 2, K = 1
    // become slope 0.6 and intercept -0.1. The intercept needs the old slope, so it reads the
    // slope from it and not from t. A must not be 0.
    for (std::size_t h = 0; h < t.slopes.size(); ++h) {
      t.slopes[h] = it.slopes[h] / A;
      t.intercepts[h] = it.intercepts[h] - K * it.slopes[h] / A;
    }
    return t;
  }
  void scale(Item&, double) const override {}
  void unscale(Item&) const override {}

  MomentRole moment_role() const override { return MomentRole::None; }
  bool free_slopes() const override { return true; }
  void slope_values(const Item&, std::vector<double>&) const override {}
  void location_values(const Item&, std::vector<double>&) const override {}
  void add_moments(std::span<const Item>, MomentValues&) const override {}

  std::optional<std::pair<Param, int>> column(const std::string& name) const override {
    if (auto k = numbered_from_zero(name, 'a')) return std::pair{Param::CategorySlope, *k};
    if (auto k = numbered_from_zero(name, 'c')) return std::pair{Param::CategoryIntercept, *k};
    if (auto k = numbered(name, 'd')) return std::pair{Param::Deviation, *k};
    return std::nullopt;
  }
  std::string_view header_hint() const override { return "item,a0,...,am,c0,...,cm,d1,...,dm"; }
  std::vector<std::string> required_columns(const int (&most)[kParamKinds]) const override {
    std::vector<std::string> need = {"a0", "a1", "a2", "c0", "c1", "c2", "d1", "d2"};
    // The counts of a and c include category 0, hence the - 1: columns a0 ... a3 alone give m = 3
    // and so ask for c3 and d3 as well.
    int m = std::max({most[std::size_t(Param::CategorySlope)] - 1, most[std::size_t(Param::CategoryIntercept)] - 1,
                      most[std::size_t(Param::Deviation)]});
    for (int k = 1; k <= m; ++k) {
      need.push_back("a" + std::to_string(k));
      need.push_back("c" + std::to_string(k));
      need.push_back("d" + std::to_string(k));
    }
    return need;
  }
  // a0 ... a31 and c0 ... c31: 31 response categories.
  int most_columns(Param p) const override {
    return p == Param::Deviation ? int(kMaxCategories) - 1 : int(kMaxCategories);
  }
  void assemble(Item& it, const ParamCells& cells, const CellFault& fault) const override {
    // The dereferences below rely on fault not returning. Values are appended, so the item's
    // vectors must arrive empty.
    auto empty = [&](const ParamCell& c) { fault(c.index, "the cell is empty"); };
    auto sl = [&](std::size_t h) -> const ParamCell& { return cells.at(Param::CategorySlope, h); };
    auto ic = [&](std::size_t h) -> const ParamCell& { return cells.at(Param::CategoryIntercept, h); };
    auto dv = [&](std::size_t k) -> const ParamCell& { return cells.at(Param::Deviation, k); };
    // Category h is filled when any of its cells is (d_h for h >= 1).
    auto filled = [&](std::size_t h) {
      // One cell is enough, so a half-filled category is reported at its empty cell and not taken
      // for the end of the list.
      return sl(h).value || ic(h).value || (h >= 1 && h <= kMaxCategories && dv(h - 1).value);
    };
    std::size_t n = 0;  // categories 0 ... n-1 filled
    while (n < kMaxCategories && filled(n)) {
      if (!sl(n).value) empty(sl(n));
      if (!ic(n).value) empty(ic(n));
      if (n >= 1 && !dv(n - 1).value) empty(dv(n - 1));
      it.slopes.push_back(*sl(n).value);
      it.intercepts.push_back(*ic(n).value);
      if (n >= 1) {
        double d = *dv(n - 1).value;
        // Written as a negation so that NaN is refused too.
        if (!(d >= 0 && d <= 1)) fault(dv(n - 1).index, dv(n - 1).shown + ": a latent share d lies in [0, 1]");
        it.d.push_back(d);
      }
      ++n;
    }
    // Categories 0 to 2 filled, 3 empty and 4 filled leave n = 3, and category 4 is reported at
    // its first filled cell.
    for (std::size_t h = n; h < kMaxCategories; ++h)
      if (filled(h)) {
        const ParamCell& c = sl(h).value ? sl(h) : ic(h).value ? ic(h) : dv(h - 1);
        fault(c.index, "category " + std::to_string(h) + " follows an empty category " + std::to_string(n));
      }
    // n counts the latent category, so below 3 there are fewer than two response categories. Past
    // this line n - 2 indexes the last share.
    if (n < 3) empty(n == 0 ? sl(0) : n == 1 ? sl(1) : sl(2));
    double sum = 0;
    for (double d : it.d) sum += d;
    // Shares of 0.33, 0.33 and 0.33 sum to 0.99 and pass, stored as read; 0.5 and 0.4 sum to 0.9
    // and are refused.
    if (!(std::fabs(sum - 1) <= kShareSumTolerance))
      fault(dv(n - 2).index, "the latent shares d1 ... d" + std::to_string(n - 1) + " sum to " +
                                 std::to_string(sum) + ", not 1");
  }
};

}  // namespace

double share_deviation(const Item& it) {
  if (it.model != Model::Mcm) return 0;
  double sum = 0;
  for (double d : it.d) sum += d;
  return std::fabs(sum - 1);
}

void normalise_shares(Item& it) {
  double sum = 0;
  for (double d : it.d) sum += d;
  for (double& d : it.d) d /= sum;
}

const ItemModel& mcm_model() {
  // Built on the first call, so the table in model.cpp can take its address during static
  // initialisation, whatever the order of the source files.
  static const MultipleChoice m;
  return m;
}

}  // namespace vordex::link
