// Anchor parameters that leave nothing to minimize, because the starting values or the criterion
// at them are not finite numbers, end the run at once with a message instead of a minimization
// of not-a-numbers.
#include <gtest/gtest.h>

#include "e2e/e2e_util.h"

namespace vordex::e2e {
namespace {

constexpr const char* kStartMessage = "STARTING VALUES ARE NOT FINITE NUMBERS: CHECK THE ANCHOR ITEM PARAMETERS";
constexpr const char* kCriterionMessage =
    "CRITERION AT THE STARTING VALUES IS NOT A FINITE NUMBER: CHECK THE ITEM PARAMETERS";

TEST(DegenerateStart, RunStopsWhenThereIsNothingToMinimize) {
  struct Case {
    const char* name;
    const char* nparm;
    const char* format;
    const char* from;
    const char* to;
    const char* after;    // the listing line after which the run stops
    const char* message;  // the run's last listing record
  };
  const Case cases[] = {
      {"all FROM and TO slopes zero", "2", "(2F10.5)", "degenerate/zero.dat", "degenerate/zero.dat",
       " INITIAL VALUE FOR A=", kStartMessage},
      {"TO slopes zero", "2", "(2F10.5)", "degenerate/to.dat", "degenerate/zero.dat", " INITIAL VALUE FOR A=",
       kStartMessage},
      {"a FROM slope too large for a real", "2", "(2F10.5)", "degenerate/huge.dat", "degenerate/to.dat",
       " INITIAL VALUE FOR A=", kStartMessage},
      {"a TO lower asymptote too large for a real", "3", "(3F10.5)", "degenerate/from3.dat",
       "degenerate/inf_c.dat", " FUNCTION AT INITIAL VALUES = ????????????", kCriterionMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult run = run_vordex(
        answers({"DEGENERATE", "9", "D", c.nparm, "from.dat", c.format, "2", "L", "to.dat", c.format, "2", "L",
                 "out.dat", "N", "Y", "1,2:", "1,2:"}),
        {{"from.dat", data_path(c.from)}, {"to.dat", data_path(c.to)}}, 20);
    EXPECT_EQ(run.status, 1);
    const std::string listing = run.listing();
    const auto after = listing.find(c.after);
    ASSERT_NE(after, std::string::npos);
    const std::string rest = listing.substr(listing.find("\r\n", after) + 2);
    EXPECT_EQ(rest.substr(rest.find_first_not_of("\r\n")), std::string(" ") + c.message + "\r\n");
    EXPECT_NE(run.out.find(c.message), std::string::npos);
    EXPECT_EQ(run.out.find("ITERATION"), std::string::npos);
    EXPECT_EQ(run.err, "\nExecution terminated : 1\n");  // no warnings, no pauses
    EXPECT_FALSE(run.exists("out.dat"));
  }
}

}  // namespace
}  // namespace vordex::e2e
