// The two exponentials that reach stored results, with a fast path bit-identical to the
// extended-precision evaluation.
#pragma once

namespace vordex {

// float(1 / (1 + e^z)) evaluated in long double; z finite with |z| <= 15.
float logistic_plain(float z);
// float(e^z) evaluated in long double; z finite with |z| <= 30.
float exp_plain(float z);

// The same results, computed in double precision where that provably gives the same float.
float logistic_fast(float z);
float exp_fast(float z);

}  // namespace vordex
