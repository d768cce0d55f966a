// The Gauss-Hermite grid of the standard normal: nodes and weights against numpy's rule
// (tools/quadrature_reference.py), and the normal moments every rule size must integrate exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "engine/quadrature.h"

namespace vordex::link {
namespace {

struct Rule {
  int n;
  std::vector<double> nodes, weights;
};

// numpy.polynomial.hermite_e.hermegauss(n), weights divided by sqrt(2 pi).
const Rule kRules[] = {
    {1, {0},
         {1}},
    {2, {-1, 1},
         {0.5, 0.5}},
    {5, {-2.8569700138728056, -1.3556261799742659, 0, 1.3556261799742659, 2.8569700138728056},
         {0.011257411327720677, 0.22207592200561257, 0.53333333333333355, 0.22207592200561257, 0.011257411327720677}},
    {30, {-9.7062359973595242, -8.680837722732214, -7.8250517443528116, -7.055396866960292, -6.339997686869598, -5.6623818500828742, -5.0126005964865179, -4.3840203658980519, -3.7718944231592366, -3.1726346394204032, -2.5834021002292733, -2.0018586129564309, -1.4260056583741143, -0.85407335171097309, -0.28443876073620927, 0.28443876073620927, 0.85407335171097309, 1.4260056583741143, 2.0018586129564309, 2.5834021002292733, 3.1726346394204032, 3.7718944231592366, 4.3840203658980519, 5.0126005964865179, 5.6623818500828742, 6.339997686869598, 7.055396866960292, 7.8250517443528116, 8.680837722732214, 9.7062359973595242},
         {1.6408070081178226e-21, 1.5855609449663043e-17, 1.6240801299724009e-14, 4.5734258713261939e-12, 5.1784594671897215e-10, 2.8821751540476244e-08, 8.9090888686211973e-07, 1.6579981630673463e-05, 0.00019651294398482643, 0.0015447073398660853, 0.0082957475577232868, 0.031111770183501277, 0.082786836715621731, 0.15804695320902076, 0.21799997181557734, 0.21799997181557734, 0.15804695320902076, 0.082786836715621731, 0.031111770183501277, 0.0082957475577232868, 0.0015447073398660853, 0.00019651294398482643, 1.6579981630673463e-05, 8.9090888686211973e-07, 2.8821751540476244e-08, 5.1784594671897215e-10, 4.5734258713261939e-12, 1.6240801299724009e-14, 1.5855609449663043e-17, 1.6408070081178226e-21}},
};

void expect_weight(double got, double want, int n, std::size_t k) {
  EXPECT_NEAR(got, want, 1e-13 * want + 1e-300) << n << " points, weight " << k;
}

TEST(GaussHermite, NodesAndWeightsAreNumpysRule) {
  for (const Rule& r : kRules) {
    const Grid g = gauss_hermite_grid(r.n);
    ASSERT_EQ(g.points.size(), std::size_t(r.n));
    ASSERT_EQ(g.weights.size(), std::size_t(r.n));
    for (std::size_t k = 0; k < g.points.size(); ++k) {
      EXPECT_NEAR(g.points[k], r.nodes[k], 2e-14 * std::max(1.0, std::fabs(r.nodes[k]))) << r.n << " points, node " << k;
      expect_weight(g.weights[k], r.weights[k], r.n, k);
    }
  }
  // 150 points: the largest node and its weight, the node nearest 0 and its weight.
  const double far[] = {23.517677840578788, 2.8176351343133138e-121, 0.12804198549116602, 0.10132960020549361};
  const Grid g = gauss_hermite_grid(150);
  EXPECT_NEAR(g.points[149], far[0], 1e-12);
  expect_weight(g.weights[149], far[1], 150, 149);
  EXPECT_NEAR(g.points[75], far[2], 1e-14);
  expect_weight(g.weights[75], far[3], 150, 75);
}

// E theta^(2k) = (2k - 1)!! and the odd moments 0, for every degree up to 2 n - 1 (at most 16),
// at every rule size: a wrong node or weight anywhere breaks some moment.
TEST(GaussHermite, EveryRuleIntegratesTheNormalMoments) {
  for (int n = 1; n <= kMostHermitePoints; ++n) {
    const Grid g = gauss_hermite_grid(n);
    for (std::size_t k = 1; k < g.points.size(); ++k) ASSERT_LT(g.points[k - 1], g.points[k]) << n << " points";
    double exact = 1;  // (degree - 1)!! for even degrees
    for (int degree = 0; degree <= std::min(2 * n - 1, 16); ++degree) {
      if (degree >= 2 && degree % 2 == 0) exact *= degree - 1;
      long double m = 0;
      for (std::size_t k = 0; k < g.points.size(); ++k) m += g.weights[k] * std::pow((long double)g.points[k], degree);
      const double want = degree % 2 == 0 ? exact : 0;
      EXPECT_NEAR(double(m), want, 1e-12 * std::max(1.0, exact)) << n << " points, degree " << degree;
    }
  }
}

TEST(GaussHermite, SizesOutsideTheRangeAreRefused) {
  for (int n : {0, -3, kMostHermitePoints + 1}) EXPECT_THROW(gauss_hermite_grid(n), std::invalid_argument) << n;
}

}  // namespace
}  // namespace vordex::link
