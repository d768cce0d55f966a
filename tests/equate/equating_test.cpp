// What an equating's outcome tells the user beyond its numbers: the warnings and whether it
// converged, which sets the exit status of vordex equate and a batch row's converged flag. A link
// that stops short of converging with usable coefficients is not to be had from small files, so
// the outcomes are made here.
#include <gtest/gtest.h>

#include "equate/equating.h"

namespace vordex::equate {
namespace {

Outcome converged_sl() {
  Outcome o;
  o.link.method = link::Method::StockingLord;
  o.link.iterations = 37;
  o.tse.resize(3);
  return o;
}

TEST(EquateOutcome, ALinkOrATrueScoreThatDidNotConvergeWarnsAndFails) {
  EXPECT_TRUE(converged(converged_sl()));
  EXPECT_TRUE(warnings(converged_sl()).empty());

  Outcome link = converged_sl();
  link.link.converged = false;
  EXPECT_FALSE(converged(link));
  EXPECT_EQ(warnings(link), std::vector<std::string>{
                                "the linking SL did not converge (37 iterations); the equating used its last coefficients"});
  // A given link has nothing to converge.
  link.given = true;
  EXPECT_TRUE(converged(link));
  EXPECT_TRUE(warnings(link).empty());

  Outcome root = converged_sl();
  root.tse[2].score = 2.5;
  root.tse[2].converged = false;
  root.tse[2].why = "no bracket";
  EXPECT_FALSE(converged(root));
  EXPECT_EQ(warnings(root), std::vector<std::string>{"true score 2.5: theta not found (no bracket)"});

  Outcome samples = converged_sl();
  samples.spread = link::EquivalentSpread{};
  samples.spread->samples = 40;
  samples.spread->failed_links = 3;
  EXPECT_TRUE(converged(samples));  // failed samples are counted, not failed
  EXPECT_EQ(warnings(samples), std::vector<std::string>{"3 of 40 bootstrap samples gave no usable linking and were left "
                                                        "out of the standard errors"});
}

}  // namespace
}  // namespace vordex::equate
