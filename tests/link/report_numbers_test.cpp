// The reports print every number whole: a coefficient of 1e307 is 1.050354e+307 in the table, not
// a 63-digit number cut to fit a buffer.
#include <gtest/gtest.h>

#include "link/report.h"
#include "link/request.h"
#include "link/uncertainty_report.h"

namespace vordex::link {
namespace {

TEST(ReportNumbers, HugeCoefficientsArePrintedWholeInScientificNotation) {
  Linking L;
  for (auto [side, label] : {std::pair{&L.from, "from.csv"}, std::pair{&L.to, "to.csv"}}) {
    ItemSource src;
    src.label = label;
    *side = std::make_shared<const ItemSource>(std::move(src));
  }
  L.problem.to_grid = make_grid(3, -1, 1, false);
  L.problem.from_grid = L.problem.to_grid;
  MethodResult r;
  r.method = Method::MeanSigma;
  r.A = 1.0503539692876499e+307;
  r.K = -9.0e306;
  const std::string table = results_table(L, {r});
  EXPECT_NE(table.find("1.050354e+307"), std::string::npos) << table;
  EXPECT_NE(table.find("-9.000000e+306"), std::string::npos) << table;
  EXPECT_EQ(table.find("10503539692876"), std::string::npos) << table;

  Analysis a;
  a.results = {r};
  a.screening = Screening{};
  a.screening->rounds.push_back(ScreenRound{});
  a.screening->rounds[0].scale_A = 3.5e300;
  a.screening->rounds[0].scale_K = -1e200;
  const std::string u = uncertainty_table(a);
  EXPECT_NE(u.find("A 3.500000e+300 K -1.000000e+200"), std::string::npos) << u;
}

}  // namespace
}  // namespace vordex::link
