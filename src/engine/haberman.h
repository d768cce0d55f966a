// Haberman's simultaneous linking of many forms by least squares: log-slopes first, then the
// locations, with the base form fixed; plain, or robust by Huber-weighted refits.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "engine/model.h"

namespace vordex::link {

// One observation of a two-way fit y = u_unit + v_form + e.
struct Observation {
  std::size_t unit = 0, form = 0;
  double y = 0;
};

// The fit of one step: v by form (v_base = 0), u by unit, the weights of the last fit, the
// refits a robust fit took (0 for least squares) and the residuals' robust scale.
struct TwoWayFit {
  std::vector<double> v, u, weights;
  int passes = 0;
  double scale = 0;
};

// The Huber tuning constant (95 % efficiency under normal errors) and the robust fit's limits.
inline constexpr double kHuberTuning = 1.345;
inline constexpr double kMadNormal = 0.6745;      // the median absolute deviation of a standard normal
inline constexpr double kRobustTolerance = 1e-12; // stop when no form effect moves by more
inline constexpr int kRobustPasses = 500;         // most refits

// Weighted least squares of y = u_unit + v_form with v_base = 0, by the reduced normal equations
// (docs/behaviour.md); throws DataError naming `forms_named` when the observations leave a form's
// effect undetermined. Robust: iteratively reweighted with Huber weights on the residuals scaled
// by their median absolute deviation. `times`, when given, holds how many times each observation
// counts (a whole number from 1 up, as a bootstrap sample repeats it): its least-squares weight is
// multiplied by it and the median absolute deviation counts it that many times; the weights
// reported are the Huber weights alone.
TwoWayFit fit_two_way(const std::vector<Observation>&, std::size_t forms, std::size_t units, std::size_t base,
                      bool robust, const std::vector<std::string>& form_names, const std::vector<double>& times = {});

// The reduced normal equations of weighted observations (docs/behaviour.md): M (forms - 1 square,
// the base left out, forms in order), r, and each unit's total weight W_j.
void normal_equations(const std::vector<Observation>&, const std::vector<double>& w, std::size_t forms,
                      std::size_t units, std::size_t base, std::vector<double>& M, std::vector<double>& r,
                      std::vector<double>& Wj);
// Solves M X = R for `columns` right-hand sides at once (R row-major, forms - 1 rows, overwritten by
// X) by Gaussian elimination with partial pivoting; DataError when M is singular.
void solve_normal(std::vector<double> M, std::vector<double>& R, std::size_t columns);

// The forms and their common items as the simultaneous linking sees them.
struct CommonItems {
  std::vector<std::string> names;                  // form names
  std::vector<std::vector<Item>> items;            // every item of each form (slopes logistic)
  // Per link: its FROM and TO form and its anchor pairs (0-based positions in those forms).
  struct Link {
    std::size_t from = 0, to = 0;
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
  };
  std::vector<Link> links;
};

// One residual of the simultaneous fit.
struct HabermanResidual {
  bool slope = true;       // the log-slope step, else the location step
  std::size_t form = 0;    // form index
  std::size_t item = 0;    // 0-based position in the form
  std::string unit;        // the common item: "FORM:ITEM" of its first member (least form name, position)
  std::string parameter;   // a, b, or b1..bm (thresholds, steps)
  double observed = 0;     // log(D a), or the form's b
  double fitted = 0;       // u_j + v_f, or beta_j (base scale)
  double residual = 0;     // observed - fitted (log scale), or A_f b + K_f - beta_j (base scale)
  double weight = 1;       // of the last fit
  double z = 0;            // residual over its step's robust scale (0 when the scale is 0)
};

struct HabermanResult {
  bool robust = false;
  std::vector<double> A, K;  // by form; the base (1, 0)
  int passes_slope = 0, passes_location = 0;
  double scale_slope = 0, scale_location = 0;
  std::vector<HabermanResidual> residuals;  // slopes first, then locations, in unit order
  std::vector<std::size_t> drift;           // residual indices, largest |z| first (kDriftShown)
};

// Where an observation of the simultaneous fit came from: its form, the item's position in the
// form, and which of the item's slope values (step 1) or location values (step 2) it is.
struct ObservationSource {
  std::size_t form = 0, item = 0, value = 0;
};

// A fit's two steps as made: their observations (the location step's y = A_f b), where each came
// from, the weights of each step's last fit and its number of units.
struct FitObservations {
  struct Step {
    std::vector<Observation> obs;
    std::vector<ObservationSource> source;
    std::vector<double> weights;
    std::size_t units = 0;
  } slope, location;
};

// How many residuals the drift list names.
inline constexpr std::size_t kDriftShown = 10;

// The common items: the (form, position) nodes joined by the links' anchor pairs, one common item
// per group of two or more. Items with a free slope give slope observations log(D a); every
// pooled location value (1-3PL b, graded thresholds, steps) a location observation; items of
// models with neither (nominal) take no part.
HabermanResult haberman(const CommonItems&, std::size_t base, bool robust);
// The same fit (constants and passes alone) with its observations as made.
HabermanResult haberman_observed(const CommonItems&, std::size_t base, bool robust, FitObservations&);

// How many times each anchor pair of each link takes part in a refit: counts[l][k] for pair k of
// link l, 0 where it is left out (a jackknife's pair) or was not drawn (a bootstrap sample's).
using PairCounts = std::vector<std::vector<int>>;

// The simultaneous fit again on the anchor pairs the counts keep, as the standard errors refit it:
// the common items are the groups the kept pairs join, and each observation counts as many times
// as the most often drawn kept pair that holds its (form, item) (an item common to two forms only:
// its pair's count, as if the sample listed the item that many times). The constants and passes
// alone (no residuals); DataError as haberman() where a form is no longer joined to the base.
HabermanResult haberman_refit(const CommonItems&, std::size_t base, bool robust, const PairCounts& counts);

}  // namespace vordex::link
