// Anchor parameters that make the starting values not finite numbers end the run at once,
// with a message, instead of a minimization of not-a-numbers.
#include <gtest/gtest.h>

#include "e2e/e2e_util.h"

namespace vordex::e2e {
namespace {

constexpr const char* kMessage = "STARTING VALUES ARE NOT FINITE NUMBERS: CHECK THE ANCHOR ITEM PARAMETERS";

TEST(DegenerateStart, RunStopsWhenTheStartingValuesAreNotNumbers) {
  struct Case {
    const char* name;
    const char* from;
    const char* to;
  };
  const Case cases[] = {
      {"all FROM and TO slopes zero", "degenerate/zero.dat", "degenerate/zero.dat"},
      {"TO slopes zero", "degenerate/to.dat", "degenerate/zero.dat"},
      {"a FROM slope too large for a real", "degenerate/huge.dat", "degenerate/to.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult run = run_vordex(
        answers({"DEGENERATE", "9", "D", "2", "from.dat", "(2F10.5)", "2", "L", "to.dat", "(2F10.5)",
                 "2", "L", "out.dat", "N", "Y", "1,2:", "1,2:"}),
        {{"from.dat", data_path(c.from)}, {"to.dat", data_path(c.to)}}, 20);
    EXPECT_EQ(run.status, 0);
    const std::string listing = run.listing();
    const auto start = listing.find(" INITIAL VALUE FOR A=");
    ASSERT_NE(start, std::string::npos);
    EXPECT_EQ(listing.substr(listing.find("\r\n", start) + 2), std::string(" ") + kMessage + "\r\n");
    EXPECT_NE(run.out.find(kMessage), std::string::npos);
    EXPECT_EQ(run.err, "\nExecution terminated : 0\n");  // no warnings, no pauses
    EXPECT_FALSE(run.exists("out.dat"));
  }
}

}  // namespace
}  // namespace vordex::e2e
