// Starting values of A and K: means of anchor slopes and difficulties; limited nominal terms.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "items/start.h"

namespace vordex {
namespace {

struct Fixture {
  std::unique_ptr<RunSettings> S = std::make_unique<RunSettings>();
  std::unique_ptr<ItemTables> T = std::make_unique<ItemTables>();
};

TEST(StartingValues, TwoParameterMeans) {
  Fixture f;
  f.S->set_mode('D');
  f.S->NITFR = f.S->NITTO = 3;
  ItemTables& T = *f.T;
  // FROM anchors 1 and 3, TO anchors 2 and 3; item 2 of FROM is not an anchor.
  const float afr[] = {1.0f, 9.0f, 1.2f}, bfr[] = {0.0f, 9.0f, 1.0f};
  const float ato[] = {9.0f, 0.5f, 0.6f}, bto[] = {9.0f, 1.0f, 3.0f};
  for (int I = 1; I <= 3; ++I) {
    T.NCFR(I) = T.NCTO(I) = 2;
    T.AFR(I) = afr[I - 1];
    T.BFR(I, 1) = bfr[I - 1];
    T.ATO(I) = ato[I - 1];
    T.BTO(I, 1) = bto[I - 1];
  }
  T.IANFR(1) = T.IANFR(3) = 1;
  T.IANTO(2) = T.IANTO(3) = 1;
  const Coef c = starting_values(*f.S, T, 2);
  EXPECT_EQ(c[0], 2.0f);
  EXPECT_EQ(c[1], 1.0f);
}

TEST(StartingValues, DuplicateIdentifiersDivideTheSlopeSums) {
  // FROM list 1,1,2 (count 3, two flags) against TO list 1,2,3.
  Fixture f;
  f.S->set_mode('D');
  f.S->NITFR = f.S->NITTO = 3;
  ItemTables& T = *f.T;
  for (int I = 1; I <= 3; ++I) {
    T.NCFR(I) = T.NCTO(I) = 2;
    T.AFR(I) = T.ATO(I) = 1.5f;
    T.IANTO(I) = 1;
  }
  T.IANFR(1) = T.IANFR(2) = 1;
  T.BFR(1, 1) = 1.0f;
  T.BFR(2, 1) = 2.0f;  // FROM mean b = 1.5 over the two flagged items
  T.BTO(3, 1) = 6.0f;  // TO mean b = 2.0 over three
  const Coef c = starting_values(*f.S, T, 3);
  EXPECT_EQ(c[0], float(ld(1.0f) / ld(1.5f)));  // (3.0 / 3) / (4.5 / 3)
  EXPECT_EQ(c[1], float(2.0L - (1.0L / 1.5L) * 1.5L));
}

TEST(StartingValues, MeansAndRatioAreStoredReals) {
  // Slope means 1/3 and 5/3, each stored: A is float(1/3) / float(5/3) = 0.200000018, not 0.2;
  // K is formed with that stored A and the stored b means.
  Fixture f;
  f.S->set_mode('D');
  f.S->NITFR = f.S->NITTO = 3;
  ItemTables& T = *f.T;
  const float afr[] = {0.5f, 0.25f, 0.25f}, ato[] = {2.0f, 2.0f, 1.0f};
  for (int I = 1; I <= 3; ++I) {
    T.NCFR(I) = T.NCTO(I) = 2;
    T.IANFR(I) = T.IANTO(I) = 1;
    T.AFR(I) = afr[I - 1];
    T.ATO(I) = ato[I - 1];
    T.BFR(I, 1) = 1.0f;  // mean FROM b = 1
    T.BTO(I, 1) = 0.1f;
  }
  const Coef c = starting_values(*f.S, T, 3);
  const float A = float(ld(float(1.0L / 3.0L)) / ld(float(5.0L / 3.0L)));
  EXPECT_NE(A, 0.2f);
  EXPECT_EQ(c[0], A);
  const float mean_bto = float(ld(float(float(ld(0.1f) + ld(0.1f)) + ld(0.1f))) / 3.0L);
  EXPECT_EQ(c[1], float(ld(mean_bto) - ld(A) * 1.0L));
  EXPECT_NE(c[1], float(ld(mean_bto) - 0.2L));
}

TEST(StartingValues, GradedPoolsEveryThreshold) {
  Fixture f;
  f.S->set_mode('G');
  f.S->NITFR = f.S->NITTO = 2;
  ItemTables& T = *f.T;
  T.IANFR(1) = T.IANFR(2) = T.IANTO(1) = T.IANTO(2) = 1;
  T.NCFR(1) = T.NCTO(1) = 4;  // three thresholds
  T.NCFR(2) = T.NCTO(2) = 2;  // one
  T.AFR(1) = T.AFR(2) = 2.0f;
  T.ATO(1) = T.ATO(2) = 1.0f;
  T.BFR(1, 1) = -1.0f, T.BFR(1, 2) = 0.0f, T.BFR(1, 3) = 1.0f, T.BFR(2, 1) = 4.0f;  // mean 1
  T.BTO(1, 1) = 0.0f, T.BTO(1, 2) = 1.0f, T.BTO(1, 3) = 2.0f, T.BTO(2, 1) = 9.0f;   // mean 3
  const Coef c = starting_values(*f.S, T, 2);
  EXPECT_EQ(c[0], 2.0f);
  EXPECT_EQ(c[1], 1.0f);  // 3 - 2 * 1
}

TEST(StartingValues, NominalTermsAreLimited) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case { float x, limit, expected; };
  const Case cases[] = {
      {-9.5f, 7.0f, -7.0f}, {7.0f, 7.0f, 7.0f}, {-7.0f, 7.0f, -7.0f}, {6.5f, 7.0f, 6.5f},
      {12.0f, 10.0f, 10.0f}, {nan, 7.0f, 7.0f}, {nan, 10.0f, 10.0f}, {-inf, 10.0f, -10.0f},
      {inf, 7.0f, 7.0f},
  };
  for (const Case& c : cases) EXPECT_EQ(limit_term(c.x, c.limit), c.expected) << c.x;
}

// Each nominal term is rounded to a stored real before it is limited and added: the second
// ratio, 0.1 / 0.3, stored and then added to 1 gives another sum than added unrounded.
TEST(StartingValues, NominalTermsAreStoredRealsBeforeTheyAreAdded) {
  Fixture f;
  f.S->set_mode('N');
  f.S->NITFR = f.S->NITTO = 1;
  ItemTables& T = *f.T;
  T.IANFR(1) = 1;
  T.IPAIR(1) = 1;
  T.NCFR(1) = T.NCTO(1) = 2;
  const float to2 = 3.0f * 0.1f;
  T.ANFR(1, 1) = T.ANTO(1, 1) = T.BFR(1, 1) = 0.1f;  // ratio 1, intercept term 1
  T.ANFR(1, 2) = T.BFR(1, 2) = 0.1f;                  // ratio and intercept term 0.1 / 0.3
  T.ANTO(1, 2) = to2;
  const Coef c = starting_values(*f.S, T, 1);
  const ld term = ld(0.1f) / ld(to2);
  const float sum = float(1.0L + ld(float(term)));
  ASSERT_NE(sum, float(1.0L + term));  // the case tells the two readings apart
  EXPECT_EQ(c[0], float(ld(sum) / 2.0L));
  EXPECT_EQ(c[1], float(ld(sum) / 2.0L));
}

TEST(StartingValues, NominalMeanOfPairedCategoryTerms) {
  Fixture f;
  f.S->set_mode('N');
  f.S->NITFR = 2;
  f.S->NITTO = 3;
  ItemTables& T = *f.T;
  // FROM anchor 2 paired with TO item 3, two categories.
  T.IANFR(2) = 1;
  T.IPAIR(2) = 3;
  T.NCFR(2) = T.NCTO(3) = 2;
  // Category 1: slopes both 0 and intercepts equal: 0/0 twice, +7 and +10.
  T.BFR(2, 1) = T.BTO(3, 1) = 0.5f;
  // Category 2: ratio 1/0.5 = 2; intercept term -(3 - 1) / 0.5 = -4.
  T.ANFR(2, 2) = 1.0f;
  T.ANTO(3, 2) = 0.5f;
  T.BFR(2, 2) = 1.0f;
  T.BTO(3, 2) = 3.0f;
  const Coef c = starting_values(*f.S, T, 1);
  EXPECT_EQ(c[0], 4.5f);  // (7 + 2) / 2
  EXPECT_EQ(c[1], 3.0f);  // (10 - 4) / 2
}

}  // namespace
}  // namespace vordex
