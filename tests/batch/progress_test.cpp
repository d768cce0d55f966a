// The progress bar's text.
#include <gtest/gtest.h>

#include <cmath>

#include "batch/progress.h"

namespace vordex::batch {
namespace {

// Compares the bar's whole text with a table of counts, rates and times left.
TEST(Progress, LineShowsRowsRateAndTimeLeft) {
  struct Case {
    std::size_t done, total;
    // left is in seconds: 7322 = 2*3600 + 2*60 + 2 reads 2:02:02. One row of three fills 6 of 20
    // cells, rounded down.
    double rate, left;
    const char* text;
  };
  const Case cases[] = {
      {250, 1000, 12.5, 60, "[#####---------------]  25%  250/1000 rows  12.5 rows/s  1:00 left"},
      {1, 3, 0.01, 7322, "[######--------------]  33%  1/3 rows  0.0 rows/s  2:02:02 left"},
      {0, 5, 0, NAN, "[--------------------]   0%  0/5 rows  0.0 rows/s"},
      {5, 5, 3, 0, "[####################] 100%  5/5 rows  3.0 rows/s"},
      {0, 0, 0, NAN, "[####################] 100%  0/0 rows  0.0 rows/s"},
  };
  for (const Case& c : cases) EXPECT_EQ(Progress::line(c.done, c.total, c.rate, c.left), c.text);
}

}  // namespace
}  // namespace vordex::batch
