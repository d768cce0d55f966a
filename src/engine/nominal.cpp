// The nominal response model: its category curves, its transformation, its columns.
#include "engine/nominal.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>

namespace vordex::link {

namespace {

std::vector<double> centred(const std::vector<double>& v) {
  // The mean is a quiet NaN for an empty vector, which avoids 0/0 and is never used because the
  // loop then has nothing to subtract from. {1, 2, 6} has mean 3 and gives {-2, -1, 3}.
  double m = v.empty() ? std::numeric_limits<double>::quiet_NaN()
                       : std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
  std::vector<double> c(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) c[i] = v[i] - m;
  return c;
}

// Holds no fields of its own: each method works from the Item passed in, so one instance can serve
// every item.
class Nominal final : public ItemModel {
 public:
  Model model() const override { return Model::Nominal; }
  std::string_view name() const override { return "nominal"; }

  std::size_t categories(const Item& it) const override { return it.slopes.size(); }

  // Every category.
  std::size_t curves(const Item& it, double x, double* p, double* dp) const override {
    std::size_t n = it.slopes.size();
    // The exponents once; the largest one's exponential is e^0 = 1 exactly, one call fewer.
    const double* a = it.slopes.data();
    const double* c = it.intercepts.data();
    double zmax = -std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < n; ++k) {
      p[k] = a[k] * x + c[k];
      zmax = std::max(zmax, p[k]);
    }
    double sum = 0, mean_slope = 0;
    for (std::size_t k = 0; k < n; ++k) {
      // With finite exponents t is at most 0, so no exponential overflows and sum is at least 1.
      // Exponents 800 and 799 become 0 and -1, giving about 0.731 and 0.269.
      const double t = p[k] - zmax;
      p[k] = t == 0 ? 1.0 : exponential(t);
      sum += p[k];
    }
    for (std::size_t k = 0; k < n; ++k) {
      p[k] /= sum;
      mean_slope += p[k] * a[k];
    }
    // Needs the finished mean_slope, hence a separate pass. Slopes 0 and 1 with equal
    // probabilities have mean 0.5 and derivatives -0.25 and 0.25; the derivatives sum to 0 up to
    // rounding.
    for (std::size_t k = 0; k < n; ++k) dp[k] = p[k] * (a[k] - mean_slope);
    return n;
  }

  bool scored() const override { return false; }
  // Callers must check scored() first, since this throws for every item.
  double score(const Item&, double, double&) const override {
    throw std::invalid_argument("nominal items have no item score");
  }

  // Slopes a_k/A, intercepts c_k - K a_k/A.
  Item transform(const Item& it, double A, double K) const override {
    Item t = it;
    for (std::size_t k = 0; k < t.slopes.size(); ++k) {
      // Keeps each exponent unchanged at the carried point A x + K. With A = 2, K = 1, a slope of
      // 1 and an intercept of 0.5 become 0.5 and 0; x = 1 moves to 3 and the exponent stays 1.5. A
      // must not be 0.
      t.slopes[k] = it.slopes[k] / A;
      t.intercepts[k] = it.intercepts[k] - K * it.slopes[k] / A;
    }
    return t;
  }
  void scale(Item&, double) const override {}
  void unscale(Item&) const override {}

  MomentRole moment_role() const override { return MomentRole::CategoryCentred; }
  bool free_slopes() const override { return true; }
  void slope_values(const Item& it, std::vector<double>& out) const override {
    // Appends to out, so values already gathered from other items stay in place.
    std::vector<double> c = centred(it.slopes);
    out.insert(out.end(), c.begin(), c.end());
  }
  void location_values(const Item& it, std::vector<double>& out) const override {
    std::vector<double> c = centred(it.intercepts);
    out.insert(out.end(), c.begin(), c.end());
  }

  // The nominal definition takes each item's centred values itself.
  void add_moments(std::span<const Item>, MomentValues&) const override {}

  std::optional<std::pair<Param, int>> column(const std::string& name) const override {
    if (auto k = numbered(name, 'a')) return std::pair{Param::CategorySlope, *k};
    if (auto k = numbered(name, 'c')) return std::pair{Param::CategoryIntercept, *k};
    return std::nullopt;
  }
  std::string_view header_hint() const override { return "item,a1,...,ak,c1,...,ck"; }
  std::vector<std::string> required_columns(const int (&most)[kParamKinds]) const override {
    std::vector<std::string> need = {"a1", "a2"};
    // The larger count governs both kinds: four slopes and three intercepts still require c4.
    int n = std::max(most[std::size_t(Param::CategorySlope)], most[std::size_t(Param::CategoryIntercept)]);
    for (int k = 1; k <= n; ++k) {
      need.push_back("a" + std::to_string(k));
      need.push_back("c" + std::to_string(k));
    }
    return need;
  }
  void assemble(Item& it, const ParamCells& cells, const CellFault& fault) const override {
    auto empty = [&](const ParamCell& c) { fault(c.index, "the cell is empty"); };
    auto sl = [&](std::size_t k) -> const ParamCell& { return cells.at(Param::CategorySlope, k); };
    auto ic = [&](std::size_t k) -> const ParamCell& { return cells.at(Param::CategoryIntercept, k); };
    std::size_t n = 0;
    while (n < kMaxCategories && (sl(n).value || ic(n).value)) {
      // The dereferences below rely on fault not returning when a cell is empty.
      if (!sl(n).value) empty(sl(n));
      if (!ic(n).value) empty(ic(n));
      it.slopes.push_back(*sl(n).value);
      it.intercepts.push_back(*ic(n).value);
      ++n;
    }
    // Catches gaps: with categories 1, 2 and 4 filled, n stops at 2 and category 4 is reported as
    // following empty category 3.
    for (std::size_t k = n; k < kMaxCategories; ++k)
      if (sl(k).value || ic(k).value)
        fault(sl(k).value ? sl(k).index : ic(k).index,
              "category " + std::to_string(k + 1) + " follows an empty category " + std::to_string(n + 1));
    // At least two categories are needed; the fault points at the first missing slope cell.
    if (n < 2) empty(n == 0 ? sl(0) : sl(1));
  }
};

}  // namespace

const ItemModel& nominal_model() {
  static const Nominal m;
  return m;
}

}  // namespace vordex::link
