// Linking engine: item models, linking criteria, minimizer and grid in double precision.
#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/covariance.h"
#include "engine/method.h"
#include "engine/model.h"

namespace vordex::link {

// The item parameters an item file may hold, as read: a slope (a, or a nominal category slope in
// magnitude) at most kMaxSlope, a location (b, a threshold, a nominal intercept) at most
// kMaxLocation in magnitude. Published calibrations stay far inside; beyond, the criteria and the
// moments overflow or lose every digit, and a result would be an accident of rounding.
inline constexpr double kMaxSlope = 1e3;
inline constexpr double kMaxLocation = 1e3;
// A slope is held away from 0 as it is from infinity: at kMinSlope an item is all but flat and its
// powers and ratios are still normal numbers; a subnormal slope gave a moment method's "converged"
// A of 5e-324.
inline constexpr double kMinSlope = 1e-8;
// The scaling constant D a test's slopes were estimated with (1, 1.7, 1.702 as published) lies in
// [kMinScaling, kMaxScaling], and D times each slope, the slope the criteria use, within the slope
// limits: a larger D once made every criterion flat and the minimizer stop at its start.
inline constexpr double kMinScaling = 1e-3;
inline constexpr double kMaxScaling = 1e3;
// A figure that could not be computed.
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Ability points and their weights.
struct Grid {
  std::vector<double> points, weights;
};

// How the methods treat nominal and multiple-choice anchors where published programs differ. Each
// false is vordex's own rule.
struct CategoryRules {
  bool pool_categories = false;   // mm, ms pool every category slope a_k and location -c_k/a_k (a_k != 0)
  bool score_categories = false;  // sl scores nominal and mcm categories by position (0 ... m-1; mcm 1 ... m)
  bool latent_curve = false;      // hb compares an mcm item's latent category curve too
};

// One linking: every anchor pair carries its own model (from[i] and to[i] the same one).
struct Problem {
  CategoryRules rules;
  std::vector<Item> from, to;  // anchor pairs: from[i] and to[i] are the same item
  Grid from_grid, to_grid;     // the symmetric criteria use both
  std::vector<Method> methods; // in the order requested
  bool symmetric = false;      // also report the symmetric HB and SL
  // The sampling covariance of each form's item parameters (the delta method's standard errors);
  // none: that form's parameters are taken as known.
  std::shared_ptr<const ParamCovariance> from_cov, to_cov;
};

struct MethodResult {
  Method method = Method::MeanMean;
  bool symmetric = false;
  double A = 1, K = 0, criterion = 0;
  int iterations = 0;
  int evaluations = 0;  // of the criterion, by the minimizer
  double gradient_norm = 0;
  bool converged = true;
};

// The one rule of usable linking constants, for every command, output and resampling: A a
// positive finite number and K finite. Other constants link nothing (A <= 0 turns the scale
// over); a result without them is never reported as converged.
bool usable_constants(double A, double K);
// A result a resampling, a composition or an output may use: converged, with usable constants.
bool usable(const MethodResult&);

// "HB" or "HB symmetric": a method as named in tables, pictures and messages.
std::string method_label(const MethodResult&);

// points equally spaced from lo to hi, both included; unit weights, or standard normal density
// weights normalized to sum 1.
Grid make_grid(int points, double lo, double hi, bool normal_weights);

// A characteristic curve criterion (Haebara or Stocking-Lord, plain or symmetric) at (A, K), with
// its derivatives in A and K.
struct CriterionValue {
  double f = 0, dA = 0, dK = 0;
};
CriterionValue criterion(const Problem&, Method, bool symmetric, double A, double K);
// The same at each coefficient pair (A, K) of `at`, the fixed side set up once (as a minimization
// does): each value the bits criterion gives at that pair.
std::vector<CriterionValue> criterion_at(const Problem&, Method, bool symmetric,
                                         const std::vector<std::pair<double, double>>& at);

// The anchor pairs a method takes and leaves out, and why: Haebara takes every pair; Stocking-Lord
// leaves out the items without an expected score (nominal, multiple-choice); the moment methods
// leave out the items without values to pool, except that mean/mean takes an all-nominal anchor set
// by the nominal definition. A method with no anchor left is refused with the reason.
struct AnchorUse {
  std::size_t used = 0, left_out = 0;
  std::string reason;       // why the left-out ones are (empty when none can be)
  std::vector<bool> takes;  // for each anchor pair, whether the method takes it
};
AnchorUse anchor_use(const Problem&, Method);

// Whether every item's slope is fixed (1PL, PCM): the curve methods then keep A at its mean/mean
// value and fit K alone.
bool slopes_fixed(const std::vector<Item>& items);
// Whether every anchor is nominal: the moment methods then take the category-centred definition.
bool all_centred(const Problem&);
// Whether an item adds slope and location values to the moment methods' pooled ones.
bool moment_pooled(const Item&);
// Whether anchor pair j takes part in a criterion: Stocking-Lord compares expected scores, so
// items without one are left out; Haebara takes every pair.
bool takes_part(const Problem&, std::size_t j, Method);

// Every requested method (and, with symmetric, the symmetric HB/SL after the plain ones).
// Deterministic: the same Problem gives the same bits on every thread.
std::vector<MethodResult> solve(const Problem&);

// The problem with the anchor pairs picks[0], picks[1], ... (repeats allowed, for the bootstrap).
Problem with_anchors(const Problem&, std::span<const std::size_t> picks);

// The problem the other way round: TO items and grid as FROM, FROM as TO (its links carry TO onto FROM).
Problem swapped(Problem);

}  // namespace vordex::link
