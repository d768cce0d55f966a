// The picture of a chain: every form's constants onto the base, per method, with intervals.
#pragma once

#include <string>

#include "chain/network.h"
#include "chain/plan.h"
#include "link/chart.h"

namespace vordex::chain {

// Two panels, A and K onto the base, the forms along the x axis in plan order; one marker per
// method and form, with its 95 % interval where there are standard errors (the bootstrap's
// percentile interval, else ±1.96 SE); the simultaneous fits beside the link methods.
std::string chain_plot(const Plan&, const ChainResult&, link::PlotSize);

}  // namespace vordex::chain
