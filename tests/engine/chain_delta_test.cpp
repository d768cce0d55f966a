// The Wald test's pseudo-inverse on a covariance of known eigenvalues, at every scale of units.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/chain_delta.h"

namespace vordex::link {
namespace {

// V = Q diag(1, 1e-5, 0) Q' and d = Q (1, 3e-3, 0.5), Q the reflection I - 2 v v' with v = (1, 2, 2)/3,
// both times s (d) and s^2 (V): the eigenvalue 1e-5 of the largest is kept, the zero one (at rounding
// level once rotated) dropped although d leaves the range of V, so W = 1^2/1 + (3e-3)^2/1e-5 = 1.9 on
// 2 degrees of freedom, p = exp(-1.9/2), whatever the scale s (the tolerance is relative to the
// largest eigenvalue, not absolute).
TEST(WaldTest, ThePseudoInverseKeepsTheEigenvaluesAboveItsRelativeToleranceAtEveryScale) {
  const double Q[3][3] = {{7.0 / 9, -4.0 / 9, -4.0 / 9}, {-4.0 / 9, 1.0 / 9, -8.0 / 9}, {-4.0 / 9, -8.0 / 9, 1.0 / 9}};
  const double lambda[3] = {1, 1e-5, 0}, p[3] = {1, 3e-3, 0.5};
  for (double s : {1.0, 1e-12, 1e6}) {
    SCOPED_TRACE(s);
    std::vector<double> d(3, 0.0), V(9, 0.0);
    for (int i = 0; i < 3; ++i)
      for (int k = 0; k < 3; ++k) {
        d[i] += s * Q[i][k] * p[k];
        for (int j = 0; j < 3; ++j) V[i * 3 + j] += s * s * Q[i][k] * lambda[k] * Q[j][k];
      }
    const WaldTest t = wald_test(d, V);
    EXPECT_EQ(t.df, 2);
    EXPECT_NEAR(t.statistic, 1.9, 1.9e-8);
    EXPECT_NEAR(t.p_value, std::exp(-0.95), 1e-8 * std::exp(-0.95));
  }
}

}  // namespace
}  // namespace vordex::link
