// Linking engine: item models, moment methods, characteristic curve criteria and their minimization.
#include "link/engine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>

#include "link/bfgs.h"

namespace vordex::link {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double logistic(double z) {
  if (z >= 0) return 1 / (1 + std::exp(-z));
  double e = std::exp(z);
  return e / (1 + e);
}

// Number of response categories of an item under the model.
std::size_t categories(Model m, const Item& it) {
  switch (m) {
    case Model::Graded: return it.b.size() + 1;
    case Model::Nominal: return it.slopes.size();
    default: return 2;
  }
}

// The curves of one item that the Haebara criterion compares, at x, with their derivatives in x:
// the correct response of a dichotomous item and of a two-category graded item, every category
// of any other graded or nominal item. Returns their number (at most kMaxCategories).
std::size_t curves(Model m, const Item& it, double x, double* p, double* dp) {
  switch (m) {
    case Model::OnePL:
    case Model::TwoPL:
    case Model::ThreePL: {
      double s = logistic(it.a * (x - it.b[0]));
      p[0] = it.c + (1 - it.c) * s;
      dp[0] = (1 - it.c) * it.a * s * (1 - s);
      return 1;
    }
    case Model::Graded: {
      std::size_t t = it.b.size();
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
      p[0] = 1 - ps[0];
      dp[0] = -dps[0];
      for (std::size_t k = 1; k < t; ++k) {
        p[k] = ps[k - 1] - ps[k];
        dp[k] = dps[k - 1] - dps[k];
      }
      p[t] = ps[t - 1];
      dp[t] = dps[t - 1];
      return t + 1;
    }
    case Model::Nominal: {
      std::size_t n = it.slopes.size();
      double zmax = -std::numeric_limits<double>::infinity();
      for (std::size_t k = 0; k < n; ++k) zmax = std::max(zmax, it.slopes[k] * x + it.intercepts[k]);
      double sum = 0, mean_slope = 0;
      for (std::size_t k = 0; k < n; ++k) {
        p[k] = std::exp(it.slopes[k] * x + it.intercepts[k] - zmax);
        sum += p[k];
      }
      for (std::size_t k = 0; k < n; ++k) {
        p[k] /= sum;
        mean_slope += p[k] * it.slopes[k];
      }
      for (std::size_t k = 0; k < n; ++k) dp[k] = p[k] * (it.slopes[k] - mean_slope);
      return n;
    }
  }
  return 0;
}

// Expected item score at x and its derivative: 0/1 scoring of a dichotomous item, categories
// 1 ... m of a graded item.
double score(Model m, const Item& it, double x, double& d) {
  if (m == Model::Nominal) throw std::invalid_argument("nominal items have no item score");
  if (m != Model::Graded) {
    double s = logistic(it.a * (x - it.b[0]));
    d = (1 - it.c) * it.a * s * (1 - s);
    return it.c + (1 - it.c) * s;
  }
  double e = 1;
  d = 0;
  for (double b : it.b) {
    double s = logistic(it.a * (x - b));
    e += s;
    d += it.a * s * (1 - s);
  }
  return e;
}

double sum_of(const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0); }

// Pooled difficulties (thresholds) of a set of items.
std::vector<double> pooled_b(const std::vector<Item>& items) {
  std::vector<double> b;
  for (const Item& it : items) b.insert(b.end(), it.b.begin(), it.b.end());
  return b;
}

double mean(const std::vector<double>& v) { return v.empty() ? kNaN : sum_of(v) / double(v.size()); }

double sd(const std::vector<double>& v) {
  double m = mean(v), q = 0;
  for (double x : v) q += (x - m) * (x - m);
  return std::sqrt(q / double(v.size()));
}

std::vector<double> centred(const std::vector<double>& v) {
  double m = mean(v);
  std::vector<double> c(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) c[i] = v[i] - m;
  return c;
}

MethodResult moment(const Problem& pb, Method method) {
  MethodResult r;
  r.method = method;
  if (pb.from.empty()) {
    r.A = r.K = kNaN;
    r.converged = false;
    return r;
  }
  if (pb.model == Model::Nominal) {
    if (method != Method::MeanMean)
      throw std::invalid_argument("mean/sigma is not defined for nominal items");
    // Category slopes and intercepts centred within each item (the probabilities do not change):
    // A is the ratio of the mean absolute slopes, K the least-squares fit of the intercepts.
    double abs_from = 0, abs_to = 0;
    for (std::size_t j = 0; j < pb.from.size(); ++j) {
      for (double a : centred(pb.from[j].slopes)) abs_from += std::fabs(a);
      for (double a : centred(pb.to[j].slopes)) abs_to += std::fabs(a);
    }
    r.A = abs_from / abs_to;
    double num = 0, den = 0;
    for (std::size_t j = 0; j < pb.from.size(); ++j) {
      std::vector<double> af = centred(pb.from[j].slopes), cf = centred(pb.from[j].intercepts);
      std::vector<double> ct = centred(pb.to[j].intercepts);
      for (std::size_t k = 0; k < af.size(); ++k) {
        double moved = af[k] / r.A;
        num += (cf[k] - ct[k]) * moved;
        den += moved * moved;
      }
    }
    r.K = num / den;
  } else {
    std::vector<double> bf = pooled_b(pb.from), bt = pooled_b(pb.to);
    if (method == Method::MeanSigma && pb.model != Model::OnePL) {
      r.A = sd(bt) / sd(bf);
    } else {
      double af = 0, at = 0;
      for (const Item& it : pb.from) af += it.a;
      for (const Item& it : pb.to) at += it.a;
      r.A = af / at;
    }
    r.K = mean(bt) - r.A * mean(bf);
  }
  r.converged = std::isfinite(r.A) && std::isfinite(r.K);
  return r;
}

// One direction of a characteristic curve criterion: the moved items, carried onto the scale of
// the fixed ones, compared with them at the points of the fixed items' grid.
class Direction {
 public:
  // forward: FROM items onto the TO scale on the TO grid; otherwise TO items onto the FROM scale
  // on the FROM grid.
  Direction(const Problem& pb, Method method, bool forward)
      : model_(pb.model),
        method_(method),
        forward_(forward),
        moved_(forward ? pb.from : pb.to),
        grid_(forward ? pb.to_grid : pb.from_grid) {
    const std::vector<Item>& fixed = forward ? pb.to : pb.from;
    std::array<double, kMaxCategories> p{}, dp{};
    double d = 0;
    for (double theta : grid_.points) {
      if (method_ == Method::StockingLord) {
        double t = 0;
        for (const Item& it : fixed) t += score(model_, it, theta, d);
        target_.push_back(t);
      } else {
        for (const Item& it : fixed) {
          std::size_t n = curves(model_, it, theta, p.data(), dp.data());
          target_.insert(target_.end(), p.begin(), p.begin() + long(n));
        }
      }
    }
  }

  // Adds this direction's value to f and its derivatives in A and K to dA, dK.
  void add(double A, double K, double& f, double& dA, double& dK) const {
    std::array<double, kMaxCategories> p{}, dp{};
    std::size_t at = 0;
    for (std::size_t i = 0; i < grid_.points.size(); ++i) {
      double theta = grid_.points[i], w = grid_.weights[i];
      // The moved items are evaluated at x on their own scale: x = (theta - K) / A for FROM
      // items, x = A theta + K for TO items.
      double x, x_A, x_K;
      if (forward_) {
        x = (theta - K) / A;
        x_A = -x / A;
        x_K = -1 / A;
      } else {
        x = A * theta + K;
        x_A = theta;
        x_K = 1;
      }
      double sum = 0, slope = 0;  // sum of squares at this point, its derivative in x
      if (method_ == Method::StockingLord) {
        double t = 0, dt = 0, d = 0;
        for (const Item& it : moved_) {
          t += score(model_, it, x, d);
          dt += d;
        }
        double diff = t - target_[i];
        sum = diff * diff;
        slope = 2 * diff * dt;
      } else {
        for (const Item& it : moved_) {
          std::size_t n = curves(model_, it, x, p.data(), dp.data());
          for (std::size_t k = 0; k < n; ++k) {
            double diff = p[k] - target_[at++];
            sum += diff * diff;
            slope += 2 * diff * dp[k];
          }
        }
      }
      f += w * sum;
      dA += w * slope * x_A;
      dK += w * slope * x_K;
    }
  }

  // Size of the criterion's terms: the gradient tolerances are taken relative to it.
  double scale() const {
    double w = sum_of(grid_.weights);
    if (method_ == Method::StockingLord) {
      double range = 0;
      for (const Item& it : moved_) range += double(categories(model_, it) - 1);
      return w * range * range;
    }
    double n = 0;
    for (const Item& it : moved_) n += double(categories(model_, it) == 2 ? 1 : categories(model_, it));
    return w * n;
  }

 private:
  Model model_;
  Method method_;
  bool forward_;
  const std::vector<Item>& moved_;
  const Grid& grid_;
  std::vector<double> target_;  // the fixed side, which does not depend on A and K
};

constexpr double kGradientTolerance = 1e-11;  // relative to the criterion's scale
constexpr double kSettledGradient = 1e-9;     // likewise

MethodResult minimize(const Problem& pb, Method method, bool symmetric, const MethodResult& start) {
  MethodResult r;
  r.method = method;
  r.symmetric = symmetric;
  if (pb.model == Model::Nominal && method == Method::StockingLord)
    throw std::invalid_argument("Stocking-Lord is not defined for nominal items");
  if (!start.converged) {
    r.A = r.K = kNaN;
    r.converged = false;
    return r;
  }
  std::vector<Direction> parts;
  parts.emplace_back(pb, method, true);
  if (symmetric) parts.emplace_back(pb, method, false);
  double scale = 0;
  for (const Direction& d : parts) scale += d.scale();
  if (!(scale > 0)) scale = 1;

  // 1PL: the slope coefficient stays at its mean/mean value, only K is fitted.
  bool fixed_A = pb.model == Model::OnePL;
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
  r.gradient_norm = b.gradient_norm;
  r.converged = b.converged;
  return r;
}

}  // namespace

std::string_view method_code(Method m) {
  switch (m) {
    case Method::MeanMean: return "MM";
    case Method::MeanSigma: return "MS";
    case Method::Haebara: return "HB";
    case Method::StockingLord: return "SL";
  }
  return "?";
}

bool is_moment(Method m) { return m == Method::MeanMean || m == Method::MeanSigma; }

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

Item transform_item(Model model, const Item& it, double A, double K) {
  Item t = it;
  if (model == Model::Nominal) {
    for (std::size_t k = 0; k < t.slopes.size(); ++k) {
      t.slopes[k] = it.slopes[k] / A;
      t.intercepts[k] = it.intercepts[k] - K * it.slopes[k] / A;
    }
    return t;
  }
  t.a = it.a / A;
  for (double& b : t.b) b = A * b + K;
  return t;
}

double expected_score(Model model, const Item& it, double theta) {
  double d = 0;
  if (model != Model::Nominal) return score(model, it, theta, d);
  // Categories scored 1 ... m in their order.
  std::array<double, kMaxCategories> p{}, dp{};
  std::size_t n = curves(model, it, theta, p.data(), dp.data());
  double e = 0;
  for (std::size_t k = 0; k < n; ++k) e += double(k + 1) * p[k];
  return e;
}

CriterionValue criterion(const Problem& pb, Method method, bool symmetric, double A, double K) {
  if (is_moment(method)) throw std::invalid_argument("mean/mean and mean/sigma minimize no criterion");
  CriterionValue v;
  Direction(pb, method, true).add(A, K, v.f, v.dA, v.dK);
  if (symmetric) Direction(pb, method, false).add(A, K, v.f, v.dA, v.dK);
  return v;
}

std::vector<MethodResult> solve(const Problem& pb) {
  std::vector<MethodResult> out;
  MethodResult mm = moment(pb, Method::MeanMean);
  for (Method m : pb.methods) {
    if (m == Method::MeanMean)
      out.push_back(mm);
    else if (is_moment(m))
      out.push_back(moment(pb, m));
    else
      out.push_back(minimize(pb, m, false, mm));
  }
  if (pb.symmetric)
    for (Method m : pb.methods)
      if (!is_moment(m)) out.push_back(minimize(pb, m, true, mm));
  for (MethodResult& r : out) r.converged = r.converged && coefficients_valid(r);
  return out;
}

bool coefficients_valid(const MethodResult& r) { return std::isfinite(r.A) && r.A > 0 && std::isfinite(r.K); }

Problem with_anchors(const Problem& pb, std::span<const std::size_t> picks) {
  Problem p;
  p.model = pb.model;
  p.from_grid = pb.from_grid;
  p.to_grid = pb.to_grid;
  p.methods = pb.methods;
  p.symmetric = pb.symmetric;
  p.from.reserve(picks.size());
  p.to.reserve(picks.size());
  for (std::size_t i : picks) {
    p.from.push_back(pb.from.at(i));
    p.to.push_back(pb.to.at(i));
  }
  return p;
}

}  // namespace vordex::link
