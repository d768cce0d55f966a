// IRT observed-score equating (Kolen & Brennan 2004, ch. 6): each form's score distribution by the
// Lord-Wingersky recursion, marginal distributions in a synthetic population, and their
// equipercentile equating (ch. 2); population 1's summed-score EAP (Thissen & Orlando 2001).
#pragma once

#include <cstddef>
#include <limits>
#include <span>
#include <vector>

#include "engine/score_forms.h"

namespace vordex::link {

// A population: theta points with weights summing to 1.
struct Population {
  std::vector<double> theta, weight;
};

// The points with weights divided by their sum; DataError when the points and weights differ in
// number, a weight is negative or not finite, a theta is not finite, or the sum is not positive.
Population normalised_population(std::vector<double> theta, std::vector<double> weight);
// The points with the density of normal(mean, sd) at each, divided by its sum.
Population normal_population(const std::vector<double>& points, double mean, double sd);
// The population's points carried by theta* = A theta + K (weights unchanged).
Population carried_population(Population, double A, double K);

// The form's summed-score distribution at theta (Lord-Wingersky, generalised to polytomous
// items): out[x] is the probability of the score form.min + x; out has max - min + 1 entries.
void score_distribution(const ScoreForm&, double theta, std::vector<double>& out);

// Equipercentile equating on unit-spaced integer scores (Kolen & Brennan 2004, ch. 2).
// The cumulative distribution, its last value set to 1 exactly.
std::vector<double> cumulative(std::span<const double> f);
// The percentile rank of the score at index i: 100 [F(i-1) + (F(i) - F(i-1)) / 2], F(-1) = 0.
double percentile_rank(std::span<const double> F, std::size_t i);
// The score on the scale whose cumulative is G (lowest score ymin) at percentile rank P: the
// mean of the upper and the lower inverse, which are one value wherever no frequency is zero.
double percentile_point(std::span<const double> G, double ymin, double P);
// percentile_point's pieces: each inverse interpolates p = P/100 between the cumulatives at the
// indices below and above (G at index -1 is 0); an inverse cut off at an end of the scale (max + 1/2
// or min - 1/2) has below = above = kCutOff.
inline constexpr std::ptrdiff_t kCutOff = -2;
struct PercentileInverse {
  std::ptrdiff_t upper_below = kCutOff, upper_above = kCutOff, lower_below = kCutOff, lower_above = kCutOff;
  double value = 0;
};
PercentileInverse percentile_inverse(std::span<const double> G, double ymin, double P);

struct ObservedScoreRow {
  double score = 0;
  double equivalent = 0;
  double from_freq = 0;                                        // the synthetic FROM marginal
  double to_freq = std::numeric_limits<double>::quiet_NaN();   // the synthetic TO marginal; NaN outside the TO range
  double eap = std::numeric_limits<double>::quiet_NaN();       // population 1's posterior mean (TO scale)
  double eap_sd = std::numeric_limits<double>::quiet_NaN();    // and SD; NaN when the score has probability 0
};

// Whether w1 : w2 can weigh the two populations: both at or above 0, not both 0, and a finite
// sum to divide by (1e308,1e308 overflows it).
bool synthetic_weights_valid(double w1, double w2);

// One row per FROM score min ... max. Population 1 took FROM and population 2 took TO, both on
// the TO scale; the synthetic population weighs them w1 : w2 (divided by w1 + w2). The forms'
// distributions at the points are computed on up to `threads` threads; the figures do not depend
// on their number.
std::vector<ObservedScoreRow> observed_score_equating(const EquatingForms&, const Population& pop1,
                                                      const Population& pop2, double w1, double w2,
                                                      int threads = 1);

}  // namespace vordex::link
