// Summary statistics of transformed values from single-precision running sums.
#pragma once

#include "fmtio/runtime.h"
#include "core/context.h"

namespace vordex {

// A running sum and sum of squares, each stored as a 32-bit real after every addition, so the
// statistics depend on the order in which values are added.
struct RunningSums {
  float sum = 0.0f;    // S: sum of the values
  float sumsq = 0.0f;  // Q: sum of their squares
  void add(float x) {
    sum = float(ld(sum) + x);
    sumsq = float(ld(sumsq) + ld(x) * x);
  }
};

// Mean, sample variance (divisor n - 1, one-pass form) and standard deviation, each stored as a
// 32-bit real. The arithmetic has no guards: fewer than two values, or a variance that rounding
// makes slightly negative, give infinities or not-a-numbers, and the square root warns.
struct SampleStats {
  float mean = 0.0f;
  float variance = 0.0f;
  float sd = 0.0f;
};

// Where the square root is taken of: the variance as stored (the abilities' TVAR), or the
// variance as computed, before it is rounded (the item statistics name it only in a formula).
enum class RootOf { StoredVariance, ComputedVariance };

inline SampleStats summarize(fmtio::Runtime& rt, const RunningSums& s, float n, RootOf root) {
  SampleStats r;
  r.mean = float(ld(s.sum) / n);
  const ld variance = (ld(n) * s.sumsq - ld(s.sum) * s.sum) / (ld(n) * (ld(n) - 1));
  r.variance = float(variance);
  r.sd = float(rt.sqrt(root == RootOf::StoredVariance ? ld(r.variance) : variance));
  return r;
}

}  // namespace vordex
