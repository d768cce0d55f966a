// The dichotomous logistic models: the correct response's curve, its score, its columns.
#include "engine/logistic.h"

#include "engine/lanes.h"

#include <algorithm>

namespace vordex::link {

namespace {

// The probability of the correct response and its derivative at n points, the formulas of
// Logistic::score in the same order, four points at a time where the processor allows.
[[gnu::target_clones("avx2", "default")]] void correct_response(double a, double b, double c, const double* x,
                                                                std::size_t n, double* p, double* dp) {
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    Lanes xi;
    load_lanes(xi, x + i);
    store_lanes(p + i, a * (xi - b));
  }
  for (; i < n; ++i) p[i] = a * (x[i] - b);
  logistics(p, p, n);
  const double rest = 1 - c, slope = rest * a;
  for (i = 0; i + 4 <= n; i += 4) {
    Lanes s;
    load_lanes(s, p + i);
    store_lanes(dp + i, slope * s * (1 - s));
    store_lanes(p + i, c + rest * s);
  }
  for (; i < n; ++i) {
    const double s = p[i];
    dp[i] = slope * s * (1 - s);
    p[i] = c + rest * s;
  }
}

// A form's expected scores and their derivatives at N points, each point's terms added in item
// order to e[t] and d[t].
template <std::size_t N>
void add_at(std::span<const Item> items, const double* x, double offset, double* e, double* d) {
  constexpr std::size_t kChunk = 64;
  double z[N][kChunk];
  double sum[N], slope[N];  // in registers: e and d might be any double the items hold
#pragma GCC unroll 4
  for (std::size_t t = 0; t < N; ++t) sum[t] = e[t], slope[t] = d[t];
  for (std::size_t at = 0; at < items.size(); at += kChunk) {
    const std::size_t m = std::min(kChunk, items.size() - at);
    for (std::size_t t = 0; t < N; ++t) {
      for (std::size_t j = 0; j < m; ++j) z[t][j] = items[at + j].a * (x[t] - items[at + j].b[0]);
      logistics(z[t], z[t], m);
    }
    for (std::size_t j = 0; j < m; ++j) {
      const Item& it = items[at + j];
#pragma GCC unroll 4
      for (std::size_t t = 0; t < N; ++t) {
        const double s = z[t][j];
        sum[t] += (it.c + (1 - it.c) * s) + offset;
        slope[t] += (1 - it.c) * it.a * s * (1 - s);
      }
    }
  }
#pragma GCC unroll 4
  for (std::size_t t = 0; t < N; ++t) e[t] = sum[t], d[t] = slope[t];
}

class Logistic final : public ItemModel {
 public:
  explicit Logistic(int parameters) : parameters_(parameters) {}

  Model model() const override {
    return parameters_ == 1 ? Model::OnePL : parameters_ == 2 ? Model::TwoPL : Model::ThreePL;
  }
  std::string_view name() const override { return parameters_ == 1 ? "1pl" : parameters_ == 2 ? "2pl" : "3pl"; }

  std::size_t categories(const Item&) const override { return 2; }

  // The correct response alone.
  std::size_t curves(const Item& it, double x, double* p, double* dp) const override {
    double s = logistic(it.a * (x - it.b[0]));
    p[0] = it.c + (1 - it.c) * s;
    dp[0] = (1 - it.c) * it.a * s * (1 - s);
    return 1;
  }

  // Across items: the logistic of every item's argument at once, then Logistic::curves' formulas.
  void curves_of(std::span<const Item> items, double x, double* p, double* dp, std::size_t* count,
                 std::size_t* categories) const override {
    constexpr std::size_t kChunk = 64;
    double z[kChunk];
    for (std::size_t at = 0; at < items.size(); at += kChunk) {
      const std::size_t m = std::min(kChunk, items.size() - at);
      for (std::size_t j = 0; j < m; ++j) z[j] = items[at + j].a * (x - items[at + j].b[0]);
      logistics(z, z, m);
      for (std::size_t j = 0; j < m; ++j) {
        const Item& it = items[at + j];
        const double s = z[j];
        p[(at + j) * kMaxCategories] = it.c + (1 - it.c) * s;
        dp[(at + j) * kMaxCategories] = (1 - it.c) * it.a * s * (1 - s);
        count[at + j] = 1;
        categories[at + j] = this->categories(it);
      }
    }
  }

  // Scored 0/1, each term the correct response's probability: Logistic::curves' formulas summed
  // as the face sums them (0 + 1 p is p), without the rows of curves between.
  void add_expected_scores(std::span<const Item> items, double x, double offset, double& e,
                           double& d) const override {
    add_at<1>(items, &x, offset, &e, &d);
  }
  // The points four at a time: each point's sums take its items in order, as alone, and the
  // points' sums run side by side.
  void add_expected_scores_at(std::span<const Item> items, const double* x, std::size_t n, double offset, double* e,
                              double* d) const override {
    for (std::size_t i = 0; i < n;) {
      switch (n - i) {
        case 1: add_at<1>(items, x + i, offset, e + i, d + i), i += 1; break;
        case 2: add_at<2>(items, x + i, offset, e + i, d + i), i += 2; break;
        case 3: add_at<3>(items, x + i, offset, e + i, d + i), i += 3; break;
        default: add_at<4>(items, x + i, offset, e + i, d + i), i += 4; break;
      }
    }
  }

  bool scored() const override { return true; }
  // Scored 0/1: the probability of the correct response.
  double score(const Item& it, double x, double& d) const override {
    double s = logistic(it.a * (x - it.b[0]));
    d = (1 - it.c) * it.a * s * (1 - s);
    return it.c + (1 - it.c) * s;
  }

  // The same formulas, the logistic taken across the points at once.
  std::size_t curves_at(const Item& it, const double* x, std::size_t n, double* p, double* dp) const override {
    score_at(it, x, n, p, dp);
    return 1;
  }
  void score_at(const Item& it, const double* x, std::size_t n, double* s, double* ds) const override {
    correct_response(it.a, it.b[0], it.c, x, n, s, ds);
  }

  // Slope a/A, difficulty A b + K, lower asymptote unchanged.
  Item transform(const Item& it, double A, double K) const override {
    return carried_slope_and_locations(it, A, K);
  }
  void scale(Item& it, double D) const override { scale_slope(it, D); }
  void unscale(Item& it) const override { unscale_slope(it); }

  MomentRole moment_role() const override { return MomentRole::Pooled; }
  bool free_slopes() const override { return parameters_ > 1; }
  void slope_values(const Item& it, std::vector<double>& out) const override { out.push_back(it.a); }
  void location_values(const Item& it, std::vector<double>& out) const override {
    out.insert(out.end(), it.b.begin(), it.b.end());
  }

  void add_moments(std::span<const Item> items, MomentValues& out) const override {
    for (const Item& it : items) {
      if (parameters_ > 1) {
        out.free_slopes += it.a;
        out.any_free = true;
      } else {
        out.fixed_slopes += it.a;
      }
      out.locations.push_back(it.b[0]);
    }
    out.centred = false;
  }

  std::optional<std::pair<Param, int>> column(const std::string& name) const override {
    if (name == "a") return std::pair{Param::Slope, 0};
    if (name == "b") return std::pair{Param::Difficulty, 0};
    if (name == "c") return std::pair{Param::Asymptote, 0};
    return std::nullopt;
  }
  std::string_view header_hint() const override {
    return parameters_ == 1 ? "item,b (a optional: one slope shared by every item)"
           : parameters_ == 2 ? "item,a,b"
                              : "item,a,b,c";
  }
  std::vector<std::string> required_columns(const int (&)[kParamKinds]) const override {
    if (parameters_ == 1) return {"b"};
    if (parameters_ == 2) return {"a", "b"};
    return {"a", "b", "c"};
  }
  void assemble(Item& it, const ParamCells& cells, const CellFault& fault) const override {
    assemble_thresholds(it, cells, fault, parameters_ > 1, parameters_ == 3, parameters_ == 3);
  }
  bool shared_slope() const override { return parameters_ == 1; }

 private:
  int parameters_;
};

}  // namespace

const ItemModel& one_pl_model() {
  static const Logistic m(1);
  return m;
}
const ItemModel& two_pl_model() {
  static const Logistic m(2);
  return m;
}
const ItemModel& three_pl_model() {
  static const Logistic m(3);
  return m;
}

}  // namespace vordex::link
