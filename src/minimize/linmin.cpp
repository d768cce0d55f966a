// Line minimization of the criterion: LINMIN, its one-dimensional function F1DIM, the
// bracketing MNBRAK and Brent's method BRENT.
#include <cmath>
#include <utility>

#include "core/status.h"
#include "criterion/criterion.h"
#include "minimize/minimize.h"

namespace vordex {

namespace {

// MNBRAK: golden ratio by which the bracket is expanded.
constexpr float kGold = 1.618034f;
// MNBRAK: farthest parabolic extrapolation, in units of the last interval.
constexpr float kGrowLimit = 100.0f;
// MNBRAK: floor of the parabola's denominator, so the extrapolation never divides by zero.
constexpr float kTiny = 1.0E-20f;
// BRENT: iteration limit before the pause.
constexpr int kBrentMaxIter = 100;
// BRENT: golden-section fraction (3 - sqrt 5) / 2.
constexpr float kCGold = 0.3819660f;
// BRENT: absolute tolerance floor, for a minimum at exactly zero.
constexpr float kZeps = 1.0E-10f;
// LINMIN: relative tolerance on the step length handed to BRENT.
constexpr float kLineTol = 1.0E-4f;

// |x| with the sign of y (y = 0 counts as positive).
ld sign(ld x, ld y) { return y >= 0.0L ? fabsl(x) : -fabsl(x); }

}  // namespace

float F1DIM(RunContext& ctx, float t) {
  fmtio::Runtime::Frame frame(ctx.rt, "F1DIM");
  const LineSearch& line = ctx.line;
  Coef pt = line.PBASE;  // coordinates beyond NDIM (never used: the caller passes 2) stay at the base
  for (int32_t j = 0; j < line.NDIM; ++j) pt.at(j) = float(ld(line.PBASE.at(j)) + ld(t) * ld(line.PDIR.at(j)));
  return FUNC(ctx, pt);
}

void MNBRAK(RunContext& ctx, float& a, float& b, float& c, float& fa, float& fb, float& fc, const Func1& f) {
  fmtio::Runtime::Frame frame(ctx.rt, "MNBRAK");
  fa = f(a);
  fb = f(b);
  if (fb > fa) {
    // Uphill from a to b: search the other way.
    std::swap(a, b);
    std::swap(fa, fb);
  }
  c = float(ld(b) + ld(kGold) * (ld(b) - ld(a)));
  fc = f(c);
  // An unordered comparison (NaN) ends the search. So does an abscissa that is no longer a
  // finite number: a criterion that does not change along the line (no anchor item depends on
  // the coefficients) would otherwise be followed past infinity for ever.
  while (fb >= fc && std::isfinite(c)) {
    // Parabola through (a, fa), (b, fb), (c, fc); u is its vertex.
    const float r = float((ld(b) - ld(a)) * (ld(fb) - ld(fc)));
    const float q = float((ld(b) - ld(c)) * (ld(fb) - ld(fa)));
    const ld q_minus_r = ld(q) - ld(r);
    const ld denom_size = fabsl(q_minus_r) > ld(kTiny) ? fabsl(q_minus_r) : ld(kTiny);
    float u = float(ld(b) - ((ld(b) - ld(c)) * ld(q) - (ld(b) - ld(a)) * ld(r)) / (2.0L * sign(denom_size, q_minus_r)));
    const float umax = float(ld(b) + ld(kGrowLimit) * (ld(c) - ld(b)));  // farthest abscissa this pass
    float fu;
    if ((ld(b) - ld(u)) * (ld(u) - ld(c)) > 0.0L) {
      // Vertex between b and c.
      fu = f(u);
      if (fu < fc) {
        // Minimum between b and c.
        a = b;
        fa = fb;
        b = u;
        fb = fu;
        continue;
      }
      if (fu > fb) {
        // Minimum between a and u.
        c = u;
        fc = fu;
        continue;
      }
      // The parabola did not help: default magnification.
      u = float(ld(c) + ld(kGold) * (ld(c) - ld(b)));
      fu = f(u);
    } else if ((ld(c) - ld(u)) * (ld(u) - ld(umax)) > 0.0L) {
      // Vertex between c and the allowed limit.
      fu = f(u);
      if (fu < fc) {
        b = c;
        c = u;
        u = float(ld(c) + ld(kGold) * (ld(c) - ld(b)));
        fb = fc;
        fc = fu;
        fu = f(u);
      }
    } else if ((ld(u) - ld(umax)) * (ld(umax) - ld(c)) >= 0.0L) {
      // Vertex at or beyond the limit: take the limit.
      u = umax;
      fu = f(u);
    } else {
      // Vertex behind b: default magnification.
      u = float(ld(c) + ld(kGold) * (ld(c) - ld(b)));
      fu = f(u);
    }
    // Drop the oldest point.
    a = b;
    b = c;
    c = u;
    fa = fb;
    fb = fc;
    fc = fu;
  }
}

float BRENT(RunContext& ctx, float a, float b, float c, const Func1& f, float tol, float& tmin) {
  fmtio::Runtime::Frame frame(ctx.rt, "BRENT");
  float lo = a < c ? a : c;  // the minimum lies in [lo, hi]
  float hi = a > c ? a : c;
  float x = b;               // best point so far
  float w = b;               // second best
  float v = b;               // previous w
  float e = 0.0f;            // step before last
  float d = 0.0f;            // last step (set by the first, golden-section, iteration)
  float fx = f(x);
  float fw = fx;
  float fv = fx;

  bool found = false;
  for (int iter = 1; iter <= kBrentMaxIter; ++iter) {
    const float xm = float(0.5L * (ld(lo) + ld(hi)));
    const float tol1 = float(ld(tol) * fabsl(ld(x)) + ld(kZeps));
    const float tol2 = float(2.0L * ld(tol1));
    if (fabsl(ld(x) - ld(xm)) <= ld(tol2) - 0.5L * (ld(hi) - ld(lo))) {
      found = true;
      break;
    }
    bool golden = true;
    if (fabsl(ld(e)) > ld(tol1)) {
      // Trial parabola through x, w, v.
      const float r = float((ld(x) - ld(w)) * (ld(fx) - ld(fv)));
      float q = float((ld(x) - ld(v)) * (ld(fx) - ld(fw)));
      float p = float((ld(x) - ld(v)) * ld(q) - (ld(x) - ld(w)) * ld(r));
      q = float(2.0L * (ld(q) - ld(r)));
      if (q > 0.0f) p = -p;
      q = std::fabs(q);
      const float eold = e;
      e = d;
      const bool refused = fabsl(ld(p)) >= fabsl(0.5L * ld(q) * ld(eold)) || ld(p) <= ld(q) * (ld(lo) - ld(x)) ||
                           ld(p) >= ld(q) * (ld(hi) - ld(x));
      if (!refused) {
        // Parabolic step, kept off the ends of the interval.
        d = float(ld(p) / ld(q));
        const float u = float(ld(x) + ld(d));
        if (ld(u) - ld(lo) < ld(tol2) || ld(hi) - ld(u) < ld(tol2)) d = float(sign(tol1, ld(xm) - ld(x)));
        golden = false;
      }
    }
    if (golden) {
      // Golden-section step into the larger part of the interval.
      e = x >= xm ? float(ld(lo) - ld(x)) : float(ld(hi) - ld(x));
      d = float(ld(kCGold) * ld(e));
    }
    // Never a step smaller than tol1: the one evaluation of the iteration.
    const float u = fabsl(ld(d)) >= ld(tol1) ? float(ld(x) + ld(d)) : float(ld(x) + sign(tol1, d));
    const float fu = f(u);
    if (fu <= fx) {
      if (u >= x) {
        lo = x;
      } else {
        hi = x;
      }
      v = w;
      fv = fw;
      w = x;
      fw = fx;
      x = u;
      fx = fu;
    } else {
      if (u < x) {
        lo = u;
      } else {
        hi = u;
      }
      if (fu <= fw || w == x) {
        v = w;
        fv = fw;
        w = u;
        fw = fu;
      } else if (fu <= fv || v == x || v == w) {
        v = u;
        fv = fu;
      }
    }
  }
  if (!found) ctx.rt.pause("Brent exceed maximum iterations.");
  tmin = x;
  return fx;
}

void LINMIN(RunContext& ctx, Coef& COEF, std::array<float, 2>& XDIR, int32_t NCOEF, float& FMIN) {
  fmtio::Runtime::Frame frame(ctx.rt, "LINMIN");
  LineSearch& line = ctx.line;
  line.NDIM = NCOEF;
  for (int32_t j = 0; j < NCOEF; ++j) {
    line.PBASE.at(j) = COEF.at(j);
    line.PDIR.at(j) = XDIR.at(j);
  }
  const Func1 f1dim = [&ctx](float t) { return F1DIM(ctx, t); };
  float a = 0.0f;
  float b = 1.0f;
  float c = 0.0f;
  float fa = 0.0f;
  float fb = 0.0f;
  float fc = 0.0f;
  MNBRAK(ctx, a, b, c, fa, fb, fc, f1dim);
  // A bracket that ran past the largest real along a direction that moves the point means the
  // criterion fell or stayed level along the whole line: there is no minimum to isolate, and
  // every later step would be taken on infinities and not-a-numbers. (With a zero direction the
  // point does not move at all, and the search below ends at the point as it is.)
  const bool moves = line.PDIR.at(0) != 0.0f || (NCOEF > 1 && line.PDIR.at(1) != 0.0f);
  if (moves && !(std::isfinite(a) && std::isfinite(b) && std::isfinite(c))) {
    ctx.rt.stop_with(kStopInconsistent, ctx.S.IOUT,
                     "(' THE CRITERION HAS NO MINIMUM ALONG A SEARCH LINE: CHECK THE ITEM PARAMETERS')");
  }
  float tmin = 0.0f;
  FMIN = BRENT(ctx, a, b, c, f1dim, kLineTol, tmin);
  for (int32_t j = 0; j < NCOEF; ++j) {
    XDIR.at(j) = float(ld(tmin) * ld(XDIR.at(j)));
    COEF.at(j) = float(ld(COEF.at(j)) + ld(XDIR.at(j)));
  }
}

}  // namespace vordex
