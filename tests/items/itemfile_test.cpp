// Item file conversions: graded threshold order, MULTILOG contrasts, the normal-ogive slope.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "items/itemfile.h"

namespace vordex {
namespace {

TEST(GradedThresholds, ReversedUnlessTheHighWeightIsTheLastCategory) {
  auto T = std::make_unique<ItemTables>();
  const std::vector<float> t = {0.5f, 1.0f, 1.5f};
  store_thresholds(T->BFR, 7, 4, 1, t);
  EXPECT_EQ(T->BFR(7, 1), 1.5f);
  EXPECT_EQ(T->BFR(7, 2), 1.0f);
  EXPECT_EQ(T->BFR(7, 3), 0.5f);
  EXPECT_EQ(T->BFR(7, 4), 0.0f);
  store_thresholds(T->BTO, 7, 4, 4, t);
  EXPECT_EQ(T->BTO(7, 1), 0.5f);
  EXPECT_EQ(T->BTO(7, 3), 1.5f);
  // Eight thresholds of a nine-category item fill columns 1 to 8 only.
  const std::vector<float> eight = {1, 2, 3, 4, 5, 6, 7, 8};
  store_thresholds(T->BFR, 100, 9, 1, eight);
  EXPECT_EQ(T->BFR(100, 1), 8.0f);
  EXPECT_EQ(T->BFR(100, 8), 1.0f);
  EXPECT_EQ(T->BFR(100, 9), 0.0f);
}

TEST(MultilogItem, ContrastsBecomeCategorySlopesAndIntercepts) {
  auto T = std::make_unique<ItemTables>();
  const std::vector<float> v = {1, 2, 3, 4, 5, 6};  // slope contrasts, intercept contrasts, unused
  multilog_item(T->ANFR, T->BFR, 3, 3, v);
  EXPECT_EQ(T->ANFR(3, 1), -1.0f);
  EXPECT_EQ(T->ANFR(3, 2), 0.0f);
  EXPECT_EQ(T->ANFR(3, 3), 1.0f);
  // s = -1/3 is a stored real; each term s * gamma is added to a stored single-precision sum.
  const float s = float(-1.0L / 3.0L);
  const float b1 = float(ld(float(ld(s) * 3.0L)) + ld(s) * 4.0L);
  EXPECT_EQ(T->BFR(3, 1), b1);
  const ld s_extended = -1.0L / 3.0L;
  EXPECT_NE(b1, float(ld(float(s_extended * 3.0L)) + s_extended * 4.0L));  // s not rounded
  EXPECT_NEAR(T->BFR(3, 1), -7.0 / 3.0, 1e-6);
  EXPECT_EQ(T->BFR(3, 2), float(ld(b1) + 3.0L));
  EXPECT_EQ(T->BFR(3, 3), float(ld(b1) + 4.0L));
  EXPECT_EQ(T->BFR(3, 4), 0.0f);
}

TEST(MultilogItem, NineCategoriesFillNineColumns) {
  auto T = std::make_unique<ItemTables>();
  std::vector<float> v(24, 0.0f);
  for (int j = 0; j < 8; ++j) v[std::size_t(j)] = 0.9f;  // all slope contrasts equal
  multilog_item(T->ANTO, T->BTO, 100, 9, v);
  EXPECT_NEAR(T->ANTO(100, 1), -0.8, 1e-6);
  EXPECT_NEAR(T->ANTO(100, 9), 0.1, 1e-6);
  EXPECT_EQ(T->BTO(100, 9), 0.0f);
}

TEST(NormalOgive, SlopeTimesTheSingleConstant) {
  EXPECT_EQ(normal_to_logistic(1.0f), 1.702f);
  EXPECT_EQ(normal_to_logistic(0.5496f), float(ld(0.5496f) * ld(1.702f)));
}

}  // namespace
}  // namespace vordex
