// True-score equating: the Newton-Raphson root of the FROM characteristic curve, Kolen's line below.
#include "engine/true_score.h"

#include <algorithm>
#include <cmath>
#include <span>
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

namespace {

// One score's search for its root: the bracket, then Newton-Raphson steps safeguarded by it.
struct Search {
  double score = 0;
  double lo = -1, hi = 1;  // the bracket: lo below the root, hi above it
  double th = 0;           // the current iterate
  bool done = false;
  ThetaRoot out;
};

// The bracket, doubled outward from [-1, 1] at the kept starting points, and the first iterate;
// done (with why) when there is none.
void bracket(StartPoints& points, Search& s) {
  double d = 0;
  auto residual = [&](double th) { return points.curve(th, d) - s.score; };
  while (!(residual(s.lo) < 0)) {
    s.lo *= 2;
    if (s.lo < -kBracketLimit) {
      s.out.why = "the characteristic curve stays at or above " + number_text(s.score) + " down to theta " +
                  number_text(-kBracketLimit);
      s.done = true;
      return;
    }
  }
  while (!(residual(s.hi) > 0)) {
    s.hi *= 2;
    if (s.hi > kBracketLimit) {
      s.out.why = "the characteristic curve stays at or below " + number_text(s.score) + " up to theta " +
                  number_text(kBracketLimit);
      s.done = true;
      return;
    }
  }
  s.th = std::min(std::max(kNewtonStart, s.lo), s.hi);
}

// One Newton step from the curve's value and derivative d at the iterate.
void newton_step(Search& s, double value, double d) {
  const double r = value - s.score;
  const int it = ++s.out.iterations;
  if (r == 0) {
    s.out.theta = s.th;
    s.out.converged = true;
    s.done = true;
    return;
  }
  if (r < 0)
    s.lo = std::max(s.lo, s.th);  // the root is above th
  else
    s.hi = std::min(s.hi, s.th);  // the root is below th
  double next = d > 0 ? s.th - r / d : std::nan("");
  // A Newton step that leaves the bracket (or a flat curve) gives way to bisection.
  if (!(s.lo < next && next < s.hi)) next = 0.5 * (s.lo + s.hi);
  if (std::abs(next - s.th) <= kNewtonTolerance * (1 + std::abs(s.th))) {
    s.out.theta = next;
    s.out.converged = true;
    s.done = true;
    return;
  }
  s.th = next;
  if (it == kNewtonIterations) {
    s.out.theta = s.th;
    s.out.why = "no convergence in " + std::to_string(kNewtonIterations) + " iterations";
    s.done = true;
  }
}

// Up to kTogether scores' roots at once: each search takes the steps it takes alone, the curve
// at the searches' iterates evaluated together (characteristic_curves gives each the bits of
// the curve alone).
constexpr std::size_t kTogether = 4;
void theta_of_true_scores(StartPoints& points, const ScoreForm& form, std::span<const double> scores,
                          ThetaRoot* out) {
  Search s[kTogether];
  for (std::size_t k = 0; k < scores.size(); ++k) {
    s[k].score = scores[k];
    bracket(points, s[k]);
  }
  for (bool searching = true; searching;) {
    searching = false;
    double th[kTogether], value[kTogether], d[kTogether];
    std::size_t who[kTogether], n = 0;
    for (std::size_t k = 0; k < scores.size(); ++k) {
      if (s[k].done) continue;
      searching = true;
      if (starting_point(s[k].th)) {  // kept (the Newton start, mostly)
        double dk = 0;
        const double v = points.curve(s[k].th, dk);
        newton_step(s[k], v, dk);
      } else {
        who[n] = k, th[n++] = s[k].th;
      }
    }
    if (n == 0) continue;
    characteristic_curves(form, std::span<const double>(th, n), value, d);
    for (std::size_t i = 0; i < n; ++i) newton_step(s[who[i]], value[i], d[i]);
  }
  for (std::size_t k = 0; k < scores.size(); ++k) out[k] = std::move(s[k].out);
}

}  // namespace

ThetaRoot theta_of_true_score(StartPoints& points, double score) {
  Search s;
  s.score = score;
  bracket(points, s);
  while (!s.done) {
    double d = 0;
    const double value = points.curve(s.th, d);
    newton_step(s, value, d);
  }
  return s.out;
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
    // The rows whose theta is searched for, kTogether at a time.
    std::size_t searched[kTogether], n = 0;
    auto search = [&] {
      double t[kTogether], theta[kTogether], to_score[kTogether], d[kTogether];
      ThetaRoot root[kTogether];
      for (std::size_t k = 0; k < n; ++k) t[k] = scores[searched[k]];
      theta_of_true_scores(points, from, std::span<const double>(t, n), root);
      std::size_t found = 0;
      for (std::size_t k = 0; k < n; ++k)
        if (std::isfinite(root[k].theta)) theta[found++] = root[k].theta;
      characteristic_curves(to, std::span<const double>(theta, found), to_score, d);
      for (std::size_t k = 0, f = 0; k < n; ++k) {
        TrueScoreRow& row = rows[searched[k]];
        row.theta = root[k].theta;
        row.iterations = root[k].iterations;
        row.converged = root[k].converged;
        row.why = std::move(root[k].why);
        if (std::isfinite(root[k].theta)) row.equivalent = to_score[f++];
      }
      n = 0;
    };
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
        searched[n++] = i;
        if (n == kTogether) search();
      }
    }
    if (n > 0) search();
  });
  return rows;
}

}  // namespace vordex::link
