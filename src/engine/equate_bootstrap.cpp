// The anchor bootstrap of an equating: the link's samples, each equated again.
#include "engine/equate_bootstrap.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "engine/parallel.h"

namespace vordex::link {

// Works in two phases: replicates are solved and equated in parallel, each writing only its own
// slot of reps, then a serial pass reduces the slots to one standard error per equivalent. A
// replicate without a usable result for the requested method and symmetric flag leaves its slot
// empty.
EquivalentSpread bootstrap_equivalents(const Problem& p, Method method, bool symmetric, int samples,
                                       std::uint64_t seed, int threads, const EquateAt& equate, const Solver& solver) {
  const std::size_t n = p.from.size();
  if (n < 2) throw DataError("the bootstrap needs at least 2 anchor items, not " + std::to_string(n));
  if (samples < 2) throw UsageError("the bootstrap needs at least 2 replicates");
  std::vector<std::vector<double>> reps(static_cast<std::size_t>(samples));  // empty: the sample failed
  for_each_index(reps.size(), threads, [&](std::size_t r) {
    try {
      for (const MethodResult& m : solver(with_anchors(p, bootstrap_picks(seed, r, n))))
        if (m.method == method && m.symmetric == symmetric) {
          if (usable(m)) reps[r] = equate(m.A, m.K);
          break;
        }
    } catch (const std::exception&) {
      // Caught per replicate, so one resample that cannot be linked or equated does not end the
      // run.
      reps[r].clear();
    }
  });
  EquivalentSpread out;
  out.samples = samples;
  std::size_t width = 0;
  // Failed slots have length 0; if every replicate failed, se and replicates come back empty.
  for (const auto& r : reps) width = std::max(width, r.size());
  out.se.assign(width, kNaN);
  out.replicates.assign(width, 0);
  for (const auto& r : reps)
    if (r.empty()) ++out.failed_links;
  // Sums in sample order, the same on any number of threads.
  for (std::size_t e = 0; e < width; ++e) {
    long double sum = 0;
    int k = 0;
    for (const auto& r : reps)
      if (e < r.size() && std::isfinite(r[e])) {
        sum += r[e];
        ++k;
      }
    out.replicates[e] = k;
    // Leaves the NaN set above; k - 1 would be 0 for a single value.
    if (k < 2) continue;
    const long double mean = sum / k;
    long double ss = 0;
    for (const auto& r : reps)
      if (e < r.size() && std::isfinite(r[e])) ss += (r[e] - mean) * (r[e] - mean);
    // Replicates 1, 2, NaN, 3 give k = 3, mean 2, ss 2 and se 1.
    out.se[e] = static_cast<double>(std::sqrt(ss / (k - 1)));
  }
  return out;
}

}  // namespace vordex::link
