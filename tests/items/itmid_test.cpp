// ITMID on an in-memory console: the prompt, the echo of the whole line, and the anchor flags.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "items/anchors.h"
#include "support/scratch.h"

namespace vordex {
namespace {

class Itmid : public ::testing::Test {
 protected:
  void TearDown() override { ctx_.reset(); }

  // A context with a listing on unit 9 whose console holds these lines.
  RunContext& context(const std::string& lines, int32_t nitfr, int32_t nitto) {
    in_.str(lines);
    ctx_ = std::make_unique<RunContext>(in_, out_, err_);
    ctx_->rt.open(9, "VORDEXNP.OUT");
    ctx_->S.IOUT = 9;
    ctx_->S.NITFR = nitfr;
    ctx_->S.NITTO = nitto;
    return *ctx_;
  }
  std::string listing() {
    ctx_->rt.close(9);
    return test_support::read_file("VORDEXNP.OUT");
  }

  test_support::InScratchDir dir_{"vordex-itmid"};
  std::istringstream in_;
  std::ostringstream out_, err_;
  std::unique_ptr<RunContext> ctx_;
};

TEST_F(Itmid, PromptsEchoesAndFlags) {
  RunContext& ctx = context("1-3,3,40,0,101:\n2,4:\n", 36, 10);
  int32_t NANCH = 0;
  ITMID(ctx, NANCH, Side::From);
  EXPECT_EQ(NANCH, 7);
  for (int I = 1; I <= 100; ++I) {
    // 40 lies beyond the 36 items but within the table: flagged; 0 and 101 flag nothing.
    const bool flagged = I <= 3 || I == 40;
    EXPECT_EQ(ctx.T.IANFR(I), flagged ? 1 : 0) << I;
    EXPECT_EQ(ctx.T.IANTO(I), 0) << I;
  }
  ITMID(ctx, NANCH, Side::To);
  EXPECT_EQ(NANCH, 2);
  EXPECT_EQ(ctx.T.IANTO(2), 1);
  EXPECT_EQ(ctx.T.IANTO(4), 1);
  EXPECT_EQ(ctx.T.IANFR(40), 1);  // the FROM flags stay

  EXPECT_EQ(out_.str(),
            "\nENTER LIST OF ANCHOR ITEMS SEPARATE WITH COMMAS TERMINATE WITH COLON \n"
            "\nENTER LIST OF ANCHOR ITEMS SEPARATE WITH COMMAS TERMINATE WITH COLON \n");
  const std::string line1 = "1-3,3,40,0,101:", line2 = "2,4:";
  EXPECT_EQ(listing(), "  " + line1 + std::string(72 - line1.size(), ' ') + "\r\n" +
                       "  " + line2 + std::string(72 - line2.size(), ' ') + "\r\n");
}

TEST_F(Itmid, ANewListClearsTheFlagsOfTheTestsItems) {
  RunContext& ctx = context("5:\n", 10, 10);
  ctx.T.IANTO(1) = 1;
  ctx.T.IANTO(10) = 1;
  ctx.T.IANTO(11) = 1;  // beyond the test: not cleared
  int32_t NANCH = 0;
  ITMID(ctx, NANCH, Side::To);
  EXPECT_EQ(NANCH, 1);
  EXPECT_EQ(ctx.T.IANTO(1), 0);
  EXPECT_EQ(ctx.T.IANTO(10), 0);
  EXPECT_EQ(ctx.T.IANTO(11), 1);
  EXPECT_EQ(ctx.T.IANTO(5), 1);
}

TEST_F(Itmid, OnlyTheFirstSeventyTwoColumnsAreRead) {
  // The colon in column 73 is never seen: the list ends with the line.
  const std::string line = std::string(70, ' ') + "12:";
  RunContext& ctx = context(line + "\n", 36, 36);
  int32_t NANCH = 0;
  ITMID(ctx, NANCH, Side::From);
  EXPECT_EQ(NANCH, 1);
  EXPECT_EQ(ctx.T.IANFR(12), 1);
  EXPECT_EQ(ctx.anchors.first, 12);
}

}  // namespace
}  // namespace vordex
