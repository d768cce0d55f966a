// Standard errors of score equivalents by the anchor bootstrap: each sample of the link's anchor
// pairs is linked afresh and the equating rerun with its coefficients.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/engine.h"
#include "engine/uncertainty.h"

namespace vordex::link {

// The equivalents of one equating with the coefficients (A, K), in a fixed order; NaN for an
// equivalent the equating could not give (a true score whose root did not converge). May throw:
// the sample is then counted as failed.
using EquateAt = std::function<std::vector<double>(double A, double K)>;

struct EquivalentSpread {
  std::vector<double> se;  // per equivalent: the SD of its finite replicates (divisor count - 1); NaN with fewer than 2
  std::vector<int> replicates;  // per equivalent: the samples that gave it a finite value
  int samples = 0;         // the bootstrap samples drawn
  int failed_links = 0;    // samples whose link gave no usable coefficients, or whose equating failed
};

// The samples are those of the link command's bootstrap (bootstrap_picks of the same seed), each
// linked with the method (and symmetric variant) given; samples in slots of their own, so the
// figures do not depend on `threads`. DataError with fewer than 2 anchors.
EquivalentSpread bootstrap_equivalents(const Problem&, Method, bool symmetric, int samples, std::uint64_t seed,
                                       int threads, const EquateAt&, const Solver& = solve);

}  // namespace vordex::link
