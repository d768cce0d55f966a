// FUNC and DFUNC: the criterion, its gradient and the TO side, on tables held in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "criterion/criterion.h"
#include "criterion/fixture.h"
#include "criterion/models.h"

namespace vordex {
namespace {

using fixture::TestRun;

struct Eval {
  float fval;
  std::array<float, 2> grad;
};

Eval dfunc(RunContext& ctx, Coef coef, int icall = 2) {
  Eval e{-1.0f, {-1.0f, -1.0f}};
  DFUNC(ctx, e.fval, coef, e.grad, icall);
  return e;
}

// The three realistic set-ups: kb04 3PL (Form X onto Form Y), graded items built on the same
// forms, and the 1998 nominal items against themselves carried by (1.1, 0.2).
enum class Data { Dich3pl, Graded5, Nominal, Graded2 };

void build(RunContext& ctx, Data s, int npts = 41) {
  fixture::set_grid(ctx, npts);
  switch (s) {
    case Data::Dich3pl:
      fixture::set_dichotomous(ctx, 3, fixture::kb04("formx-3pl.dat"), fixture::kb04("formy-3pl.dat"));
      break;
    case Data::Graded5:
      fixture::set_graded(ctx, fixture::graded_from_kb04("formx-3pl.dat", 5),
                          fixture::graded_from_kb04("formy-3pl.dat", 5));
      break;
    case Data::Graded2:
      fixture::set_graded(ctx, fixture::graded_from_kb04("formx-3pl.dat", 2),
                          fixture::graded_from_kb04("formy-3pl.dat", 2));
      break;
    case Data::Nominal: {
      const auto to = fixture::act1998();
      auto from = fixture::carry_back(to, 1.1f, 0.2f);
      // Disturb the FROM items so that the fit is not exact anywhere.
      for (std::size_t i = 0; i < from.size(); ++i) from[i].c[i % 5] += 0.15f;
      fixture::set_nominal(ctx, from, to);
      break;
    }
  }
}

const char* name(Data s) {
  switch (s) {
    case Data::Dich3pl: return "3PL";
    case Data::Graded5: return "graded";
    case Data::Nominal: return "nominal";
    case Data::Graded2: return "graded 2";
  }
  return "?";
}

// Identical anchors on both sides and COEF = (1, 0): everything is exactly zero, in each mode.
TEST(Criterion, IdenticalAnchorsGiveZero) {
  const auto dich = fixture::kb04("formy-3pl.dat");
  const auto graded4 = fixture::graded_from_kb04("formy-3pl.dat", 4);
  const auto graded9 = fixture::graded_from_kb04("formy-3pl.dat", 9);
  const auto nominal = fixture::act1998();
  for (int which = 0; which < 5; ++which) {
    TestRun run;
    fixture::set_grid(*run, 25);
    switch (which) {
      case 0: fixture::set_dichotomous(*run, 3, dich, dich); break;
      case 1: fixture::set_dichotomous(*run, 1, fixture::kb04("formy-3pl.dat", 1), fixture::kb04("formy-3pl.dat", 1)); break;
      case 2: fixture::set_graded(*run, graded4, graded4); break;
      case 3: fixture::set_graded(*run, graded9, graded9); break;
      case 4: fixture::set_nominal(*run, nominal, nominal); break;
    }
    const Eval e = dfunc(*run, {1.0f, 0.0f}, 1);
    EXPECT_EQ(e.fval, 0.0f) << which;
    EXPECT_EQ(e.grad[0], 0.0f) << which;
    EXPECT_EQ(e.grad[1], 0.0f) << which;
    EXPECT_EQ(FUNC(*run, {1.0f, 0.0f}), 0.0f) << which;
  }
}

// One 2PL item a = 1, b = 0 on each side, points -4 and 4, COEF = (1, 1): the FROM curve is
// shifted by +1 and F is the mean of the two squared differences, about 0.000497.
TEST(Criterion, ShiftedCurveExample) {
  TestRun run;
  fixture::set_grid(*run, 2);
  ASSERT_EQ(run->T.THPT(1), -4.0f);
  ASSERT_EQ(run->T.THPT(2), 4.0f);
  fixture::set_dichotomous(*run, 2, {{1.0f, 0.0f, 0.0f}}, {{1.0f, 0.0f, 0.0f}});
  const Eval e = dfunc(*run, {1.0f, 1.0f}, 1);
  auto p = [](double x) { return 1.0 / (1.0 + std::exp(-x)); };
  const double expected = 0.5 * (std::pow(p(-5) - p(-4), 2) + std::pow(p(3) - p(4), 2));
  EXPECT_NEAR(expected, 0.000497, 5e-7);
  EXPECT_NEAR(FUNC(*run, {1.0f, 1.0f}), expected, 1e-8);
  EXPECT_NEAR(e.fval, expected, 1e-8);
}

// A graded item's expected score counts the categories from 1: TCCTO = 1 + sum of P*_h.
TEST(Criterion, GradedCategoriesScoredFromOne) {
  for (int m : {1, 2, 4, 9}) {
    TestRun run;
    fixture::set_grid(*run, 9);
    fixture::Graded item{1.3f, {}};
    for (int h = 1; h < m; ++h) item.b.push_back(-1.5f + 0.4f * float(h));
    if (m == 1) item.b.push_back(0.25f);  // one category still reads boundary 1
    fixture::set_graded(*run, {item}, {item});
    run->T.NCTO(1) = run->T.NCFR(1) = m;
    dfunc(*run, {1.0f, 0.0f}, 1);
    for (int i = 1; i <= 9; ++i) {
      const float theta = run->T.THPT(i);
      double expected = 1.0;  // 1 + P*_1 + ... + P*_(m-1); one category: 1 - P*_1
      if (m == 1) {
        float p;
        CALCBP(*run, theta, p, 1, 1, Side::To, {1.0f, 0.0f});
        expected = 1.0 - p;
      }
      for (int h = 1; h < m; ++h) {
        float p;
        CALCBP(*run, theta, p, h, 1, Side::To, {1.0f, 0.0f});
        expected += p;
      }
      EXPECT_NEAR(run->T.TCCTO(i), expected, 1e-6) << "m = " << m << ", point " << i;
    }
  }
}

// The one-parameter model keeps A fixed: GRAD(1) is exactly zero whatever the data.
TEST(Criterion, OneParameterModelHasNoSlopeGradient) {
  TestRun run;
  fixture::set_grid(*run, 41);
  fixture::set_dichotomous(*run, 1, fixture::kb04("formx-3pl.dat", 1), fixture::kb04("formy-3pl.dat", 1));
  dfunc(*run, {1.0f, 0.0f}, 1);
  for (Coef coef : {Coef{1.0f, 0.3f}, Coef{0.8f, -0.5f}, Coef{1.7f, 0.0f}}) {
    const Eval e = dfunc(*run, coef);
    EXPECT_EQ(std::signbit(e.grad[0]), false);
    EXPECT_EQ(e.grad[0], 0.0f);
    EXPECT_NE(e.grad[1], 0.0f);
  }
}

// DFUNC's criterion value is FUNC's: exactly in modes D and G near the fit, where every
// difference TCCFR - TCCTO is exact in float; in mode N within the last bits (DFUNC rounds the
// difference before squaring it).
TEST(Criterion, DfuncValueEqualsFunc) {
  for (Data s : {Data::Dich3pl, Data::Graded5, Data::Nominal}) {
    TestRun run;
    build(*run, s);
    dfunc(*run, {1.0f, 0.0f}, 1);
    for (Coef coef : {Coef{1.0f, 0.0f}, Coef{1.08f, 0.07f}, Coef{0.93f, -0.11f}, Coef{1.25f, 0.4f}}) {
      const float f = FUNC(*run, coef);
      const float v = dfunc(*run, coef).fval;
      if (s == Data::Nominal) {
        EXPECT_NEAR(v, f, 8 * std::numeric_limits<float>::epsilon() * f) << name(s);
      } else {
        EXPECT_EQ(v, f) << name(s) << " at " << coef[0] << ", " << coef[1];
      }
    }
  }
}

// ---- A double-precision model of the criterion, independent of the float arithmetic. ----

double logistic(double z) {
  if (std::fabs(z) > 15.0) return z < 0.0 ? 1.0 : 0.0;
  return 1.0 / (1.0 + std::exp(z));
}

// P*_h (or P) of a FROM (side 2) or TO item in double precision.
double boundary(const RunContext& ctx, int side, int j, int h, double theta, double A, double K) {
  const ItemTables& T = ctx.T;
  double z, c;
  if (side == 2) {
    z = (A * T.BFR(j, h) + K - theta) * (T.AFR(j) / A);
    c = T.CFR(j);
  } else {
    z = -((theta - T.BTO(j, h)) * T.ATO(j));
    c = T.CTO(j);
  }
  return c + (1.0 - c) * logistic(z);
}

double expected_score(const RunContext& ctx, int side, int j, double theta, double A, double K) {
  if (ctx.S.MODE != 'G') return boundary(ctx, side, j, 1, theta, A, K);
  const int m = side == 2 ? ctx.T.NCFR(j) : ctx.T.NCTO(j);
  double e = 1.0;
  for (int h = 1; h < m; ++h) e += boundary(ctx, side, j, h, theta, A, K);
  return e;
}

// Category probabilities of a nominal item in double precision.
std::vector<double> categories(const RunContext& ctx, int side, int j, double theta, double A, double K) {
  const ItemTables& T = ctx.T;
  const int m = side == 2 ? T.NCFR(j) : T.NCTO(j);
  std::vector<double> p(static_cast<std::size_t>(m));
  double s = 0.0;
  for (int h = 1; h <= m; ++h) {
    const double z = side == 2 ? (T.BFR(j, h) - T.ANFR(j, h) / A * K) + theta * (T.ANFR(j, h) / A)
                               : theta * T.ANTO(j, h) + T.BTO(j, h);
    p[std::size_t(h - 1)] = std::exp(std::clamp(z, -30.0, 30.0));
    s += p[std::size_t(h - 1)];
  }
  for (double& x : p) x /= s;
  return p;
}

double criterion(const RunContext& ctx, double A, double K) {
  const RunSettings& S = ctx.S;
  double total = 0.0;
  for (int i = 1; i <= S.NPTS; ++i) {
    const double theta = ctx.T.THPT(i);
    if (S.MODE == 'N') {
      for (int j = 1; j <= S.NITFR; ++j) {
        if (!ctx.T.IANFR(j)) continue;
        const auto pf = categories(ctx, 2, j, theta, A, K);
        const auto pt = categories(ctx, 1, ctx.T.IPAIR(j), theta, A, K);
        for (std::size_t k = 0; k < pf.size(); ++k) total += (pf[k] - pt[k]) * (pf[k] - pt[k]);
      }
      continue;
    }
    double d = 0.0;
    for (int j = 1; j <= S.NITFR; ++j) {
      if (ctx.T.IANFR(j)) d += expected_score(ctx, 2, j, theta, A, K);
    }
    for (int t = 1; t <= S.NITTO; ++t) {
      if (ctx.T.IANTO(t)) d -= expected_score(ctx, 1, t, theta, A, K);
    }
    total += d * d;
  }
  return total / S.NPTS;
}

// The criterion matches the double model, and in modes D and G the analytic gradient matches
// its central difference.
TEST(Criterion, GradientMatchesFiniteDifferences) {
  for (Data s : {Data::Dich3pl, Data::Graded5, Data::Graded2}) {
    TestRun run;
    build(*run, s);
    dfunc(*run, {1.0f, 0.0f}, 1);
    for (Coef coef : {Coef{1.0f, 0.0f}, Coef{1.12f, 0.15f}, Coef{0.85f, -0.3f}}) {
      const double A = coef[0], K = coef[1];
      const Eval e = dfunc(*run, coef);
      EXPECT_NEAR(e.fval, criterion(*run, A, K), 2e-5 * criterion(*run, A, K) + 1e-9) << name(s);
      const double h = 1e-5;
      const double gA = (criterion(*run, A + h, K) - criterion(*run, A - h, K)) / (2 * h);
      const double gK = (criterion(*run, A, K + h) - criterion(*run, A, K - h)) / (2 * h);
      EXPECT_NEAR(e.grad[0], gA, 2e-4 * std::fabs(gA) + 1e-6) << name(s) << " dF/dA at " << A << ", " << K;
      EXPECT_NEAR(e.grad[1], gK, 2e-4 * std::fabs(gK) + 1e-6) << name(s) << " dF/dK at " << A << ", " << K;
    }
  }
}

// A three-parameter FROM item with c = 1 has the constant curve 1: it adds nothing to the
// gradient (where the formulas would give 0/0), and the rest of the gradient is unchanged.
TEST(Criterion, LowerAsymptoteOneAddsNoGradient) {
  TestRun run;
  build(*run, Data::Dich3pl);
  run->T.CFR(5) = 1.0f;
  dfunc(*run, {1.0f, 0.0f}, 1);
  for (Coef coef : {Coef{1.0f, 0.0f}, Coef{1.12f, 0.15f}}) {
    const double A = coef[0], K = coef[1];
    const Eval e = dfunc(*run, coef);
    const double h = 1e-5;
    const double gA = (criterion(*run, A + h, K) - criterion(*run, A - h, K)) / (2 * h);
    const double gK = (criterion(*run, A, K + h) - criterion(*run, A, K - h)) / (2 * h);
    EXPECT_NEAR(e.grad[0], gA, 2e-4 * std::fabs(gA) + 1e-6);
    EXPECT_NEAR(e.grad[1], gK, 2e-4 * std::fabs(gK) + 1e-6);
    EXPECT_EQ(e.fval, FUNC(*run, coef));
  }
  EXPECT_EQ(run.err.str(), "");
}

// Mode N: the value matches the double model and the gradient is the own-category formula
// (2/N) sum (T - P) a*_k P (1 - P) (thetaF, 1), thetaF = (theta - K)/A.
TEST(Criterion, NominalGradientIsOwnCategoryFormula) {
  TestRun run;
  build(*run, Data::Nominal, 25);
  dfunc(*run, {1.0f, 0.0f}, 1);
  for (Coef coef : {Coef{1.0f, 0.0f}, Coef{1.1f, 0.2f}, Coef{1.3f, -0.1f}}) {
    const double A = coef[0], K = coef[1];
    double gA = 0.0, gK = 0.0;
    for (int i = 1; i <= run->S.NPTS; ++i) {
      const double theta = run->T.THPT(i);
      const double theta_from = (theta - K) / A;
      for (int j = 1; j <= run->S.NITFR; ++j) {
        const auto pf = categories(*run, 2, j, theta, A, K);
        const auto pt = categories(*run, 1, j, theta, A, K);
        for (std::size_t k = 0; k < pf.size(); ++k) {
          const double w = (pt[k] - pf[k]) * (run->T.ANFR(j, int(k) + 1) / A) * pf[k] * (1 - pf[k]);
          gA += w * theta_from;
          gK += w;
        }
      }
    }
    gA *= 2.0 / run->S.NPTS;
    gK *= 2.0 / run->S.NPTS;
    const Eval e = dfunc(*run, coef);
    const double f = criterion(*run, A, K);
    EXPECT_NEAR(e.fval, f, 2e-5 * f);
    EXPECT_NEAR(FUNC(*run, coef), f, 2e-5 * f);
    EXPECT_NEAR(e.grad[0], gA, 2e-4 * std::fabs(gA) + 1e-7);
    EXPECT_NEAR(e.grad[1], gK, 2e-4 * std::fabs(gK) + 1e-7);
  }
}

// The criterion built on the fast paths (hoisted parameters, reused graded boundaries, fast
// exponential) gives bit for bit what the literal evaluation through CALCBP gives.
float literal_func(RunContext& ctx, const Coef& coef) {
  const RunSettings& S = ctx.S;
  const ItemTables& T = ctx.T;
  float total = 0.0f;
  for (int i = 1; i <= S.NPTS; ++i) {
    const float theta = T.THPT(i);
    float tcc = 0.0f;
    for (int j = 1; j <= S.NITFR; ++j) {
      if (T.IANFR(j) == 0) continue;
      const int m = T.NCFR(j);
      float p, q;
      if (S.MODE == 'G') {
        for (int k = 1; k <= m; ++k) {
          if (k == 1) {
            CALCBP(ctx, theta, p, 1, j, Side::From, coef);
            tcc = float((1.0L - p) + tcc);
          } else if (k == m) {
            CALCBP(ctx, theta, p, m - 1, j, Side::From, coef);
            tcc = float(ld(m) * p + tcc);
          } else {
            CALCBP(ctx, theta, p, k - 1, j, Side::From, coef);
            CALCBP(ctx, theta, q, k, j, Side::From, coef);
            tcc = float(ld(k) * (ld(p) - q) + tcc);
          }
        }
      } else if (S.MODE == 'N') {
        for (int k = 1; k <= m; ++k) {
          CALCBP(ctx, theta, p, k, j, Side::From, coef);
          const ld d = ld(p) - T.PRTO(i, T.IPAIR(j), k);
          total = float(d * d + total);
        }
      } else {
        CALCBP(ctx, theta, p, 1, j, Side::From, coef);
        tcc = float(ld(tcc) + p);
      }
    }
    if (S.MODE != 'N') {
      const ld d = ld(tcc) - T.TCCTO(i);
      total = float(d * d + total);
    }
  }
  return float(total / ld(S.RNPTS));
}

TEST(Criterion, FastPathsAreBitIdentical) {
  for (Data s : {Data::Dich3pl, Data::Graded5, Data::Nominal}) {
    TestRun run;
    build(*run, s, 99);
    dfunc(*run, {1.0f, 0.0f}, 1);
    for (Coef coef : {Coef{1.0f, 0.0f}, Coef{1.0371f, 0.0493f}, Coef{0.77f, -0.61f}, Coef{2.5f, 1.5f}}) {
      run->plain_exp = false;
      const float fast = FUNC(*run, coef);
      const Eval fast_d = dfunc(*run, coef);
      run->plain_exp = true;
      EXPECT_EQ(FUNC(*run, coef), fast) << name(s);
      const Eval plain_d = dfunc(*run, coef);
      EXPECT_EQ(plain_d.fval, fast_d.fval) << name(s);
      EXPECT_EQ(plain_d.grad, fast_d.grad) << name(s);
      EXPECT_EQ(literal_func(*run, coef), fast) << name(s) << " at " << coef[0] << ", " << coef[1];
    }
  }
}

// ICALL = 1 computes the TO side; any other value leaves it as it is, even when the TO tables
// have changed since.
TEST(Criterion, ToSideIsComputedOnlyOnTheFirstCall) {
  for (Data s : {Data::Dich3pl, Data::Graded5, Data::Nominal}) {
    TestRun run;
    build(*run, s, 25);
    const Coef coef{1.1f, 0.1f};
    const Eval first = dfunc(*run, coef, 1);
    const auto tccto = run->T.TCCTO;
    const auto prto = run->T.PRTO;
    // Change every TO parameter: a later call with ICALL = 2 must not notice.
    for (int t = 1; t <= run->S.NITTO; ++t) {
      run->T.ATO(t) *= 2.0f;
      for (int k = 1; k <= 9; ++k) run->T.BTO(t, k) += 1.0f;
    }
    const Eval again = dfunc(*run, coef, 2);
    EXPECT_EQ(run->T.TCCTO.v, tccto.v) << name(s);
    EXPECT_EQ(run->T.PRTO.v, prto.v) << name(s);
    EXPECT_EQ(again.fval, first.fval) << name(s);
    EXPECT_EQ(again.grad, first.grad) << name(s);
    dfunc(*run, coef, 1);
    if (s == Data::Nominal) {
      EXPECT_NE(run->T.PRTO.v, prto.v);
    } else {
      EXPECT_NE(run->T.TCCTO.v, tccto.v);
    }
  }
}

// Only anchors count; NCAT ends at the category count of the highest FROM anchor; mode D
// leaves the transformed slope and difficulty of every anchor in TRA and TRB.
TEST(Criterion, AnchorsNcatAndTransformedParameters) {
  TestRun run;
  fixture::set_grid(*run, 25);
  const auto to = fixture::graded_from_kb04("formy-3pl.dat", 4);
  auto from = fixture::carry_back(to, 1.2f, -0.3f);
  fixture::set_graded(*run, from, to);
  const Coef coef{1.2f, -0.3f};
  dfunc(*run, coef, 1);
  const float f = FUNC(*run, coef);
  // A non-anchor FROM item with wild parameters changes nothing.
  run->S.NITFR += 1;
  const int extra = run->S.NITFR;
  run->T.NCFR(extra) = 6;
  run->T.AFR(extra) = 9.0f;
  run->T.BFR(extra, 1) = -3.0f;
  EXPECT_EQ(FUNC(*run, coef), f);
  // The last FROM anchor's category count stays in NCAT.
  run->T.NCFR(run->S.NITFR - 2) = 3;
  FUNC(*run, coef);
  EXPECT_EQ(run->S.NCAT, 4);
  run->T.IANFR(run->S.NITFR - 1) = 0;
  FUNC(*run, coef);
  EXPECT_EQ(run->S.NCAT, 3);

  TestRun d;
  fixture::set_grid(*d, 9);
  fixture::set_dichotomous(*d, 3, fixture::kb04("formx-3pl.dat"), fixture::kb04("formy-3pl.dat"));
  d->T.IANFR(5) = 0;
  const Coef c2{1.25f, -0.5f};
  dfunc(*d, c2, 1);
  for (int j = 1; j <= d->S.NITFR; ++j) {
    if (j == 5) {
      EXPECT_EQ(d->T.TRA(j), 0.0f);
      continue;
    }
    EXPECT_EQ(d->T.TRA(j), float(ld(d->T.AFR(j)) / ld(c2[0])));
    EXPECT_EQ(d->T.TRB(j, 1), float(ld(c2[0]) * ld(d->T.BFR(j, 1)) + ld(c2[1])));
  }
}

// Mode N compares each FROM anchor with its paired TO item; a pairing to a TO item that is no
// TO anchor compares with the PRTO entries never filled, 0.0.
TEST(Criterion, NominalPairing) {
  const auto items = fixture::act1998();
  TestRun run;
  fixture::set_grid(*run, 9);
  fixture::set_nominal(*run, {items[3], items[7]}, {items[7], items[3], items[0]});
  run->T.IPAIR(1) = 2;
  run->T.IPAIR(2) = 1;
  run->T.IANTO(3) = 0;
  EXPECT_EQ(dfunc(*run, {1.0f, 0.0f}, 1).fval, 0.0f);
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(run->T.PRTO(4, 3, k), 0.0f);
  run->T.IPAIR(2) = 3;
  // Item 8 against zeros: the sum over points and categories of P^2, divided by the points.
  double expected = 0.0;
  for (int i = 1; i <= 9; ++i) {
    for (double p : categories(*run, 2, 2, run->T.THPT(i), 1.0, 0.0)) expected += p * p;
  }
  EXPECT_NEAR(FUNC(*run, {1.0f, 0.0f}), expected / 9.0, 1e-6);
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A NaN coefficient makes the criterion and its gradient NaN, with one exponential warning
// from CALCBP for every evaluation the criterion makes (reused graded boundaries included).
TEST(Criterion, NotANumberCoefficient) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (Data s : {Data::Dich3pl, Data::Graded5, Data::Nominal}) {
    TestRun run;
    build(*run, s, 3);
    dfunc(*run, {1.0f, 0.0f}, 1);
    ASSERT_EQ(run.err.str(), "");
    EXPECT_TRUE(std::isnan(FUNC(*run, {nan, 0.0f}))) << name(s);
    const std::string from_func = run.err.str();
    run.err.str("");
    EXPECT_TRUE(std::isnan(literal_func(*run, {nan, 0.0f})));
    const std::string from_literal = run.err.str();
    const std::size_t warnings = count(from_func, "Error in CALCBP    Error number 1008");
    EXPECT_GT(warnings, 0u) << name(s);
    EXPECT_EQ(warnings, count(from_literal, "Error number 1008")) << name(s);
    EXPECT_EQ(count(from_func, "Called at FUNC "), warnings) << name(s);
    run.err.str("");
    const Eval e = dfunc(*run, {nan, 0.0f});
    EXPECT_TRUE(std::isnan(e.fval)) << name(s);
    EXPECT_EQ(count(run.err.str(), "Error in CALCBP    Error number 1008"), warnings) << name(s);
  }
}

}  // namespace
}  // namespace vordex
