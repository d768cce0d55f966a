// Gauss-Hermite nodes as the eigenvalues of the Hermite Jacobi matrix (Sturm bisection, then a
// Newton polish), weights by the Christoffel function of the orthonormal polynomials.
#include "engine/quadrature.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace vordex::link {

namespace {

constexpr int kBisections = 200;  // far more than a double's bits: the loop stops when the interval can no longer split
constexpr int kPolishSteps = 3;

// The orthonormal probabilists' Hermite polynomials q_0 .. q_n at x (q_(k+1) = (x q_k - sqrt(k)
// q_(k-1)) / sqrt(k+1)): q_n(x), q_(n-1)(x), and the sum of q_0^2 .. q_(n-1)^2.
struct Hermite {
  double q_n = 0, q_prev = 0, squares = 0;
};
Hermite hermite(int n, double x) {
  Hermite h;
  double q = 1, prev = 0;
  for (int k = 0; k < n; ++k) {
    h.squares += q * q;
    const double next = (x * q - std::sqrt(double(k)) * prev) / std::sqrt(double(k + 1));
    prev = q;
    q = next;
  }
  h.q_n = q;
  h.q_prev = prev;
  return h;
}

// How many eigenvalues of the Jacobi matrix (zero diagonal, off-diagonal sqrt(1) .. sqrt(n-1))
// lie below x: the negative pivots of the LDL' factorization of J - x I (Sturm's count).
int below(int n, double x) {
  int count = 0;
  double d = 1;
  for (int k = 0; k < n; ++k) {
    d = -x - (k == 0 ? 0.0 : double(k) / d);
    if (d == 0) d = -1e-300;  // a zero pivot counts as just below
    if (d < 0) ++count;
  }
  return count;
}

}  // namespace

Grid gauss_hermite_grid(int n) {
  if (n < 1 || n > kMostHermitePoints)
    throw std::invalid_argument("a Gauss-Hermite grid has 1 to " + std::to_string(kMostHermitePoints) + " points");
  // Every eigenvalue lies within the Gershgorin bound 2 sqrt(n - 1).
  const double bound = 2 * std::sqrt(double(n)) + 1;
  Grid g;
  g.points.resize(std::size_t(n));
  g.weights.resize(std::size_t(n));
  for (int i = 0; i < n; ++i) {
    // The (i+1)-th smallest: the point where the count passes from i to i + 1.
    double lo = -bound, hi = bound;
    for (int step = 0; step < kBisections; ++step) {
      const double mid = 0.5 * (lo + hi);
      if (mid <= lo || mid >= hi) break;
      (below(n, mid) > i ? hi : lo) = mid;
    }
    double x = 0.5 * (lo + hi);
    // Newton on q_n (q_n' = sqrt(n) q_(n-1)), kept to the bracket the bisection left.
    for (int step = 0; step < kPolishSteps; ++step) {
      const Hermite h = hermite(n, x);
      if (h.q_prev == 0) break;
      const double next = x - h.q_n / (std::sqrt(double(n)) * h.q_prev);
      if (!(next >= lo && next <= hi)) break;
      x = next;
    }
    if (n % 2 == 1 && i == n / 2) x = 0;  // the middle node of an odd rule
    g.points[std::size_t(i)] = x;
    g.weights[std::size_t(i)] = 1 / hermite(n, x).squares;
  }
  // The rule is symmetric: each pair of nodes and weights made exactly so.
  for (int i = 0; i < n / 2; ++i) {
    const std::size_t a = std::size_t(i), b = std::size_t(n - 1 - i);
    const double x = 0.5 * (g.points[b] - g.points[a]), w = 0.5 * (g.weights[a] + g.weights[b]);
    g.points[a] = -x, g.points[b] = x;
    g.weights[a] = g.weights[b] = w;
  }
  return g;
}

}  // namespace vordex::link
