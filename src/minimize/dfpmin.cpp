// DFPMIN: variable metric (BFGS) minimization of the criterion over (A, K).
#include <cmath>

#include "core/status.h"
#include "criterion/criterion.h"
#include "minimize/minimize.h"

namespace vordex {

namespace {

// Iterations before the run pauses and goes on with the point reached.
constexpr int32_t kMaxIter = 200;
// Keeps the convergence test meaningful for a criterion of exactly zero.
constexpr float kEps = 1.0E-10f;

bool usable(float x) { return x != 0.0f && std::isfinite(x); }

bool finite_point(const Coef& COEF, float f) {
  return std::isfinite(COEF[0]) && std::isfinite(COEF[1]) && std::isfinite(f);
}

[[noreturn]] void stop_not_finite(RunContext& ctx, int32_t LUNIT) {
  ctx.rt.stop_with(kStopInconsistent, LUNIT,
                   "(' THE MINIMIZATION REACHED VALUES THAT ARE NOT FINITE NUMBERS: CHECK THE ITEM PARAMETERS')");
}

}  // namespace

void DFPMIN(RunContext& ctx, Coef& COEF, int32_t NCOEF, float CTOL, int32_t& NITER, float& FMIN,
            int32_t LUNIT) {
  fmtio::Runtime::Frame frame(ctx.rt, "DFPMIN");
  using Vec = std::array<float, 2>;
  const int32_t n = NCOEF;
  Vec g{};                         // gradient at the current point
  std::array<Vec, 2> H{};          // inverse Hessian approximation, H[i][j]
  Vec s{};                         // search direction; after LINMIN, the displacement made
  Vec y{};                         // change of the gradient; then the update vector u
  Vec Hy{};                        // H * y

  DFUNC(ctx, FMIN, COEF, g, 1);  // also stores the TO side for every later evaluation
  float fprev = FMIN;            // criterion at the start of the iteration
  ctx.rt.write(LUNIT, "(' FUNCTION AT INITIAL VALUES = ',F12.6//)", fprev);
  // A criterion or gradient that is not a finite number at finite starting values comes from the
  // item parameters themselves (an infinite or huge lower asymptote, a slope sum of zero): every
  // search direction would be not-a-number, and the iterations could only run to their limits,
  // warning at every exponential, and end with meaningless coefficients.
  if (!finite_point(COEF, fprev) || !std::isfinite(g[0]) || !std::isfinite(g[1])) {
    ctx.rt.stop_with(kStopInconsistent, LUNIT,
                     "(' CRITERION AT THE STARTING VALUES IS NOT A FINITE NUMBER: CHECK THE ITEM PARAMETERS')");
  }

  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < n; ++j) H.at(i).at(j) = i == j ? 1.0f : 0.0f;
    s.at(i) = -g.at(i);
  }

  for (int32_t its = 1; its <= kMaxIter; ++its) {
    NITER = its;
    ctx.rt.write(fmtio::kConsole, "(' ITERATION = ',I4)", its);
    LINMIN(ctx, COEF, s, NCOEF, FMIN);
    // Coefficients or a criterion that are no longer finite numbers stay so in every later
    // iteration, each line search warning at every exponential; nothing meaningful can follow.
    if (!finite_point(COEF, FMIN)) stop_not_finite(ctx, LUNIT);

    // Fractional change of the criterion; a NaN never converges.
    if (2.0L * fabsl(ld(FMIN) - ld(fprev)) <= ld(CTOL) * (fabsl(ld(FMIN)) + fabsl(ld(fprev)) + ld(kEps))) return;

    fprev = FMIN;
    y = g;
    DFUNC(ctx, FMIN, COEF, g, 2);
    if (!finite_point(COEF, FMIN) || !std::isfinite(g[0]) || !std::isfinite(g[1])) stop_not_finite(ctx, LUNIT);

    for (int32_t i = 0; i < n; ++i) y.at(i) = float(ld(g.at(i)) - ld(y.at(i)));
    // Every sum below is a stored real: each partial sum is rounded, in the order j = 1 ... n.
    for (int32_t i = 0; i < n; ++i) {
      float sum = 0.0f;
      for (int32_t j = 0; j < n; ++j) sum = float(ld(sum) + ld(H.at(i).at(j)) * ld(y.at(j)));
      Hy.at(i) = sum;
    }
    float sy = 0.0f;   // y's
    float yhy = 0.0f;  // y'Hy
    for (int32_t i = 0; i < n; ++i) {
      sy = float(ld(sy) + ld(y.at(i)) * ld(s.at(i)));
      yhy = float(ld(yhy) + ld(y.at(i)) * ld(Hy.at(i)));
    }
    // A step that gives no curvature information (zero or non-finite y's or y'Hy) leaves H as
    // it is for this iteration; the next direction still comes from it.
    if (usable(sy) && usable(yhy)) {
      const float r1 = float(1.0L / ld(sy));
      const float r2 = float(1.0L / ld(yhy));
      for (int32_t i = 0; i < n; ++i) y.at(i) = float(ld(r1) * ld(s.at(i)) - ld(r2) * ld(Hy.at(i)));
      for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = 0; j < n; ++j) {
          // BFGS: H + s s'/(y's) - (Hy)(Hy)'/(y'Hy) + (y'Hy) u u'.
          H.at(i).at(j) = float(ld(H.at(i).at(j)) + ld(r1) * ld(s.at(i)) * ld(s.at(j)) -
                                ld(r2) * ld(Hy.at(i)) * ld(Hy.at(j)) + ld(yhy) * ld(y.at(i)) * ld(y.at(j)));
        }
      }
    }
    for (int32_t i = 0; i < n; ++i) {
      float sum = 0.0f;
      for (int32_t j = 0; j < n; ++j) sum = float(ld(sum) + ld(H.at(i).at(j)) * ld(g.at(j)));
      s.at(i) = -sum;
    }
  }
  ctx.rt.pause("too many iterations in DFPMIN");
}

}  // namespace vordex
