// CALCBP: the response models of both sides, their limits and the nominal buffers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "criterion/fastexp.h"
#include "criterion/fixture.h"
#include "criterion/models.h"

namespace vordex {
namespace {

using fixture::TestRun;

float calcbp(RunContext& ctx, float theta, int kcat, int item, Side side, Coef coef = {1.0f, 0.0f}) {
  float p = -1.0f;
  CALCBP(ctx, theta, p, kcat, item, side, coef);
  return p;
}

float logistic_ref(float z) { return float(1.0L / (1.0L + expl(ld(z)))); }

// Dichotomous TO items at the limits of the exponent argument Z = -((theta - b) a); every case
// on both exponential paths.
TEST(Calcbp, DichotomousLimitsAndAsymptote) {
  struct Case {
    const char* what;
    int nparm;
    float a, b, c, theta;
    float expected;
  };
  const Case cases[] = {
      {"Z = 0", 2, 1.0f, 0.0f, 0.0f, 0.0f, 0.5f},
      {"Z = 15 exactly is not limited", 2, 1.0f, 15.0f, 0.0f, 0.0f, logistic_ref(15.0f)},
      {"Z = -15 exactly is not limited", 2, 1.0f, -15.0f, 0.0f, 0.0f, logistic_ref(-15.0f)},
      {"Z = 15.5 gives 0", 2, 1.0f, 15.5f, 0.0f, 0.0f, 0.0f},
      {"Z = -15.5 gives 1", 2, 1.0f, -15.5f, 0.0f, 0.0f, 1.0f},
      {"3PL, Z = 20 gives c", 3, 1.0f, 20.0f, 0.2f, 0.0f, 0.2f},
      {"3PL, Z = -20 gives 1", 3, 1.0f, -20.0f, 0.2f, 0.0f, 1.0f},
      {"3PL, Z = 0 gives 0.6", 3, 1.0f, 0.0f, 0.2f, 0.0f, float(0.8L * 0.5L + ld(0.2f))},
      {"3PL inside the limits", 3, 1.5f, 0.25f, 0.2f, 1.0f,
       float((1.0L - ld(0.2f)) * ld(logistic_ref(float(-((1.0L - 0.25L) * 1.5L)))) + ld(0.2f))},
      {"2PL with c = 0 beyond the limit", 2, 2.0f, -8.0f, 0.0f, 0.0f, 1.0f},
  };
  for (bool plain : {false, true}) {
    for (const Case& t : cases) {
      TestRun run;
      run->plain_exp = plain;
      run->S.set_mode('D');
      run->S.NPARM = t.nparm;
      run->T.ATO(1) = t.a;
      run->T.BTO(1, 1) = t.b;
      run->T.CTO(1) = t.c;
      EXPECT_EQ(calcbp(*run, t.theta, 1, 1, Side::To), t.expected) << t.what << (plain ? " (plain)" : " (fast)");
    }
  }
}

// The limit is tested on the stored float Z: a Z that rounds to exactly 15 is not limited.
TEST(Calcbp, LimitIsTestedOnTheStoredZ) {
  TestRun run;
  run->S.set_mode('D');
  run->S.NPARM = 2;
  // Z = -((theta - 5) * 3) = 15 + 3e-10 in extended precision, stored as exactly 15.0f.
  run->T.ATO(1) = 3.0f;
  run->T.BTO(1, 1) = 5.0f;
  const float theta = -1.0e-10f;
  ASSERT_GT(-((ld(theta) - 5.0L) * 3.0L), 15.0L);
  ASSERT_EQ(float(-((ld(theta) - 5.0L) * 3.0L)), 15.0f);
  EXPECT_EQ(calcbp(*run, theta, 1, 1, Side::To), logistic_ref(15.0f));
}

// The FROM side carries a and b onto the TO metric, a* = a/A, b* = A b + K, in extended
// precision inside the formula of Z; only Z is stored.
TEST(Calcbp, FromSideTransformsInExtendedPrecision) {
  TestRun run;
  run->S.set_mode('D');
  run->S.NPARM = 2;
  // A = 2, K = 1, a = 2, b = 0.5: a* = 1, b* = 2, so theta = 2 gives 0.5.
  run->T.AFR(1) = 2.0f;
  run->T.BFR(1, 1) = 0.5f;
  EXPECT_EQ(calcbp(*run, 2.0f, 1, 1, Side::From, {2.0f, 1.0f}), 0.5f);

  // A case where storing a* and b* as floats first would change Z by one unit.
  const float A = 1.1f, K = -0.4f, a = 0.0548f, b = -1.546f, theta = 1.33333361f;
  run->T.AFR(1) = a;
  run->T.BFR(1, 1) = b;
  const float z = float((ld(A) * ld(b) + ld(K) - ld(theta)) * (ld(a) / ld(A)));
  const float z_rounded = float((ld(float(ld(A) * ld(b) + ld(K))) - ld(theta)) * ld(float(ld(a) / ld(A))));
  ASSERT_NE(z, z_rounded);
  ASSERT_NE(logistic_ref(z), logistic_ref(z_rounded));
  EXPECT_EQ(calcbp(*run, theta, 1, 1, Side::From, {A, K}), logistic_ref(z));
}

// With A = 1 and K = 0 the FROM formula gives exactly the TO values for equal parameters, in
// modes D (3PL) and G, on the real parameters and the whole grid.
TEST(Calcbp, FromSideWithIdentityEqualsToSide) {
  const auto items = fixture::kb04("formy-3pl.dat");
  const auto graded = fixture::graded_from_kb04("formy-3pl.dat", 5);
  TestRun run;
  fixture::set_grid(*run, 41);
  fixture::set_dichotomous(*run, 3, items, items);
  for (int j = 1; j <= int(items.size()); ++j) {
    for (int i = 1; i <= 41; ++i) {
      const float theta = run->T.THPT(i);
      ASSERT_EQ(calcbp(*run, theta, 1, j, Side::From), calcbp(*run, theta, 1, j, Side::To)) << "D item " << j << " point " << i;
    }
  }
  TestRun g;
  fixture::set_grid(*g, 41);
  fixture::set_graded(*g, graded, graded);
  for (int j = 1; j <= int(graded.size()); ++j) {
    for (int h = 1; h <= 4; ++h) {
      for (int i = 1; i <= 41; ++i) {
        const float theta = g->T.THPT(i);
        ASSERT_EQ(calcbp(*g, theta, h, j, Side::From), calcbp(*g, theta, h, j, Side::To)) << "G item " << j << " boundary " << h;
      }
    }
  }
}

// Mode G evaluates boundary KCAT on the TO side.
TEST(Calcbp, GradedBoundaryAndSide) {
  TestRun run;
  run->S.set_mode('G');
  run->T.ATO(1) = 1.0f;
  run->T.BTO(1, 1) = -1.0f;
  run->T.BTO(1, 2) = 0.0f;
  run->T.BTO(1, 3) = 2.0f;
  EXPECT_EQ(calcbp(*run, 0.0f, 3, 1, Side::To), logistic_ref(2.0f));
  EXPECT_EQ(calcbp(*run, 0.0f, 1, 1, Side::To), logistic_ref(-1.0f));
  // Mode letters other than G and N behave as D.
  run->S.set_mode('X');
  EXPECT_EQ(calcbp(*run, 0.0f, 1, 1, Side::To), logistic_ref(-1.0f));
}

// Nominal categories: the +-30 clip, the normalization and the buffers.
TEST(Calcbp, NominalClipAndBuffers) {
  struct Case {
    const char* what;
    float z1, z2;          // intercepts at theta = 0 (slopes 0)
    float expected_first;  // probability of category 1
  };
  const ld e30 = expl(30.0L), e295 = expl(29.5L);
  const float p_30_295 = float(ld(float(e30)) / ld(float(ld(float(e30)) + ld(float(e295)))));
  const Case cases[] = {
      {"equal categories", 0.7f, 0.7f, 0.5f},
      {"30.5 is clipped to 30", 30.5f, 30.0f, 0.5f},
      {"-42 is clipped to -30", -42.0f, -30.0f, 0.5f},
      {"30 exactly stays", 30.0f, 29.5f, p_30_295},
  };
  for (const Case& t : cases) {
    TestRun run;
    run->S.set_mode('N');
    run->T.NCTO(1) = 2;
    run->T.BTO(1, 1) = t.z1;
    run->T.BTO(1, 2) = t.z2;
    EXPECT_EQ(calcbp(*run, 0.0f, 1, 1, Side::To), t.expected_first) << t.what;
  }

  // Five categories of a real item: the probabilities sum to 1 and come from the buffer.
  const auto items = fixture::act1998();
  TestRun run;
  run->S.set_mode('N');
  fixture::set_nominal(*run, items, items);
  run->T.NCTO(2) = 3;  // another item, to see NCAT follow the item named
  EXPECT_EQ(calcbp(*run, 0.5f, 2, 1, Side::To), 0.0f) << "a buffer read before any fill returns zero";
  EXPECT_EQ(run->S.NCAT, 5);
  float sum = 0.0f;
  const float first = calcbp(*run, 0.5f, 1, 1, Side::To);
  for (int k = 1; k <= 5; ++k) {
    const float p = calcbp(*run, 0.5f, k, 1, Side::To);
    EXPECT_EQ(p, run->model.PKTO[std::size_t(k - 1)]);
    sum += p;
  }
  EXPECT_EQ(first, run->model.PKTO[0]);
  EXPECT_NEAR(sum, 1.0f, 3e-7f);
  // The FROM buffer is separate from the TO buffer.
  const Coef coef{1.2f, 0.3f};
  const float from_first = calcbp(*run, 0.5f, 1, 1, Side::From, coef);
  EXPECT_EQ(run->model.PKTO[0], first);
  EXPECT_EQ(run->model.PKFR[0], from_first);
  calcbp(*run, 0.5f, 1, 2, Side::To);
  EXPECT_EQ(run->S.NCAT, 3);
  EXPECT_EQ(calcbp(*run, 0.5f, 4, 1, Side::From, coef), run->model.PKFR[3]);
  EXPECT_EQ(run->S.NCAT, 5);
}

// The nominal FROM side: a*_h = a_h/A and c*_h = c_h - a*_h K are not stored; A = 1, K = 0
// gives the TO values.
TEST(Calcbp, NominalFromSide) {
  const auto items = fixture::act1998();
  TestRun run;
  run->S.set_mode('N');
  fixture::set_nominal(*run, items, items);
  for (int j = 1; j <= 30; ++j) {
    calcbp(*run, -1.25f, 1, j, Side::To);
    calcbp(*run, -1.25f, 1, j, Side::From);
    ASSERT_EQ(run->model.PKTO, run->model.PKFR) << "item " << j;
  }
  // One category where rounding a* and c* to float first changes Z.
  const float A = 1.1f, K = -0.4f, a = -2.73999977f, c = -3.54900002f, theta = 1.33333361f;
  run->T.NCFR(1) = 2;
  run->T.ANFR(1, 1) = a;
  run->T.BFR(1, 1) = c;
  run->T.ANFR(1, 2) = 0.0f;
  run->T.BFR(1, 2) = 0.0f;
  const ld as = ld(a) / ld(A);
  const float z = float((ld(c) - as * ld(K)) + ld(theta) * as);
  const float ez = float(expl(ld(z)));
  const float expected = float(ld(ez) / ld(float(ld(ez) + 1.0L)));
  const float as_rounded = float(as);
  const float z_rounded = float(ld(float(ld(c) - ld(as_rounded) * ld(K))) + ld(theta) * ld(as_rounded));
  const float ez_rounded = float(expl(ld(z_rounded)));
  ASSERT_NE(float(ld(ez_rounded) / ld(float(ld(ez_rounded) + 1.0L))), expected);
  EXPECT_EQ(calcbp(*run, theta, 1, 1, Side::From, {A, K}), expected);
}

// A NaN exponent argument (A = NaN) gives a NaN probability in every mode.
TEST(Calcbp, NotANumberArgument) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (char mode : {'D', 'G', 'N'}) {
    TestRun run;
    run->S.set_mode(mode);
    run->S.NPARM = 2;
    run->T.AFR(1) = 1.0f;
    run->T.NCFR(1) = 2;
    run->T.ANFR(1, 1) = 1.0f;
    EXPECT_TRUE(std::isnan(calcbp(*run, 0.0f, 1, 1, Side::From, {nan, 0.0f}))) << mode;
    // The exponential warns once per NaN argument (two categories in mode N) and names CALCBP.
    const std::string err = run.err.str();
    const std::string warning = "\nError in CALCBP    Error number 1008\n";
    std::size_t n = 0;
    for (std::size_t at = err.find(warning); at != std::string::npos; at = err.find(warning, at + 1)) ++n;
    EXPECT_EQ(n, mode == 'N' ? 2u : 1u) << mode;
    EXPECT_NE(err.find("Called at CALCBP"), std::string::npos) << mode;
  }
}

}  // namespace
}  // namespace vordex
