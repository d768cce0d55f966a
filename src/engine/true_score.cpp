// True-score equating: the Newton-Raphson root of the FROM characteristic curve, Kolen's line below.
#include "engine/true_score.h"

#include <cmath>
#include <sstream>

#include "engine/errors.h"
#include "engine/parallel.h"

namespace vordex::link {

namespace {

std::string number_text(double x) {
  std::ostringstream s;
  s.precision(12);
  s << x;
  return s.str();
}

// The Newton start, or a point of the bracket's doubling: +-2^j for j >= 0.
bool starting_point(double theta) {
  int exponent = 0;
  return theta == kNewtonStart || (std::abs(theta) >= 1 && std::frexp(std::abs(theta), &exponent) == 0.5);
}

}  // namespace

double StartPoints::curve(double theta, double& derivative) {
  if (!starting_point(theta)) return characteristic_curve(form_, theta, derivative);
  for (const Point& p : kept_)
    if (p.theta == theta) {
      derivative = p.derivative;
      return p.value;
    }
  const double v = characteristic_curve(form_, theta, derivative);
  kept_.push_back({theta, v, derivative});
  return v;
}

ThetaRoot theta_of_true_score(const ScoreForm& f, double score) {
  StartPoints fresh(f);
  return theta_of_true_score(fresh, score);
}

ThetaRoot theta_of_true_score(StartPoints& points, double score) {
  ThetaRoot out;
  double d = 0;
  auto residual = [&](double th) { return points.curve(th, d) - score; };
  // The bracket: lo below the root, hi above it, doubled outward from [-1, 1].
  double lo = -1, hi = 1;
  while (!(residual(lo) < 0)) {
    lo *= 2;
    if (lo < -kBracketLimit) {
      out.why = "the characteristic curve stays at or above " + number_text(score) + " down to theta " +
                number_text(-kBracketLimit);
      return out;
    }
  }
  while (!(residual(hi) > 0)) {
    hi *= 2;
    if (hi > kBracketLimit) {
      out.why = "the characteristic curve stays at or below " + number_text(score) + " up to theta " +
                number_text(kBracketLimit);
      return out;
    }
  }
  double th = std::min(std::max(kNewtonStart, lo), hi);  // current iterate
  for (int it = 1; it <= kNewtonIterations; ++it) {
    const double r = residual(th);
    out.iterations = it;
    if (r == 0) {
      out.theta = th;
      out.converged = true;
      return out;
    }
    if (r < 0)
      lo = std::max(lo, th);  // the root is above th
    else
      hi = std::min(hi, th);  // the root is below th
    double next = d > 0 ? th - r / d : std::nan("");
    // A Newton step that leaves the bracket (or a flat curve) gives way to bisection.
    if (!(lo < next && next < hi)) next = 0.5 * (lo + hi);
    if (std::abs(next - th) <= kNewtonTolerance * (1 + std::abs(th))) {
      out.theta = next;
      out.converged = true;
      return out;
    }
    th = next;
  }
  out.theta = th;
  out.why = "no convergence in " + std::to_string(kNewtonIterations) + " iterations";
  return out;
}

std::vector<double> integer_scores(const ScoreForm& f) {
  std::vector<double> s;
  for (double x = f.min; x <= f.max; x += 1) s.push_back(x);
  return s;
}

std::vector<TrueScoreRow> true_score_equating(const EquatingForms& forms, LowScores low,
                                              const std::vector<double>* given, int threads) {
  const ScoreForm& from = forms.from;
  const ScoreForm& to = forms.to;
  const std::vector<double> all = given ? std::vector<double>() : integer_scores(from);
  const std::vector<double>& scores = given ? *given : all;
  for (double t : scores)
    if (!(from.min <= t && t <= from.max))
      throw DataError("true score " + number_text(t) + " is outside the FROM score range " + number_text(from.min) +
                      " to " + number_text(from.max));
  std::vector<TrueScoreRow> rows(scores.size());
  // The scores in runs, each run with its own kept starting points (a kept point is the curve's
  // value itself, so which run computed it first changes nothing).
  threads = equating_threads(forms, threads);
  const std::size_t runs = std::min<std::size_t>(scores.size(), 8 * std::size_t(std::max(1, threads)));
  for_each_index(runs, threads, [&](std::size_t run) {
    StartPoints points(from);
    for (std::size_t i = run * scores.size() / runs; i < (run + 1) * scores.size() / runs; ++i) {
      const double t = scores[i];
      TrueScoreRow& row = rows[i];
      row.score = t;
      if (t == from.max) {
        row.equivalent = to.max;
      } else if (t <= from.lowest) {
        if (low == LowScores::Kolen) {
          row.interpolated = true;
          // Kolen's line: with --score 0 the line through (0, 0) and (sum c_FROM, sum c_TO).
          row.equivalent = from.lowest == from.min
                               ? to.min
                               : to.min + (t - from.min) * (to.lowest - to.min) / (from.lowest - from.min);
        }
      } else {
        ThetaRoot root = theta_of_true_score(points, t);
        row.theta = root.theta;
        row.iterations = root.iterations;
        row.converged = root.converged;
        row.why = root.why;
        double d = 0;
        if (std::isfinite(root.theta)) row.equivalent = characteristic_curve(to, root.theta, d);
      }
    }
  });
  return rows;
}

}  // namespace vordex::link
