// Linking engine: item models, moment methods, characteristic curve criteria and their minimization.
#include "engine/engine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>

#include "engine/bfgs.h"
#include "engine/lanes.h"

namespace vordex::link {

namespace {


double sum_of(const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0); }

double mean(const std::vector<double>& v) { return v.empty() ? kNaN : sum_of(v) / double(v.size()); }

double sd(const std::vector<double>& v) {
  double m = mean(v), q = 0;
  for (double x : v) q += (x - m) * (x - m);
  return std::sqrt(q / double(v.size()));
}

// The moment methods' values of a set of items, through each item's model.
MomentValues moments(const std::vector<Item>& items) {
  MomentValues m;
  m.locations.reserve(items.size());
  // Each run of items of one model in one call.
  for (std::size_t i = 0, j = 0; i < items.size(); i = j) {
    while (j < items.size() && items[j].model == items[i].model) ++j;
    face(items[i]).add_moments(std::span<const Item>(items).subspan(i, j - i), m);
  }
  // Nominal and multiple-choice items, when pooled (CategoryRules): every category slope a_k with
  // the free slopes, every location -c_k / a_k where a_k is not 0.
  for (const Item& it : items) {
    if (face(it).moment_role() == MomentRole::Pooled) continue;
    for (std::size_t k = 0; k < it.slopes.size(); ++k) {
      m.free_slopes += it.slopes[k];
      if (it.slopes[k] != 0) m.locations.push_back(-it.intercepts[k] / it.slopes[k]);
    }
    m.any_free = true;
  }
  return m;
}

bool pooled(const Item& it) { return face(it).moment_role() == MomentRole::Pooled; }
bool centred(const Item& it) { return face(it).moment_role() == MomentRole::CategoryCentred; }

// The mean log slope of the items with a free slope (of every item when none is free, as the
// moment methods pool fixed slopes): the log of their geometric mean.
double mean_log_slope(const std::vector<Item>& items) {
  const bool any_free = std::any_of(items.begin(), items.end(), [](const Item& it) { return face(it).free_slopes(); });
  double sum = 0;
  std::size_t n = 0;
  std::vector<double> a;
  for (const Item& it : items) {
    if (any_free && !face(it).free_slopes()) continue;
    a.clear();
    if (face(it).moment_role() == MomentRole::Pooled) face(it).slope_values(it, a);
    else a = it.slopes;  // a nominal or multiple-choice item's category slopes, when pooled
    for (double v : a) sum += std::log(v), ++n;
  }
  return n == 0 ? kNaN : sum / double(n);
}

MethodResult moment(const Problem& pb, Method method) {
  MethodResult r;
  r.method = method;
  if (pb.from.empty()) {
    r.A = r.K = kNaN;
    r.converged = false;
    return r;
  }
  const AnchorUse use = anchor_use(pb, method);
  if (use.used == 0) throw std::invalid_argument(std::string(method_code(method)) + ": " + use.reason);
  if (all_centred(pb)) {
    // Category slopes and intercepts centred within each item (the probabilities do not change):
    // A is the ratio of the mean absolute slopes, K the least-squares fit of the intercepts.
    double abs_from = 0, abs_to = 0;
    std::vector<double> af, cf, ct;
    for (std::size_t j = 0; j < pb.from.size(); ++j) {
      af.clear(), ct.clear();
      face(pb.from[j]).slope_values(pb.from[j], af);
      face(pb.to[j]).slope_values(pb.to[j], ct);
      for (double a : af) abs_from += std::fabs(a);
      for (double a : ct) abs_to += std::fabs(a);
    }
    r.A = abs_from / abs_to;
    double num = 0, den = 0;
    for (std::size_t j = 0; j < pb.from.size(); ++j) {
      af.clear(), cf.clear(), ct.clear();
      face(pb.from[j]).slope_values(pb.from[j], af);
      face(pb.from[j]).location_values(pb.from[j], cf);
      face(pb.to[j]).location_values(pb.to[j], ct);
      for (std::size_t k = 0; k < af.size(); ++k) {
        double moved = af[k] / r.A;
        num += (cf[k] - ct[k]) * moved;
        den += moved * moved;
      }
    }
    r.K = num / den;
  } else {
    // Pooled values of the anchors that have them (nominal and multiple-choice anchors take no
    // part): the free slopes (the fixed slopes of 1PL and PCM items when no slope is free), every
    // difficulty, threshold and step.
    auto taken = [&](std::size_t j) { return pb.rules.pool_categories || (pooled(pb.from[j]) && pooled(pb.to[j])); };
    std::vector<Item> from_taken, to_taken;  // copies only when some pair is left out
    bool every = true;
    for (std::size_t j = 0; j < pb.from.size() && every; ++j) every = taken(j);
    if (!every)
      for (std::size_t j = 0; j < pb.from.size(); ++j)
        if (taken(j)) {
          from_taken.push_back(pb.from[j]);
          to_taken.push_back(pb.to[j]);
        }
    const std::vector<Item>& from = every ? pb.from : from_taken;
    const std::vector<Item>& to = every ? pb.to : to_taken;
    const MomentValues f = moments(from);
    const MomentValues t = moments(to);
    if (method == Method::MeanSigma && f.any_free) {
      r.A = sd(t.locations) / sd(f.locations);
    } else if (method == Method::MeanGeometricMean && f.any_free) {
      r.A = std::exp(mean_log_slope(from) - mean_log_slope(to));
    } else {
      r.A = f.any_free ? f.free_slopes / t.free_slopes : f.fixed_slopes / t.fixed_slopes;
    }
    r.K = mean(t.locations) - r.A * mean(f.locations);
  }
  r.converged = std::isfinite(r.A) && std::isfinite(r.K);
  return r;
}

// The start of the minimized methods: the mean/mean coefficients, or (1, 0) when mean/mean has no
// anchors to take (multiple-choice anchors alone).
MethodResult start_values(const Problem& pb) {
  if (pb.from.empty() || anchor_use(pb, Method::MeanMean).used > 0) {
    MethodResult mm = moment(pb, Method::MeanMean);
    // A mean/mean link with A <= 0 (slopes summing to 0 or below, as category slopes pooled can)
    // links nothing: the curve methods start from (1, 0) instead, and mean/mean is reported as not
    // converged (solve).
    if (pb.from.empty() || !std::isfinite(mm.A) || !std::isfinite(mm.K) || mm.A > 0) return mm;
  }
  MethodResult r;
  r.A = 1;
  r.K = 0;
  return r;
}

// The criteria's sums across the points, four points at a time where the processor allows; each
// point's sum takes the same terms in the same order as alone. t[i] += s[i], dt[i] += ds[i]:
[[gnu::target_clones("avx2", "default")]] void add_scores(const double* s, const double* ds, std::size_t n,
                                                          double* t, double* dt) {
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    Lanes a, b;
    load_lanes(a, t + i), load_lanes(b, s + i);
    store_lanes(t + i, a + b);
    load_lanes(a, dt + i), load_lanes(b, ds + i);
    store_lanes(dt + i, a + b);
  }
  for (; i < n; ++i) t[i] += s[i], dt[i] += ds[i];
}
// And with diff = p[i] - target[i]: sum[i] += diff diff, slope[i] += 2 diff dp[i].
[[gnu::target_clones("avx2", "default")]] void add_squares(const double* p, const double* dp, const double* target,
                                                           std::size_t n, double* sum, double* slope) {
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    Lanes pi, ti, si, di;
    load_lanes(pi, p + i), load_lanes(ti, target + i), load_lanes(si, sum + i), load_lanes(di, dp + i);
    const Lanes diff = pi - ti;
    store_lanes(sum + i, si + diff * diff);
    load_lanes(si, slope + i);
    store_lanes(slope + i, si + 2 * diff * di);
  }
  for (; i < n; ++i) {
    const double diff = p[i] - target[i];
    sum[i] += diff * diff;
    slope[i] += 2 * diff * dp[i];
  }
}

// One direction of a characteristic curve criterion: the moved items, carried onto the scale of
// the fixed ones, compared with them at the points of the fixed items' grid. Every item is
// evaluated through its own model.
class Direction {
 public:
  // forward: FROM items onto the TO scale on the TO grid; otherwise TO items onto the FROM scale
  // on the FROM grid.
  Direction(const Problem& pb, Method method, bool forward)
      : method_(method), forward_(forward), grid_(forward ? pb.to_grid : pb.from_grid) {
    const std::vector<Item>& moved = forward ? pb.from : pb.to;
    const std::vector<Item>& fixed_items = forward ? pb.to : pb.from;
    std::vector<Part> fixed;
    moved_.reserve(moved.size());
    fixed.reserve(moved.size());
    for (std::size_t j = 0; j < moved.size(); ++j)
      if (takes_part(pb, j, method)) {
        // An unscored item in Stocking-Lord is scored by its categories' positions; Haebara
        // compares a multiple-choice item's latent curve too, when the rules say so.
        const bool position = method == Method::StockingLord && !face(moved[j]).scored();
        const bool latent = method == Method::Haebara && pb.rules.latent_curve;
        moved_.push_back({&moved[j], &face(moved[j]), position, latent});
        fixed.push_back({&fixed_items[j], &face(fixed_items[j]), position, latent});
      }
    for (const Part& it : moved_) by_position_ = by_position_ || it.position;
    // The fixed side at every point, item by item (Haebara: each item's curves, row by row).
    const std::size_t n = grid_.points.size();
    std::vector<double> p((kMaxCategories + 1) * n), dp((kMaxCategories + 1) * n);
    if (method_ == Method::StockingLord) {
      std::vector<double> cp(by_position_ ? kMaxCategories * n : 0), cdp(cp.size());
      target_.assign(n, 0.0);
      for (const Part& it : fixed) {
        it.score_at(grid_.points.data(), n, p.data(), dp.data(), cp.data(), cdp.data());
        for (std::size_t i = 0; i < n; ++i) target_[i] += p[i];
      }
    } else {
      std::size_t curves = 0;
      for (const Part& it : fixed) curves += std::min<std::size_t>(it.model->categories(*it.item), kMaxCategories);
      target_.reserve(curves * n);
      rows_.reserve(fixed.size());
      for (const Part& it : fixed) {
        const std::size_t c = it.curves_at(grid_.points.data(), n, p.data(), dp.data());
        target_.insert(target_.end(), p.begin(), p.begin() + long(c * n));
        rows_.push_back(c);
      }
    }
  }

  // Adds this direction's value to f and its derivatives in A and K to dA, dK. Each model
  // evaluates an item at every point at once; the sums at a point take the items (and an item's
  // curves) in their order, and the points are added in theirs.
  void add(double A, double K, double& f, double& dA, double& dK) const {
    const std::size_t n = grid_.points.size();
    // The moved items are evaluated at x on their own scale: x = (theta - K) / A for FROM
    // items, x = A theta + K for TO items.
    std::vector<double> x(n), x_A(n), x_K(n);
    for (std::size_t i = 0; i < n; ++i) {
      const double theta = grid_.points[i];
      if (forward_) {
        x[i] = (theta - K) / A;
        x_A[i] = -x[i] / A;
        x_K[i] = -1 / A;
      } else {
        x[i] = A * theta + K;
        x_A[i] = theta;
        x_K[i] = 1;
      }
    }
    // At each point the sum of squares and its derivative in x.
    std::vector<double> sum(n, 0.0), slope(n, 0.0), p((kMaxCategories + 1) * n), dp((kMaxCategories + 1) * n);
    if (method_ == Method::StockingLord) {
      std::vector<double> t(n, 0.0), dt(n, 0.0), cp(by_position_ ? kMaxCategories * n : 0), cdp(cp.size());
      for (const Part& it : moved_) {
        it.score_at(x.data(), n, p.data(), dp.data(), cp.data(), cdp.data());
        add_scores(p.data(), dp.data(), n, t.data(), dt.data());
      }
      for (std::size_t i = 0; i < n; ++i) {
        const double diff = t[i] - target_[i];
        sum[i] = diff * diff;
        slope[i] = 2 * diff * dt[i];
      }
    } else {
      const double* target = target_.data();
      for (std::size_t j = 0; j < moved_.size(); ++j) {
        const Part& it = moved_[j];
        const std::size_t c = it.curves_at(x.data(), n, p.data(), dp.data());
        // The fixed item's curves face the moved one's (the same model and categories).
        for (std::size_t k = 0; k < std::min(c, rows_[j]); ++k)
          add_squares(p.data() + k * n, dp.data() + k * n, target + k * n, n, sum.data(), slope.data());
        target += rows_[j] * n;
      }
    }
    for (std::size_t i = 0; i < n; ++i) {
      const double w = grid_.weights[i];
      f += w * sum[i];
      dA += w * slope[i] * x_A[i];
      dK += w * slope[i] * x_K[i];
    }
  }

  // Size of the criterion's terms: the gradient tolerances are taken relative to it.
  double scale() const {
    double w = sum_of(grid_.weights);
    if (method_ == Method::StockingLord) {
      double range = 0;
      for (const Part& it : moved_) range += double(it.model->categories(*it.item) - 1);
      return w * range * range;
    }
    double n = 0;
    for (const Part& it : moved_) {
      std::size_t c = it.model->categories(*it.item);
      n += double(c == 2 ? 1 : c);
    }
    return w * n;
  }

  bool empty() const { return moved_.empty(); }

 private:
  struct Part {
    const Item* item;
    const ItemModel* model;
    bool position = false;  // scored by its categories' positions 1 ... m
    bool latent = false;    // its latent curves compared after its categories'
    // The compared curves at the n points x, row by row (p, dp: room for kMaxCategories + 1 rows).
    std::size_t curves_at(const double* x, std::size_t n, double* p, double* dp) const {
      std::size_t c = model->curves_at(*item, x, n, p, dp);
      if (!latent) return c;
      std::size_t extra = 0;
      for (std::size_t i = 0; i < n; ++i) {
        double lp = 0, ldp = 0;
        extra = model->latent_curves(*item, x[i], &lp, &ldp);
        if (extra == 0) break;
        p[c * n + i] = lp;
        dp[c * n + i] = ldp;
      }
      return c + extra;
    }
    // The expected scores at the n points x into s, their derivatives into ds; an unscored item
    // by position, its curves through the rows cp, cdp (room for kMaxCategories rows).
    void score_at(const double* x, std::size_t n, double* s, double* ds, double* cp, double* cdp) const {
      if (!position) return model->score_at(*item, x, n, s, ds);
      const std::size_t c = model->curves_at(*item, x, n, cp, cdp);
      for (std::size_t i = 0; i < n; ++i) {
        s[i] = ds[i] = 0;
        for (std::size_t k = 0; k < c; ++k) s[i] += double(k + 1) * cp[k * n + i], ds[i] += double(k + 1) * cdp[k * n + i];
      }
    }
  };
  Method method_;
  bool forward_;
  std::vector<Part> moved_;
  const Grid& grid_;
  std::vector<double> target_;     // the fixed side, which does not depend on A and K: by item
                                   // (and curve), a row of every point
  std::vector<std::size_t> rows_;  // Haebara: each fixed item's curves
  bool by_position_ = false;       // some item is scored by its categories' positions
};

constexpr double kGradientTolerance = 1e-11;  // relative to the criterion's scale
constexpr double kSettledGradient = 1e-9;     // likewise

MethodResult minimize(const Problem& pb, Method method, bool symmetric, const MethodResult& start) {
  MethodResult r;
  r.method = method;
  r.symmetric = symmetric;
  if (!pb.from.empty()) {
    const AnchorUse use = anchor_use(pb, method);
    if (use.used == 0) throw std::invalid_argument(std::string(method_code(method)) + ": " + use.reason);
  }
  if (!start.converged) {
    r.A = r.K = kNaN;
    r.converged = false;
    return r;
  }
  std::vector<Direction> parts;
  parts.reserve(2);
  parts.emplace_back(pb, method, true);
  if (symmetric) parts.emplace_back(pb, method, false);
  double scale = 0;
  for (const Direction& d : parts) scale += d.scale();
  if (!(scale > 0)) scale = 1;

  // 1PL: the slope coefficient stays at its mean/mean value, only K is fitted.
  bool fixed_A = slopes_fixed(pb.from);
  double A0 = start.A;
  Objective objective = [&](const Vec2& x, Vec2& g) {
    double A = fixed_A ? A0 : x[0], K = fixed_A ? x[0] : x[1];
    if (A == 0 || !std::isfinite(A) || !std::isfinite(K)) return std::numeric_limits<double>::infinity();
    double f = 0, dA = 0, dK = 0;
    for (const Direction& d : parts) d.add(A, K, f, dA, dK);
    if (fixed_A) {
      g = {dK, 0};
    } else {
      g = {dA, dK};
    }
    return f;
  };
  BfgsOptions options;
  options.gradient_tolerance = kGradientTolerance * scale;
  options.settled_gradient = kSettledGradient * scale;
  options.lower_bound = 0;  // a weighted sum of squares
  Vec2 x0 = fixed_A ? Vec2{start.K, 0} : Vec2{start.A, start.K};
  BfgsResult b = bfgs(objective, x0, fixed_A ? 1 : 2, options);
  r.A = fixed_A ? A0 : b.x[0];
  r.K = fixed_A ? b.x[0] : b.x[1];
  r.criterion = b.f;
  r.iterations = b.iterations;
  r.evaluations = b.evaluations;
  r.gradient_norm = b.gradient_norm;
  r.converged = b.converged;
  return r;
}

}  // namespace

bool slopes_fixed(const std::vector<Item>& items) {
  return std::none_of(items.begin(), items.end(), [](const Item& it) { return face(it).free_slopes(); });
}

bool all_centred(const Problem& pb) {
  return !pb.rules.pool_categories && !pb.from.empty() && std::all_of(pb.from.begin(), pb.from.end(), centred) &&
         std::all_of(pb.to.begin(), pb.to.end(), centred);
}

bool moment_pooled(const Item& it) { return pooled(it); }

bool takes_part(const Problem& pb, std::size_t j, Method method) {
  return method != Method::StockingLord || pb.rules.score_categories ||
         (face(pb.from[j]).scored() && face(pb.to[j]).scored());
}

std::optional<Method> method_by_token(std::string_view token) {
  for (const MethodRow& row : kMethodRows)
    if (row.token == token) return row.method;
  return std::nullopt;
}

std::string method_tokens() {
  std::string s;
  for (const MethodRow& row : kMethodRows) s += (s.empty() ? "" : ", ") + std::string(row.token);
  return s;
}

std::string symmetric_tokens(std::string_view conjunction) {
  std::vector<std::string_view> t;
  for (const MethodRow& row : kMethodRows)
    if (row.symmetric) t.push_back(row.token);
  std::string s;
  for (std::size_t i = 0; i < t.size(); ++i)
    s += (i == 0 ? "" : i + 1 == t.size() ? " " + std::string(conjunction) + " " : ", ") + std::string(t[i]);
  return s;
}

bool any_model(const ItemModel&) { return true; }
bool pooled_model(const ItemModel& m) { return m.moment_role() == MomentRole::Pooled; }
bool scored_model(const ItemModel& m) { return m.scored(); }

MethodResult moment_method(const Problem& pb, Method m, bool, const MethodResult& mean_mean) {
  bool start_is_mean_mean = pb.from.empty() || anchor_use(pb, Method::MeanMean).used > 0;
  return m == Method::MeanMean && start_is_mean_mean ? mean_mean : moment(pb, m);
}

AnchorUse anchor_use(const Problem& pb, Method method) {
  AnchorUse u;
  const std::size_t n = pb.from.size();
  u.takes.assign(n, true);
  if (method == Method::Haebara) {
    u.used = n;
    return u;
  }
  if (method == Method::StockingLord) {
    for (std::size_t j = 0; j < n; ++j) u.takes[j] = takes_part(pb, j, method);
    u.used = std::size_t(std::count(u.takes.begin(), u.takes.end(), true));
    u.left_out = n - u.used;
    u.reason = "nominal and multiple-choice items have no expected score";
    return u;
  }
  u.reason = "nominal and multiple-choice items have no slope and location values to pool";
  if (method == Method::MeanMean && all_centred(pb)) {
    u.used = n;
    return u;
  }
  for (std::size_t j = 0; j < n; ++j) u.takes[j] = pb.rules.pool_categories || (pooled(pb.from[j]) && pooled(pb.to[j]));
  u.used = std::size_t(std::count(u.takes.begin(), u.takes.end(), true));
  u.left_out = n - u.used;
  return u;
}

MethodResult curve_method(const Problem& pb, Method m, bool symmetric, const MethodResult& mean_mean) {
  return minimize(pb, m, symmetric, mean_mean);
}

std::string method_label(const MethodResult& r) {
  return std::string(method_code(r.method)) + (r.symmetric ? " symmetric" : "");
}

Grid make_grid(int points, double lo, double hi, bool normal_weights) {
  Grid g;
  for (int i = 0; i < points; ++i) {
    // Both ends exactly, the points between by their fraction of the range.
    double t = points == 1 ? 0.0 : double(i) / double(points - 1);
    g.points.push_back(i == points - 1 ? hi : lo + t * (hi - lo));
  }
  if (normal_weights) {
    for (double x : g.points) g.weights.push_back(std::exp(-0.5 * x * x));
    double s = sum_of(g.weights);
    for (double& w : g.weights) w /= s;
  } else {
    g.weights.assign(g.points.size(), 1.0);
  }
  return g;
}

CriterionValue criterion(const Problem& pb, Method method, bool symmetric, double A, double K) {
  if (is_moment(method)) throw std::invalid_argument("mean/mean and mean/sigma minimize no criterion");
  CriterionValue v;
  Direction(pb, method, true).add(A, K, v.f, v.dA, v.dK);
  if (symmetric) Direction(pb, method, false).add(A, K, v.f, v.dA, v.dK);
  return v;
}

std::vector<CriterionValue> criterion_at(const Problem& pb, Method method, bool symmetric,
                                         const std::vector<std::pair<double, double>>& at) {
  if (is_moment(method)) throw std::invalid_argument("mean/mean and mean/sigma minimize no criterion");
  std::vector<Direction> parts{Direction(pb, method, true)};
  if (symmetric) parts.emplace_back(pb, method, false);
  std::vector<CriterionValue> out(at.size());
  for (std::size_t i = 0; i < at.size(); ++i)
    for (const Direction& d : parts) d.add(at[i].first, at[i].second, out[i].f, out[i].dA, out[i].dK);
  return out;
}

std::vector<MethodResult> solve(const Problem& pb) {
  std::vector<MethodResult> out;
  MethodResult mm = start_values(pb);
  for (Method m : pb.methods) out.push_back(method_row(m).run(pb, m, false, mm));
  if (pb.symmetric)
    for (Method m : pb.methods)
      if (method_row(m).symmetric) out.push_back(method_row(m).run(pb, m, true, mm));
  for (MethodResult& r : out) r.converged = r.converged && usable_constants(r.A, r.K);
  return out;
}

bool usable_constants(double A, double K) { return std::isfinite(A) && A > 0 && std::isfinite(K); }

bool usable(const MethodResult& r) { return r.converged && usable_constants(r.A, r.K); }

Problem with_anchors(const Problem& pb, std::span<const std::size_t> picks) {
  Problem p;
  p.rules = pb.rules;
  p.from_grid = pb.from_grid;
  p.to_grid = pb.to_grid;
  p.methods = pb.methods;
  p.symmetric = pb.symmetric;
  p.from_cov = pb.from_cov;
  p.to_cov = pb.to_cov;
  p.from.reserve(picks.size());
  p.to.reserve(picks.size());
  for (std::size_t i : picks) {
    p.from.push_back(pb.from.at(i));
    p.to.push_back(pb.to.at(i));
  }
  return p;
}

Problem swapped(Problem p) {
  std::swap(p.from, p.to);
  std::swap(p.from_grid, p.to_grid);
  std::swap(p.from_cov, p.to_cov);
  return p;
}

}  // namespace vordex::link
