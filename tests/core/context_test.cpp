// The program links and a context can be built in memory.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "core/context.h"

namespace vordex {
TEST(RunContext, StartsZeroFilled) {
  std::istringstream in;
  std::ostringstream out, err;
  auto ctx = std::make_unique<RunContext>(in, out, err);
  EXPECT_EQ(ctx->S.IOUT, 0);
  EXPECT_EQ(ctx->S.MODE, '\0');
  EXPECT_EQ(ctx->S.FRFILE[0], '\0');
  EXPECT_EQ(ctx->T.BFR(100, 9), 0.0f);
  EXPECT_THROW(ctx->T.BFR(101, 1), std::out_of_range);
}
}  // namespace vordex
