// Four doubles operated on at once: the loops of the models and criteria that run across grid
// points or scores. Each lane makes exactly the operations of the scalar code, so the results are
// the same bits whichever instructions carry them (AVX2 in the clones built for it, two SSE2
// halves otherwise).
#pragma once

#include <cstring>

// Every function taking or giving lanes is inlined into the function that uses them, so the
// register convention for such values (which differs with and without AVX) never applies.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace vordex::link {

using Lanes = double __attribute__((vector_size(32)));

[[gnu::always_inline]] inline Lanes load_lanes(const double* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
[[gnu::always_inline]] inline void store_lanes(double* p, Lanes v) { std::memcpy(p, &v, sizeof v); }

}  // namespace vordex::link
