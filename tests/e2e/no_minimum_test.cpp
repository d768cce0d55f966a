// Anchor sets whose criterion keeps falling, or stays level, along a whole search line: the
// bracketing search runs past the largest real, and the run says so and stops instead of going
// on to every iteration limit with infinities and not-a-numbers.
#include <gtest/gtest.h>

#include "e2e/e2e_util.h"

namespace vordex::e2e {
namespace {

TEST(NoMinimum, CriterionFallingAlongTheWholeLineStopsTheRun) {
  // Ordinary-looking three-parameter items, but no (A, K) makes the two curves agree best:
  // the criterion approaches its lowest value only as the coefficients grow without bound.
  const RunResult run = run_vordex(
      answers({"NO MINIMUM", "9", "D", "3", "from.dat", "(3F10.5)", "2", "L", "to.dat", "(3F10.5)", "2", "L",
               "out.dat", "N", "Y", "1,2:", "1,2:"}),
      {{"from.dat", data_path("nominimum/from.dat")}, {"to.dat", data_path("nominimum/to.dat")}}, 20);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.err.ends_with("\nExecution terminated : 1\n")) << run.err;
  const std::string message = "THE CRITERION HAS NO MINIMUM ALONG A SEARCH LINE: CHECK THE ITEM PARAMETERS";
  const std::string listing = run.listing();
  const auto at = listing.find(" " + message + "\r\n");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(at + message.size() + 3, listing.size()) << "the message is the listing's last record";
  EXPECT_NE(run.out.find("ITERATION =    2\n" + message + "\n"), std::string::npos);
  // The one evaluation at the infinite abscissa warns once per item and point; nothing more.
  std::size_t warnings = 0;
  for (std::size_t p = run.err.find("Error number 1008"); p != std::string::npos;
       p = run.err.find("Error number 1008", p + 1))
    ++warnings;
  EXPECT_EQ(warnings, 2u * 9u);
  EXPECT_EQ(run.err.find("suspended"), std::string::npos);
  EXPECT_FALSE(run.exists("out.dat"));
}

}  // namespace
}  // namespace vordex::e2e
