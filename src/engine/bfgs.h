// BFGS minimization of a smooth function of one or two variables, with a strong Wolfe line search.
#pragma once

#include <array>
#include <functional>
#include <limits>

namespace vordex::link {

using Vec2 = std::array<double, 2>;

// f(x) and its gradient; only the first n entries of x and g are in use. A point where the
// function is not defined returns a value that is not finite.
using Objective = std::function<double(const Vec2& x, Vec2& g)>;

struct BfgsOptions {
  int max_iterations = 200;
  double gradient_tolerance = 1e-10;   // converged when the largest gradient entry is at most this
  double criterion_tolerance = 1e-14;  // relative decrease below which the criterion has settled
  double settled_gradient = 1e-7;      // gradient bound within which a settled criterion converges
  double first_step = 0.1;             // length of the first step, along the steepest descent
  // A value the function never goes below (a sum of squares: 0). The first step is then also no
  // longer than the one at which the function's tangent reaches it.
  double lower_bound = -std::numeric_limits<double>::infinity();
};

struct BfgsResult {
  Vec2 x{};
  double f = 0;
  double gradient_norm = 0;  // Euclidean norm of the gradient at x
  int iterations = 0;
  int evaluations = 0;  // calls of the function
  bool converged = false;
};

BfgsResult bfgs(const Objective& f, Vec2 x0, int n, const BfgsOptions& options);

}  // namespace vordex::link
