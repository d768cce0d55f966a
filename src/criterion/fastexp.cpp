// Placeholder: both paths use the extended-precision evaluation until the fast path is built.
#include "criterion/fastexp.h"

#include <cmath>

namespace vordex {
float logistic_plain(float z) { return float(1.0L / (1.0L + expl((long double)z))); }
float exp_plain(float z) { return float(expl((long double)z)); }
float logistic_fast(float z) { return logistic_plain(z); }
float exp_fast(float z) { return exp_plain(z); }
}  // namespace vordex
