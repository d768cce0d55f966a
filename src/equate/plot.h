// The picture of one equating: each method's conversion against the identity line and, below,
// each method's equivalent minus the score, with standard-error bands and Kolen's region marked.
#pragma once

#include <string>

#include "equate/equating.h"
#include "link/plot.h"

namespace vordex::equate {

std::string equate_plot(const Loaded&, const Outcome&, const link::PlotLabels&, link::PlotSize);

}  // namespace vordex::equate
