// IRT true-score equating (Kolen & Brennan 2004, ch. 6): the theta of each FROM true score, and the
// TO true score at that theta.
#pragma once

#include <limits>
#include <string>
#include <vector>

#include "engine/score_forms.h"

namespace vordex::link {

// The root finder of TCC_FROM(theta) = score: Newton-Raphson safeguarded by a bracket.
inline constexpr double kNewtonStart = 0.0;        // the first theta
inline constexpr double kNewtonTolerance = 1e-13;  // stop when |step| <= tolerance * (1 + |theta|)
inline constexpr int kNewtonIterations = 200;      // iterations before a score counts as not converged
inline constexpr double kBracketLimit = 1048576.0; // 2^20: the bracket [-1, 1] is doubled out this far at most

// One theta found for a true score: converged false when the root finder stopped without meeting
// its tolerance (theta is then its last iterate) or found no bracket (theta NaN), with the reason.
struct ThetaRoot {
  double theta = std::numeric_limits<double>::quiet_NaN();
  int iterations = 0;
  bool converged = false;
  std::string why;  // empty when converged
};

// The characteristic curve at the points where every root's search begins (the bracket's +-1,
// +-2, +-4, ... and the Newton start), kept from one score of a form to the next: the search of
// each score then takes the same values and decisions as one that computes them afresh.
class StartPoints {
 public:
  explicit StartPoints(const ScoreForm& f) : form_(f) {}
  // The curve and its derivative at theta, kept when theta is one of the starting points.
  double curve(double theta, double& derivative);

 private:
  struct Point {
    double theta, value, derivative;
  };
  const ScoreForm& form_;
  std::vector<Point> kept_;
};

ThetaRoot theta_of_true_score(const ScoreForm&, double score);
ThetaRoot theta_of_true_score(StartPoints&, double score);

// Scores at or below the FROM form's lowest expected score: Kolen's line, or no equivalent.
enum class LowScores { Kolen, None };

struct TrueScoreRow {
  double score = 0;
  double theta = std::numeric_limits<double>::quiet_NaN();       // NaN: interpolated, the maximum, or no value
  double equivalent = std::numeric_limits<double>::quiet_NaN();  // NaN: no value (--tse-low none, no root)
  bool interpolated = false;  // on Kolen's line below the lowest expected score
  bool converged = true;      // the root finder met its tolerance (always true without a root)
  int iterations = 0;
  std::string why;            // why not converged
};

// Every integer FROM score from min to max, or the given scores (each within [min, max]; DataError
// otherwise), in the order given:
//   the maximum                  -> the TO maximum (theta +infinity, shown as none);
//   at or below the lowest       -> Kolen's line through (min_FROM, min_TO) and (lowest_FROM,
//                                   lowest_TO), or no value; with no lower asymptote the minimum
//                                   maps to the minimum;
//   between                      -> TCC_TO(theta) at the theta with TCC_FROM(theta) = score.
// The roots are found on up to `threads` threads; the figures do not depend on their number.
std::vector<TrueScoreRow> true_score_equating(const EquatingForms&, LowScores, const std::vector<double>* scores = nullptr,
                                              int threads = 1);

// The integer scores of a form's range, min to max.
std::vector<double> integer_scores(const ScoreForm&);

}  // namespace vordex::link
