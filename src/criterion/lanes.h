// Two doubles (or two 64-bit integers) at a time: the vector types the fast exponential and the
// batched criterion compute with, and the sign bits of a lane mask.
#pragma once

#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vordex::lanes {

using v2d = double __attribute__((vector_size(16)));
using v2i = std::int64_t __attribute__((vector_size(16)));
using v2u = std::uint64_t __attribute__((vector_size(16)));
using v2f = float __attribute__((vector_size(8)));

// The sign bits of the two lanes as a two-bit mask (lane 0 in bit 0).
inline int sign_mask(v2i v) {
#if defined(__SSE2__)
  return _mm_movemask_pd(reinterpret_cast<__m128d>(v));
#else
  return int(std::uint64_t(v[0]) >> 63) | int(std::uint64_t(v[1]) >> 63) << 1;
#endif
}

}  // namespace vordex::lanes
