// The picture of one equating: each method's conversion against the identity line and, below,
// each method's equivalent minus the score.
#pragma once

#include <string>

#include "equate/equating.h"

namespace vordex::equate {

std::string equate_plot(const Loaded&, const Outcome&);

}  // namespace vordex::equate
