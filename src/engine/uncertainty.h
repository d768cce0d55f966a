// Standard errors (delete-one-anchor jackknife, anchor bootstrap) and robust-z anchor screening,
// built on the linking engine's solve and with_anchors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cancel.h"
#include "engine/engine.h"
#include "engine/errors.h"

namespace vordex::link {

// The linking that the uncertainty methods repeat: solve, or a stand-in with the same contract.
using Solver = std::function<std::vector<MethodResult>(const Problem&)>;

// `solver` after a look at `cancel` (none: `solver` itself): once a stop is asked, every further
// linking (a sample, a leave-one-out set, a screening round) throws Cancelled at once.
Solver checked(const Solver& solver, const Cancel* cancel);

// The 95 % bootstrap intervals: the replicates' quantiles at these probabilities.
inline constexpr double kIntervalLow = 0.025, kIntervalHigh = 0.975;
// The interquartile range times this estimates a normal distribution's standard deviation
// (1/1.349, rounded as the robust-z rule states it): the robust z divides by it.
inline constexpr double kIqrScale = 0.74;

// Uncertainty of one method's A and K. Fields that a method did not produce are NaN.
struct Spread {
  double se_A = kNaN, se_K = kNaN;
  double cov_AK = kNaN;  // the delta method's covariance of A and K
  // 95 % bootstrap intervals: percentile (the 2.5 % and 97.5 % quantiles of the replicates) and
  // basic (2·estimate minus those quantiles, in reverse order).
  double ci_A_low = kNaN, ci_A_high = kNaN, ci_K_low = kNaN, ci_K_high = kNaN;
  double basic_A_low = kNaN, basic_A_high = kNaN, basic_K_low = kNaN, basic_K_high = kNaN;
  int replicates = 0;  // linkings that entered the figures (leave-one-out sets or bootstrap samples)
  int failed = 0;      // linkings left out: no finite coefficients, or not converged
};

enum class SeKind { None, Jackknife, Bootstrap, Delta };

// The 0 <= p <= 1 quantile of the values, by linear interpolation between order statistics:
// h = (n − 1)·p, x[⌊h⌋] + (h − ⌊h⌋)·(x[⌊h⌋+1] − x[⌊h⌋]) on the sorted values, NaN values left
// out. NaN when none is left.
double quantile(std::vector<double> values, double p);

// Delete-one-anchor jackknife: for every anchor i the linking without it, then for A and K of
// each method SE = √((n−1)/n · Σ(θ₍ᵢ₎ − θ̄)²). One Spread per entry of solve's result, same order.
// Needs at least three anchors (two remain in every leave-one-out set; DataError otherwise). A
// method whose leave-one-out linkings did not all succeed gets no SE (NaN) and a failure count.
std::vector<Spread> jackknife(const Problem&, const Solver& = solve);

// The linking of one anchor subset (positions in p's anchors, a position repeated as often as it
// was drawn); an empty result when the engine refused it. Every resampling links its subsets so.
std::vector<MethodResult> try_solve(const Problem& p, std::span<const std::size_t> picks, const Solver& = solve);

// The generator behind the bootstrap: splitmix64, a fixed algorithm, so that a seed gives the
// same numbers on every machine and library.
class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next();
  // Uniform on 0 … n−1 (n > 0), by rejection: no bias and no library distribution.
  std::uint64_t below(std::uint64_t n);

 private:
  std::uint64_t state_;
};

// The anchor picks of one bootstrap replicate: n draws with replacement from 0 … n−1, from a
// generator seeded by the run seed and the replicate index alone.
std::vector<std::size_t> bootstrap_picks(std::uint64_t seed, std::size_t replicate, std::size_t n);

// Anchor bootstrap: B samples of the anchor pairs with replacement, each linked afresh (every
// method from its own mean/mean start). SE is the replicates' standard deviation (divisor B−1);
// intervals as in Spread. The replicates are spread over `threads` threads; the result does not
// depend on their number.
std::vector<Spread> bootstrap(const Problem&, int replicates, std::uint64_t seed, int threads = 1,
                              const Solver& = solve);

// Robust-z screening of the anchors.
inline constexpr double kDefaultCut = 2.7;

// One anchor's statistics in a screening round.
struct AnchorZ {
  std::size_t index = 0;         // position in the original anchor list
  std::string id;                // FROM item id
  double difficulty_diff = 0;    // TO difficulty (graded: mean threshold) minus the FROM one
                                 // carried onto the TO scale by the round's mean/sigma link
  double log_slope_ratio = 0;    // log(a_TO / a_FROM)
  double z_difficulty = kNaN;    // NaN when that statistic could not be scaled (IQR 0)
  double z_slope = kNaN;
  bool flagged = false;
};

struct ScreenRound {
  std::vector<AnchorZ> anchors;              // the anchors still in, with their statistics
  std::vector<std::string> flagged;          // ids flagged in this round (empty in the last)
  std::vector<MethodResult> before, after;   // coefficients with and without the flagged items
  bool difficulty_scaled = true, slope_scaled = true;  // false: IQR 0, that statistic flags nothing
  double scale_A = 1, scale_K = 0;           // the mean/sigma link the difficulty differences follow
};

struct Screening {
  double cut = kDefaultCut;
  std::vector<ScreenRound> rounds;     // the last round flags nothing
  std::vector<std::size_t> kept;       // positions of the anchors kept, ascending
  std::vector<std::string> dropped;    // ids of the dropped anchors, in the order dropped
};

// A screen that would drop more than half the anchors: the rounds up to it, the last one with the
// anchors it flagged (and did not drop), so that the failure can be shown as the rounds were.
struct ScreenFailure : DataError {
  ScreenFailure(const std::string& what, Screening rounds) : DataError(what), partial(std::move(rounds)) {}
  Screening partial;
};

// Screens the anchors of a 1-3PL or graded problem: robust z of each anchor's difficulty
// difference (after the mean/sigma link of the anchors still in) and log slope ratio,
// z = (d − median d)/(0.74·IQR d); anchors with |z| > cut on
// either are dropped and the rest relinked, until a round flags none. Dropping more than half the
// anchors is a ScreenFailure naming the items, every round and the way on; a nominal problem is a
// UsageError.
Screening screen(const Problem&, double cut, const Solver& = solve);

// Everything asked of one linking: screening (first, when asked), the coefficients, and their
// standard errors on the anchors that remain.
struct Analysis {
  std::vector<MethodResult> results;
  std::vector<Spread> spread;          // empty without a standard error, else one per result
  std::optional<Screening> screening;
  SeKind se = SeKind::None;
  int bootstrap_replicates = 0;
  std::uint64_t seed = 0;
};

struct AnalysisOptions {
  SeKind se = SeKind::None;
  int bootstrap = 1000;
  std::uint64_t seed = 1;
  std::optional<double> screen_cut;   // no value: no screening
  int threads = 1;                    // bootstrap replicates in parallel
  const Cancel* cancel = nullptr;     // a stop asked ends the analysis with Cancelled
};

Analysis analyse(const Problem&, const AnalysisOptions&, const Solver& = solve);

}  // namespace vordex::link
