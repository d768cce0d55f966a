// BFGS with a strong Wolfe line search (bracketing, then zoom by safeguarded interpolation).
#include "engine/bfgs.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vordex::link {

namespace {

constexpr double kC1 = 1e-4;  // sufficient decrease
constexpr double kC2 = 0.9;   // curvature
constexpr int kMaxBracket = 40;
constexpr int kMaxZoom = 60;
constexpr double kZoomMargin = 0.1;   // an interpolated step keeps this fraction of the interval from its ends
constexpr double kTinyCriterion = 1e-300;  // the settled test's scale when the criterion is 0
// Two values of the function closer than this many units in the last place of the function are
// one value as far as rounding lets the sum tell: the line search then stops refining its step.
constexpr double kFloorUlps = 16;

double dot(const Vec2& a, const Vec2& b, int n) {
  double s = 0;
  for (int i = 0; i < n; ++i) s += a[i] * b[i];
  return s;
}

double norm(const Vec2& a, int n) { return std::sqrt(dot(a, a, n)); }

double max_abs(const Vec2& a, int n) {
  double m = 0;
  for (int i = 0; i < n; ++i) m = std::max(m, std::fabs(a[i]));
  return m;
}

// One trial point of the line x + alpha p.
struct Trial {
  double alpha = 0, f = 0, slope = 0;
  Vec2 x{}, g{};
  bool finite() const { return std::isfinite(f) && std::isfinite(slope); }
};

class LineSearch {
 public:
  LineSearch(const Objective& f, const Vec2& x, const Vec2& p, int n, double f0, double slope0)
      : f_(f), x_(x), p_(p), n_(n), f0_(f0), slope0_(slope0),
        floor_(kFloorUlps * std::numeric_limits<double>::epsilon() * std::max(std::fabs(f0), kTinyCriterion)) {}

  // Whether the last search stopped because the values along the line differed by no more than
  // rounding: no step can then be shown to lower the function.
  bool at_floor() const { return at_floor_; }

  Trial at(double alpha) const {
    Trial t;
    t.alpha = alpha;
    for (int i = 0; i < 2; ++i) t.x[i] = i < n_ ? x_[i] + alpha * p_[i] : x_[i];
    t.g = {0, 0};
    t.f = f_(t.x, t.g);
    t.slope = dot(t.g, p_, n_);
    return t;
  }

  bool sufficient(const Trial& t) const {
    return t.finite() && t.f <= f0_ + kC1 * t.alpha * slope0_;
  }
  bool curvature(const Trial& t) const { return std::fabs(t.slope) <= -kC2 * slope0_; }

  // Returns a point that satisfies the strong Wolfe conditions, or the best point with a
  // sufficient decrease found; ok is false when no such point was found.
  Trial search(double alpha, bool& ok) const {
    Trial prev;
    prev.alpha = 0;
    prev.f = f0_;
    prev.slope = slope0_;
    prev.x = x_;
    Trial best = prev;
    for (int i = 0; i < kMaxBracket; ++i) {
      Trial t = at(alpha);
      if (!sufficient(t) || (i > 0 && t.f >= prev.f)) return zoom(prev, t, ok);
      best = t;
      if (curvature(t)) {
        ok = true;
        return t;
      }
      if (t.slope >= 0) return zoom(t, prev, ok);
      prev = t;
      alpha *= 2;
    }
    ok = best.alpha > 0;
    return best;
  }

 private:
  // lo has a sufficient decrease and the lowest value so far; the minimizer lies between lo and hi.
  Trial zoom(Trial lo, Trial hi, bool& ok) const {
    for (int j = 0; j < kMaxZoom; ++j) {
      double a = lo.alpha, b = hi.alpha;
      double width = b - a;
      double alpha = 0.5 * (a + b);
      if (hi.finite()) {
        // Minimizer of the quadratic through f(lo), f'(lo) and f(hi).
        double denom = 2 * (hi.f - lo.f - lo.slope * width);
        if (denom > 0) alpha = a - lo.slope * width * width / denom;
      }
      double lo_edge = std::min(a, b) + kZoomMargin * std::fabs(width);
      double hi_edge = std::max(a, b) - kZoomMargin * std::fabs(width);
      if (!(alpha >= lo_edge && alpha <= hi_edge)) alpha = 0.5 * (a + b);
      if (alpha == a || alpha == b) break;  // the interval can no longer be split
      Trial t = at(alpha);
      if (!sufficient(t) || t.f >= lo.f) {
        if (t.finite() && std::fabs(t.f - lo.f) <= floor_) {
          at_floor_ = true;  // the interval's values are one value within rounding
          break;
        }
        hi = t;
      } else {
        if (curvature(t)) {
          ok = true;
          return t;
        }
        if (t.slope * width >= 0) hi = lo;
        lo = t;
      }
    }
    ok = lo.alpha != 0;  // no lower point than the start: the caller judges where it stands
    return lo;
  }

  const Objective& f_;
  Vec2 x_, p_;
  int n_;
  double f0_, slope0_, floor_;
  mutable bool at_floor_ = false;
};

}  // namespace

BfgsResult bfgs(const Objective& objective, Vec2 x0, int n, const BfgsOptions& options) {
  BfgsResult r;
  const Objective f = [&](const Vec2& x, Vec2& g) {
    ++r.evaluations;
    return objective(x, g);
  };
  r.x = x0;
  Vec2 g{0, 0};
  r.f = f(r.x, g);
  r.gradient_norm = norm(g, n);
  if (!std::isfinite(r.f) || !std::isfinite(r.gradient_norm)) return r;  // not converged
  if (max_abs(g, n) <= options.gradient_tolerance) {
    r.converged = true;
    return r;
  }
  // Inverse Hessian approximation, row-major 2x2; the identity until the first update.
  double H[2][2] = {{1, 0}, {0, 1}};
  bool scaled = false;
  while (r.iterations < options.max_iterations) {
    Vec2 p{0, 0};
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) p[i] -= H[i][j] * g[j];
    double slope = dot(g, p, n);
    if (!(slope < 0)) {  // not a descent direction: start again from steepest descent
      H[0][0] = H[1][1] = 1;
      H[0][1] = H[1][0] = 0;
      scaled = false;
      for (int i = 0; i < n; ++i) p[i] = -g[i];
      slope = dot(g, p, n);
    }
    double alpha = 1.0;
    if (!scaled) {
      alpha = options.first_step / norm(p, n);
      if (std::isfinite(options.lower_bound)) alpha = std::min(alpha, (r.f - options.lower_bound) / -slope);
    }
    LineSearch ls(f, r.x, p, n, r.f, slope);
    bool ok = false;
    Trial t = ls.search(alpha, ok);
    if (!ok) break;  // no lower point along the line: judged below
    const bool floor = ls.at_floor();
    ++r.iterations;
    Vec2 s{0, 0}, y{0, 0};
    for (int i = 0; i < n; ++i) {
      s[i] = t.x[i] - r.x[i];
      y[i] = t.g[i] - g[i];
    }
    double f_prev = r.f;
    r.x = t.x;
    r.f = t.f;
    g = t.g;
    r.gradient_norm = norm(g, n);
    if (max_abs(g, n) <= options.gradient_tolerance) {
      r.converged = true;
      return r;
    }
    double decrease = f_prev - r.f;
    if (decrease <= options.criterion_tolerance * std::max(std::fabs(f_prev), kTinyCriterion) &&
        max_abs(g, n) <= options.settled_gradient) {
      r.converged = true;
      return r;
    }
    if (floor) break;  // the step was refined down to rounding: no later one can do better
    double sy = dot(s, y, n);
    if (sy > 0) {
      if (!scaled) {
        // First update: scale the identity to the curvature seen along the step.
        double yy = dot(y, y, n);
        for (int i = 0; i < n; ++i)
          for (int j = 0; j < n; ++j) H[i][j] = i == j ? sy / yy : 0;
        scaled = true;
      }
      // H <- (I - rho s y') H (I - rho y s') + rho s s'
      double rho = 1 / sy;
      double Hy[2] = {0, 0};
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) Hy[i] += H[i][j] * y[j];
      double yHy = 0;
      for (int i = 0; i < n; ++i) yHy += y[i] * Hy[i];
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
          H[i][j] += (1 + rho * yHy) * rho * s[i] * s[j] - rho * (Hy[i] * s[j] + s[i] * Hy[j]);
    }
  }
  // Out of iterations, or the line search found nothing lower: converged only if the gradient
  // is as small as rounding lets it become.
  r.converged = max_abs(g, n) <= options.settled_gradient;
  return r;
}

}  // namespace vordex::link
