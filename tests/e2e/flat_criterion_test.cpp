// A run whose FROM anchor items have no categories: the criterion cannot depend on A and K,
// and the run must still come to an end.
#include <gtest/gtest.h>

#include "e2e/e2e_util.h"

namespace vordex::e2e {
namespace {

TEST(FlatCriterion, GradedAnchorsWithoutCategoriesStillEndTheRun) {
  const std::string answers_text = answers({
      "FLAT", "5", "G", "from.dat", "(3F10.5)", "2", "L", "to.dat", "(3F10.5)", "2", "L",
      "out.dat", "N", "Y",
      "1:", "0 0", "3 3",   // FROM anchor item 1 has no categories
      "1:", "3 3", "3 1"});
  const RunResult run = run_vordex(answers_text, {{"from.dat", data_path("flat/from.dat")},
                                                  {"to.dat", data_path("flat/to.dat")}},
                                   20);
  // The line search runs off to infinity, which leaves coefficients that are not numbers: the
  // run says so and stops rather than transforming the items with them.
  EXPECT_EQ(run.status, 1) << run.err.substr(0, 2000);
  const std::string listing = run.listing();
  EXPECT_NE(listing.find(" THE MINIMIZATION REACHED VALUES THAT ARE NOT FINITE NUMBERS: CHECK THE ITEM PARAMETERS\r\n"),
            std::string::npos);
  EXPECT_EQ(listing.find(" NUMBER OF ITERATIONS PERFORMED ="), std::string::npos);
  EXPECT_EQ(run.err, "\nExecution suspended : Brent exceed maximum iterations.\n\nExecution terminated : 1\n");
  EXPECT_FALSE(run.exists("out.dat"));
}

}  // namespace
}  // namespace vordex::e2e
