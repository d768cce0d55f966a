// The batched criterion (fast exponential) against the literal one (long double exponential,
// point by point): on randomly drawn tables in every mode, with the cases that take its side
// paths (limited exponents, clipped nominal exponents, lower asymptotes of every kind, graded
// items of one and two categories, nominal items paired with TO items that are not anchors, grids
// that do not fill the last block, totals that start at zero), FUNC and DFUNC must give the same
// floats bit for bit and leave the same state behind.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "criterion/criterion.h"
#include "criterion/fixture.h"

namespace vordex {
namespace {

using fixture::TestRun;

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

struct Shape {
  char mode;
  int nparm;
  int npts;
  int items;
};

// Tables drawn from seed. About one item in five is no anchor; nominal FROM items are paired
// with TO items in a shuffled order, some of them not anchors.
void draw(RunContext& ctx, const Shape& shape, unsigned seed) {
  std::mt19937 rng(seed);
  auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  auto chance = [&](double p) { return std::bernoulli_distribution(p)(rng); };
  RunSettings& S = ctx.S;
  ItemTables& T = ctx.T;
  fixture::set_grid(ctx, shape.npts);
  S.set_mode(shape.mode);
  S.NPARM = shape.nparm;
  S.NITFR = S.NITTO = shape.items;
  const int max_cats = shape.mode == 'D' ? 2 : kMaxCats;
  for (int j = 1; j <= shape.items; ++j) {
    T.IANFR(j) = chance(0.8) ? 1 : 0;
    T.IANTO(j) = chance(0.8) ? 1 : 0;
    T.IPAIR(j) = 1 + int(rng() % unsigned(shape.items));
    for (bool from : {true, false}) {
      const int m = shape.mode == 'D' ? 2 : 1 + int(rng() % unsigned(max_cats));
      (from ? T.NCFR(j) : T.NCTO(j)) = m;
      // Slopes up to 6 give exponents beyond the limits at the ends of the grid.
      const float a = chance(0.1) ? uniform(3.0f, 6.0f) : uniform(0.3f, 2.2f);
      (from ? T.AFR(j) : T.ATO(j)) = a;
      float c = 0.0f;
      if (shape.nparm == 3) {
        const float kinds[] = {0.0f, -0.0f, uniform(0.05f, 0.35f), 1e-9f, 1.0f, 0x1p-7f};
        c = kinds[rng() % 6];
      }
      (from ? T.CFR(j) : T.CTO(j)) = c;
      float b = uniform(-3.0f, 1.0f);
      for (int h = 1; h <= kMaxCats; ++h) {
        (from ? T.BFR(j, h) : T.BTO(j, h)) = shape.mode == 'N' ? uniform(-3.0f, 3.0f) : b;
        b += uniform(0.2f, 1.2f);
        if (shape.mode == 'N') (from ? T.ANFR(j, h) : T.ANTO(j, h)) = chance(0.1) ? uniform(-9.0f, 9.0f) : uniform(-1.5f, 1.5f);
      }
    }
  }
}

// Everything FUNC and DFUNC leave behind, compared bit for bit.
void expect_same_state(const RunContext& a, const RunContext& b, const std::string& where) {
  EXPECT_EQ(a.S.NCAT, b.S.NCAT) << where;
  EXPECT_EQ(std::memcmp(&a.model, &b.model, sizeof a.model), 0) << where << ": category buffers";
  EXPECT_EQ(std::memcmp(&a.T.TCCTO, &b.T.TCCTO, sizeof a.T.TCCTO), 0) << where << ": TCCTO";
  EXPECT_EQ(std::memcmp(&a.T.PRTO, &b.T.PRTO, sizeof a.T.PRTO), 0) << where << ": PRTO";
  EXPECT_EQ(std::memcmp(&a.T.TRA, &b.T.TRA, sizeof a.T.TRA), 0) << where << ": TRA";
  EXPECT_EQ(std::memcmp(&a.T.TRB, &b.T.TRB, sizeof a.T.TRB), 0) << where << ": TRB";
}

TEST(BatchedCriterion, MatchesTheLiteralEvaluationBitForBit) {
  const Shape shapes[] = {
      {'D', 3, 99, 100}, {'D', 2, 41, 60}, {'D', 1, 9, 30}, {'D', 3, 1, 12},
      {'G', 0, 99, 100}, {'G', 3, 17, 40}, {'N', 0, 99, 100}, {'N', 0, 25, 35}, {'N', 0, 2, 7},
  };
  const Coef coefs[] = {{1.0f, 0.0f}, {1.3f, -0.4f}, {0.77f, 0.61f}, {2.5f, 1.5f}, {-0.9f, 0.2f}, {0.05f, -3.0f}};
  int evaluations = 0;
  for (const Shape& shape : shapes) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
      const std::string name = std::string(1, shape.mode) + " nparm " + std::to_string(shape.nparm) + " npts " +
                               std::to_string(shape.npts) + " seed " + std::to_string(seed);
      TestRun fast, literal;
      draw(*fast, shape, seed);
      draw(*literal, shape, seed);
      literal->plain_exp = true;
      float fa, fb;
      std::array<float, 2> ga, gb;
      DFUNC(*fast, fa, coefs[seed % 6], ga, 1);
      DFUNC(*literal, fb, coefs[seed % 6], gb, 1);
      EXPECT_EQ(bits(fa), bits(fb)) << name << ": first DFUNC";
      EXPECT_EQ(bits(ga[0]), bits(gb[0])) << name;
      EXPECT_EQ(bits(ga[1]), bits(gb[1])) << name;
      expect_same_state(*fast, *literal, name + ": first DFUNC");
      for (const Coef& coef : coefs) {
        const std::string at = name + " at " + std::to_string(coef[0]) + ", " + std::to_string(coef[1]);
        EXPECT_EQ(bits(FUNC(*fast, coef)), bits(FUNC(*literal, coef))) << at;
        expect_same_state(*fast, *literal, at + ": FUNC");
        DFUNC(*fast, fa, coef, ga, 2);
        DFUNC(*literal, fb, coef, gb, 2);
        EXPECT_EQ(bits(fa), bits(fb)) << at << ": DFUNC";
        EXPECT_EQ(bits(ga[0]), bits(gb[0])) << at << ": dF/dA";
        EXPECT_EQ(bits(ga[1]), bits(gb[1])) << at << ": dF/dK";
        expect_same_state(*fast, *literal, at + ": DFUNC");
        ++evaluations;
      }
      EXPECT_EQ(fast.err.str(), literal.err.str()) << name;
    }
  }
  EXPECT_EQ(evaluations, 9 * 3 * 6);
}

// Mode N with FROM and TO anchors alike at the start: the first terms of the total are exactly
// 0, then grow from the smallest squares over many binades, so the running total starts from
// zero and is carried into one binade after another.
TEST(BatchedCriterion, NominalTotalFromZeroThroughManyBinades) {
  for (const Coef& coef : {Coef{1.0f, 0.0f}, Coef{1.0f, 1e-6f}, Coef{1.0000001f, 0.0f}, Coef{1.02f, -0.01f}}) {
    TestRun fast, literal;
    for (RunContext* ctx : {&*fast, &*literal}) {
      draw(*ctx, {'N', 0, 99, 100}, 7);
      for (int j = 1; j <= 100; ++j) {
        ctx->T.IANFR(j) = ctx->T.IANTO(j) = 1;
        ctx->T.IPAIR(j) = j;
        ctx->T.NCTO(j) = ctx->T.NCFR(j);
        for (int h = 1; h <= kMaxCats; ++h) {
          ctx->T.ANTO(j, h) = ctx->T.ANFR(j, h);
          ctx->T.BTO(j, h) = ctx->T.BFR(j, h);
        }
      }
    }
    literal->plain_exp = true;
    float fa, fb;
    std::array<float, 2> ga, gb;
    DFUNC(*fast, fa, {1.0f, 0.0f}, ga, 1);
    DFUNC(*literal, fb, {1.0f, 0.0f}, gb, 1);
    EXPECT_EQ(fa, 0.0f);
    EXPECT_EQ(bits(FUNC(*fast, coef)), bits(FUNC(*literal, coef))) << coef[0] << ", " << coef[1];
  }
}

// A NaN coefficient: the batched evaluation hands over to the literal one, so the values, the
// warnings and their order are the literal evaluation's.
TEST(BatchedCriterion, NotANumberHandsOverToTheLiteralEvaluation) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (char mode : {'D', 'G', 'N'}) {
    TestRun fast, literal;
    draw(*fast, {mode, 3, 5, 6}, 3);
    draw(*literal, {mode, 3, 5, 6}, 3);
    literal->plain_exp = true;
    float fa, fb;
    std::array<float, 2> ga, gb;
    DFUNC(*fast, fa, {1.0f, 0.0f}, ga, 1);
    DFUNC(*literal, fb, {1.0f, 0.0f}, gb, 1);
    for (const Coef& coef : {Coef{nan, 0.0f}, Coef{1.0f, nan}}) {
      EXPECT_EQ(bits(FUNC(*fast, coef)), bits(FUNC(*literal, coef))) << mode;
      DFUNC(*fast, fa, coef, ga, 2);
      DFUNC(*literal, fb, coef, gb, 2);
      EXPECT_EQ(bits(fa), bits(fb)) << mode;
      expect_same_state(*fast, *literal, std::string(1, mode) + " NaN");
    }
    EXPECT_NE(fast.err.str().find("Error number 1008"), std::string::npos) << mode;
    EXPECT_EQ(fast.err.str(), literal.err.str()) << mode;
  }
}

}  // namespace
}  // namespace vordex
