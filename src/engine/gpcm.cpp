// The generalized partial credit model: category curves from cumulative step terms, its score,
// its transformation in either parameter form, its columns.
#include "engine/gpcm.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace vordex::link {

namespace {

// The values of the numbered cells of one kind from the first on, up to the first empty one; a
// filled cell after it is a fault.
std::vector<double> run_of(const ParamCells& cells, Param p, const CellFault& fault, const char* what) {
  std::vector<double> v;
  std::size_t n = 0;
  while (n < kMaxCategories && cells.at(p, n).value) v.push_back(*cells.at(p, n++).value);
  for (std::size_t k = n; k < kMaxCategories; ++k)
    if (cells.at(p, k).value)
      fault(cells.at(p, k).index, std::string(what) + " " + std::to_string(k + 1) + " follows an empty one");
  return v;
}

bool any_value(const ParamCells& cells, Param p) {
  for (std::size_t k = 0; k < kMaxCategories; ++k)
    if (cells.at(p, k).value) return true;
  return false;
}

class PartialCredit final : public ItemModel {
 public:
  explicit PartialCredit(bool free_slope) : free_(free_slope) {}

  Model model() const override { return free_ ? Model::Gpcm : Model::Pcm; }
  std::string_view name() const override { return free_ ? "gpcm" : "pcm"; }

  std::size_t categories(const Item& it) const override { return it.b.size() + 1; }

  // The category probabilities at x and, for each, (k - E) with E the expected score: the
  // derivative of P_k in x is a P_k (k - E).
  static double probabilities(const Item& it, double x, double* p) {
    std::size_t m = it.b.size();
    double z = 0, zmax = 0;
    p[0] = 0;
    for (std::size_t k = 1; k <= m; ++k) {
      z += it.a * (x - it.b[k - 1]);
      p[k] = z;
      zmax = std::max(zmax, z);
    }
    // The largest term's exponential is e^0 = 1 exactly: one call fewer per item and point.
    double sum = 0;
    for (std::size_t k = 0; k <= m; ++k) {
      const double t = p[k] - zmax;
      p[k] = t == 0 ? 1.0 : exponential(t);
      sum += p[k];
    }
    double e = 0;
    for (std::size_t k = 0; k <= m; ++k) {
      p[k] /= sum;
      e += double(k) * p[k];
    }
    return e;
  }

  // Every category; a two-category item only its upper one.
  std::size_t curves(const Item& it, double x, double* p, double* dp) const override {
    std::size_t m = it.b.size();
    if (m == 1) {
      std::array<double, 2> q;
      double e = probabilities(it, x, q.data());
      p[0] = q[1];
      dp[0] = it.a * q[1] * (1 - e);
      return 1;
    }
    // Every category: the probabilities go straight into p.
    double e = probabilities(it, x, p);
    for (std::size_t k = 0; k <= m; ++k) dp[k] = it.a * p[k] * (double(k) - e);
    return m + 1;
  }

  bool scored() const override { return true; }
  // Categories scored 0 ... m; the derivative is a times the score's variance.
  double score(const Item& it, double x, double& d) const override {
    std::array<double, kMaxCategories> q;  // the first m + 1 written by probabilities
    double e = probabilities(it, x, q.data());
    double var = 0;
    for (std::size_t k = 0; k <= it.b.size(); ++k) var += (double(k) - e) * (double(k) - e) * q[k];
    d = it.a * var;
    return e;
  }

  // Slope a/A, every step A b_v + K; in the location form b -> A b + K and d_v -> A d_v, which
  // keeps b_v = b - d_v.
  Item transform(const Item& it, double A, double K) const override {
    Item t = carried_slope_and_locations(it, A, K);
    t.location = A * it.location + K;
    for (double& d : t.d) d = A * d;
    return t;
  }
  void scale(Item& it, double D) const override { scale_slope(it, D); }
  void unscale(Item& it) const override { unscale_slope(it); }

  MomentRole moment_role() const override { return MomentRole::Pooled; }
  bool free_slopes() const override { return free_; }
  // A PCM slope is fixed: no slope value.
  void slope_values(const Item& it, std::vector<double>& out) const override {
    if (free_) out.push_back(it.a);
  }
  // Every step b_v.
  void location_values(const Item& it, std::vector<double>& out) const override {
    out.insert(out.end(), it.b.begin(), it.b.end());
  }
  void add_moments(std::span<const Item> items, MomentValues& out) const override {
    for (const Item& it : items) {
      (free_ ? out.free_slopes : out.fixed_slopes) += it.a;
      out.locations.insert(out.locations.end(), it.b.begin(), it.b.end());
    }
    out.any_free = out.any_free || free_;
    out.centred = false;
  }

  std::optional<std::pair<Param, int>> column(const std::string& name) const override {
    if (free_ && name == "a") return std::pair{Param::Slope, 0};
    if (name == "b") return std::pair{Param::Location, 0};
    if (auto k = numbered(name, 'b')) return std::pair{Param::Difficulty, *k};
    if (auto k = numbered(name, 'd')) return std::pair{Param::Deviation, *k};
    return std::nullopt;
  }
  std::string_view header_hint() const override {
    return free_ ? "item,a,b1,...,bm (steps) or item,a,b,d1,...,dm (location form)"
                 : "item,b1,...,bm (steps) or item,b,d1,...,dm (location form)";
  }
  std::vector<std::string> required_columns(const int (&most)[kParamKinds]) const override {
    std::vector<std::string> need;
    if (free_) need.push_back("a");
    if (most[std::size_t(Param::Difficulty)] == 0 && most[std::size_t(Param::Deviation)] > 0) {
      need.push_back("b");
      for (int k = 1; k <= most[std::size_t(Param::Deviation)]; ++k) need.push_back("d" + std::to_string(k));
    } else {
      need.push_back("b1");
      for (int k = 1; k <= most[std::size_t(Param::Difficulty)]; ++k) need.push_back("b" + std::to_string(k));
    }
    return need;
  }
  // m steps give m + 1 categories.
  int most_columns(Param p) const override {
    return p == Param::Difficulty || p == Param::Deviation ? int(kMaxCategories) - 1 : int(kMaxCategories);
  }
  void assemble(Item& it, const ParamCells& cells, const CellFault& fault) const override {
    const ParamCell& a = cells.at(Param::Slope);
    if (free_) {
      if (!a.value) fault(a.index, "the cell is empty");
      if (!(*a.value > 0)) fault(a.index, a.shown + ": a slope must be positive");
      it.a = *a.value;
    } else {
      it.a = 1;
    }
    const ParamCell& loc = cells.at(Param::Location);
    bool steps = any_value(cells, Param::Difficulty);
    if (steps) {
      if (loc.value) fault(loc.index, "a row gives steps b1 ... bm or a location b with d1 ... dm, not both");
      for (std::size_t k = 0; k < kMaxCategories; ++k)
        if (cells.at(Param::Deviation, k).value)
          fault(cells.at(Param::Deviation, k).index, "a row gives steps b1 ... bm or a location b with d1 ... dm, not both");
      it.b = run_of(cells, Param::Difficulty, fault, "step");
      return;
    }
    if (!loc.value) {
      // Neither form: name the cell a row in the file's form would have filled.
      const ParamCell& b1 = cells.at(Param::Difficulty, 0);
      fault(b1.column || !loc.column ? b1.index : loc.index, "the cell is empty");
    }
    it.d = run_of(cells, Param::Deviation, fault, "deviation");
    if (it.d.empty()) fault(cells.at(Param::Deviation, 0).index, "the cell is empty");
    it.location_form = true;
    it.location = *loc.value;
    for (double d : it.d) it.b.push_back(it.location - d);
  }

 private:
  bool free_;
};

}  // namespace

const ItemModel& partial_credit_model(bool free_slope) {
  static const PartialCredit gpcm(true), pcm(false);
  return free_slope ? gpcm : pcm;
}

const ItemModel& gpcm_model() { return partial_credit_model(true); }

}  // namespace vordex::link
