// The graded response model: category curves from the boundary curves, its score, its columns.
#include "engine/graded.h"

#include <algorithm>
#include <array>

namespace vordex::link {

namespace {

// Works from the m boundary curves of an item, logistic in a (x - b_k). curves turns them into
// category probabilities by differencing neighbours, while score adds them up directly, so both
// rest on the same logistic values and agree. The class holds no data: graded_model hands out one
// shared constant object, and the item is passed in on every call. Reading, rescaling and moving
// items go through helpers shared with other models.
class Graded final : public ItemModel {
 public:
  Model model() const override { return Model::Graded; }
  std::string_view name() const override { return "graded"; }

  std::size_t categories(const Item& it) const override { return it.b.size() + 1; }

  // Every category; a two-category item only its upper one.
  std::size_t curves(const Item& it, double x, double* p, double* dp) const override {
    std::size_t t = it.b.size();
    // Room for one boundary curve per threshold; most_columns keeps the thresholds one below
    // kMaxCategories.
    std::array<double, kMaxCategories> ps{}, dps{};
    for (std::size_t k = 0; k < t; ++k) {
      ps[k] = logistic(it.a * (x - it.b[k]));
      dps[k] = it.a * ps[k] * (1 - ps[k]);
    }
    if (t == 1) {
      p[0] = ps[0];
      dp[0] = dps[0];
      return 1;
    }
    // The differences telescope, so the probabilities sum to 1 and the derivatives to 0.
    // Boundaries 0.8 and 0.3 give categories 0.2, 0.5 and 0.3. The caller's p and dp need room for
    // t + 1 values.
    p[0] = 1 - ps[0];
    dp[0] = -dps[0];
    for (std::size_t k = 1; k < t; ++k) {
      // Nonnegative only while the thresholds ascend and the slope is positive; thresholds out of
      // order would make a middle category negative.
      p[k] = ps[k - 1] - ps[k];
      dp[k] = dps[k - 1] - dps[k];
    }
    p[t] = ps[t - 1];
    dp[t] = dps[t - 1];
    return t + 1;
  }

  bool scored() const override { return true; }
  // Categories scored 0 ... m: the sum of the boundary curves (Stocking-Lord's differences are the
  // same for any first score).
  double score(const Item& it, double x, double& d) const override {
    double e = 0;
    d = 0;
    // Each boundary adds the probability of reaching one more category: 0.8 + 0.3 = 1.1, the same
    // as 1 x 0.5 + 2 x 0.3 from the category probabilities.
    for (double b : it.b) {
      double s = logistic(it.a * (x - b));
      e += s;
      d += it.a * s * (1 - s);
    }
    return e;
  }

  // Slope a/A, thresholds A b + K.
  Item transform(const Item& it, double A, double K) const override {
    return carried_slope_and_locations(it, A, K);
  }
  void scale(Item& it, double D) const override { scale_slope(it, D); }
  void unscale(Item& it) const override { unscale_slope(it); }

  MomentRole moment_role() const override { return MomentRole::Pooled; }
  bool free_slopes() const override { return true; }
  void slope_values(const Item& it, std::vector<double>& out) const override { out.push_back(it.a); }
  // Every threshold.
  void location_values(const Item& it, std::vector<double>& out) const override {
    out.insert(out.end(), it.b.begin(), it.b.end());
  }

  void add_moments(std::span<const Item> items, MomentValues& out) const override {
    for (const Item& it : items) {
      out.free_slopes += it.a;
      out.locations.insert(out.locations.end(), it.b.begin(), it.b.end());
    }
    // Set even for an empty span, since a graded slope is fitted whatever the items.
    out.any_free = true;
    out.centred = false;
  }

  std::optional<std::pair<Param, int>> column(const std::string& name) const override {
    if (name == "a") return std::pair{Param::Slope, 0};
    if (auto k = numbered(name, 'b')) return std::pair{Param::Difficulty, *k};
    return std::nullopt;
  }
  std::string_view header_hint() const override { return "item,a,b1,...,bk"; }
  std::vector<std::string> required_columns(const int (&most)[kParamKinds]) const override {
    std::vector<std::string> need = {"a", "b1"};
    for (int k = 1; k <= most[std::size_t(Param::Difficulty)]; ++k) need.push_back("b" + std::to_string(k));
    return need;
  }
  // m thresholds give m + 1 categories.
  int most_columns(Param p) const override {
    return p == Param::Difficulty ? int(kMaxCategories) - 1 : int(kMaxCategories);
  }
  void assemble(Item& it, const ParamCells& cells, const CellFault& fault) const override {
    assemble_thresholds(it, cells, fault, true, false, false);
  }
};

}  // namespace

const ItemModel& graded_model() {
  static const Graded m;
  return m;
}

}  // namespace vordex::link
