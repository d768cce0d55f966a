// The delta method along a network of links: the composed constants' covariance with every form's
// item parameters carried through every link that uses them, and the Wald tests of paths and rings.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "engine/chain.h"
#include "engine/delta.h"

namespace vordex::link {

// One link's A and K differentiated in its two forms' parameters, over the rows of each form's
// covariance (empty: that form has none).
struct EdgeGradient {
  std::vector<double> A_from, K_from, A_to, K_to;
};
EdgeGradient edge_gradient(const Problem&, const MethodResult&, const ParamCovariance* from, const ParamCovariance* to);

// Constants composed from the links' constants, with their derivatives in each link's (A, K).
// A network of E links has 2E entries: link e used forward (its constants edges[e]) and, at E + e,
// used backward (reverse[e]: the link estimated with its files swapped, or its inverse);
// by_edge[k] = {dA/dA_k, dA/dK_k, dK/dA_k, dK/dK_k}.
struct ComposedJacobian {
  Constants value;
  std::vector<std::array<double, 4>> by_edge;
};
// Along one path, the equal-weight mean over paths (PathRule::Average), and the bisector of the
// paths' lines (PathRule::Bisector: bisector's weights w_j = (1 + A_j^2)^(-1/2), differentiated with
// them: dA/dA_j = (w_j + (A_j - A) w'_j) / W, dK/dA_j = (K_j - K) w'_j / W, dK/dK_j = w_j / W,
// w'_j = -A_j w_j^3, W = sum w_j).
ComposedJacobian along_jacobian(const Path&, std::span<const Constants> edges, std::span<const Constants> reverse);
ComposedJacobian average_jacobian(std::span<const Path>, std::span<const Constants> edges,
                                  std::span<const Constants> reverse);
ComposedJacobian bisector_jacobian(std::span<const Path>, std::span<const Constants> edges,
                                   std::span<const Constants> reverse);
ComposedJacobian rule_jacobian(std::span<const Path>, PathRule, std::span<const Constants> edges,
                               std::span<const Constants> reverse);

// The weights of a form's k paths that minimise the variance of their weighted mean: with V the
// 2k x 2k covariance of the paths' (A, K) and M_jl = cov(A_j, A_l) + cov(K_j, K_l) (the trace of the
// mean's covariance), omega = M^+ 1 / (1' M^+ 1), M^+ the pseudo-inverse as in wald_test.
std::vector<double> least_variance_weights(std::span<const double> V, std::size_t paths);
// The paths' constants weighted by omega (summing to 1), through the bisector with extra weights
// omega_j / w_j, and its derivatives with the weights held at their values.
ComposedJacobian weighted_jacobian(std::span<const ComposedJacobian> paths, std::span<const double> omega);

// A link used backward as a link of its own: its gradient from the forward one's when the
// backward constants are the inverse (1/A, -K/A) of `forward` (FROM and TO change places).
EdgeGradient inverted_gradient(const EdgeGradient&, Constants forward);

// The covariance (2n x 2n, row-major; A then K of each) of n composed constants: each link's
// gradient carried onto its forms, every form's covariance met once (links sharing a form are
// correlated through it). `edges` and `grads` have the 2E entries of ComposedJacobian (entry E + e
// carries link e's TO form onto its FROM form). form_cov[f] null: form f is known.
std::vector<double> composed_covariance(std::span<const ComposedJacobian>, std::span<const Edge>,
                                        std::span<const EdgeGradient>, std::span<const ParamCovariance* const> form_cov);

// A Wald test d' V^- d of a difference d with covariance V (V^- the pseudo-inverse on the
// eigenvalues above 1e-10 of the largest; df their number) and its chi-square p-value.
struct WaldTest {
  double statistic = kNaN;
  int df = 0;
  double p_value = kNaN;
};
WaldTest wald_test(std::span<const double> d, std::span<const double> V);
// The upper tail of the chi-square distribution with df degrees of freedom at x.
double chi_square_upper(double x, int df);

// Every closed ring of links: the simple cycles of the network, each once, starting with its
// lowest-numbered link used forward and returning to that link's FROM form.
std::vector<Path> rings(std::size_t forms, std::span<const Edge>);

}  // namespace vordex::link
