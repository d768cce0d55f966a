// Gauss-Hermite quadrature of the standard normal: the nodes and weights of integral f(theta) phi(theta) dtheta.
#pragma once

#include "engine/engine.h"

namespace vordex::link {

// Most nodes of a Gauss-Hermite grid: the outermost weights are then near 1e-163, and more nodes
// add nothing a criterion can see.
inline constexpr int kMostHermitePoints = 200;

// The `points`-node Gauss-Hermite rule of the standard normal, nodes ascending, weights summing to
// 1 (within rounding): sum_i w_i f(x_i) = E f(theta) for theta ~ N(0, 1) exactly when f is a
// polynomial of degree at most 2 points - 1. points in 1 .. kMostHermitePoints (std::invalid_argument
// otherwise).
Grid gauss_hermite_grid(int points);

}  // namespace vordex::link
