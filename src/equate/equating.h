// One equating computed: the link (given, or computed from the anchors), the forms on the TO
// scale, the true-score and observed-score conversions and, when asked, their bootstrap errors.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/equate_bootstrap.h"
#include "engine/observed_score.h"
#include "engine/true_score.h"
#include "equate/request.h"

namespace vordex::equate {

struct Outcome {
  bool given = false;              // --A/--K: no linking computed
  link::MethodResult link;         // the coefficients used (given: method none, converged)
  std::optional<link::Screening> screening;
  link::EquatingForms forms;       // FROM carried onto the TO scale, TO
  link::Population pop1, pop2;     // on the TO scale
  std::vector<link::TrueScoreRow> tse;
  std::vector<link::ObservedScoreRow> ose;
  // Standard errors, NaN where none: one per tse row and one per ose row.
  std::vector<double> tse_se, ose_se;
  std::optional<link::EquivalentSpread> spread;
  bool delta = false;  // tse_se and ose_se hold the delta method's standard errors
  int bootstrap = 0;
  std::uint64_t seed = 0;
};

// Links (unless given), equates and resamples; throws DataError when the link gives no
// coefficients. A link or a true score that did not converge is reported in the outcome.
Outcome compute(const Request&, const Loaded&, int threads, const link::Cancel* cancel = nullptr);

// The warnings of an outcome for standard error (a link or true scores that did not converge);
// empty when none.
std::vector<std::string> warnings(const Outcome&);

// Whether the computed link (a given one has nothing to converge) and every true score converged:
// the exit status and a batch row's converged flag follow it.
bool converged(const Outcome&);

}  // namespace vordex::equate
