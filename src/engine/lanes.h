// Four doubles operated on at once: the loops of the models and criteria that run across grid
// points or scores. Each lane makes exactly the operations of the scalar code, so the results are
// the same bits whichever instructions carry them (AVX2 in the clones built for it, two SSE2
// halves otherwise).
#pragma once

#include <cstring>

// Lanes cross function boundaries only by reference (see load_lanes), so the register convention
// for vector values, which differs with and without AVX, never applies.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace vordex::link {

using Lanes = double __attribute__((vector_size(32)));

// By reference, never by value: a vector passed or returned by value takes a register convention
// that differs with and without AVX, and some compilers refuse such a call in the portable clone.
[[gnu::always_inline]] inline void load_lanes(Lanes& v, const double* p) { std::memcpy(&v, p, sizeof v); }
[[gnu::always_inline]] inline void store_lanes(double* p, const Lanes& v) { std::memcpy(p, &v, sizeof v); }

}  // namespace vordex::link
