// Batch rows with the delta method's standard errors: the manifest's covariance columns give each
// row the same figures as the independent reference (tools/delta_reference.py) gives that linking,
// and a row without a covariance fails alone.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <map>

#include "batch/command.h"
#include "itemio/csv.h"
#include "support/csv_rows.h"

namespace vordex::testing {
namespace {

const fs::path kDelta = fs::path(VORDEX_SOURCE_DIR) / "tests/link/data/delta";

// Text that does not begin with a number, an empty cell included, reads as 0, because from_chars
// leaves x untouched when it fails.
double num(const std::string& s) {
  double x = 0;
  std::from_chars(s.data(), s.data() + s.size(), x);
  return x;
}

using test_support::csv_rows;

TEST(BatchDelta, ManifestCovarianceColumnsGiveEachRowTheReferenceErrors) {
  ScratchDir scratch;
  std::string manifest = "id,from,to,se,from_cov,to_cov,cov_param,method,symmetric\n";
  // The quotes around hb,sl keep both methods in one cell; unquoted, the comma would shift
  // symmetric into a column of its own beyond the header.
  for (const char* c : {"2pl", "graded", "mixed"}) {
    const fs::path d = kDelta / c;
    manifest += std::string(c) + "," + (d / "from.csv").string() + "," + (d / "to.csv").string() + ",delta," +
                (d / "from-cov.csv").string() + "," + (d / "to-cov.csv").string() + ",irt,\"hb,sl\",true\n";
  }
  // The si row gives its covariances in slope-intercept form but is held to the plain 3pl
  // reference below, so the parametrization of the covariance must not change the errors.
  manifest += "si," + (kDelta / "3pl/from.csv").string() + "," + (kDelta / "3pl/to.csv").string() + ",delta," +
              (kDelta / "3pl/from-cov-si.csv").string() + "," + (kDelta / "3pl/to-cov-si.csv").string() +
              ",slope-intercept,mm,\n";
  // Empty from_cov, to_cov and cov_param cells: se still asks for delta, so this row has to fail
  // while the others go on.
  manifest += "none," + (kDelta / "3pl/from.csv").string() + "," + (kDelta / "3pl/to.csv").string() + ",delta,,,,mm,\n";
  write_file(scratch / "m.csv", manifest);
  Outcome o = run({VORDEX_BINARY, "batch", "m.csv", "--out", "res.csv"}, scratch.path());
  EXPECT_EQ(o.status, 1) << o.err;  // the row without a covariance
  std::map<std::string, std::map<std::string, std::string>> ref;
  for (const auto& r : csv_rows(read_file(kDelta / "reference.csv")))
    ref[r.at("case") + " " + r.at("method") + " " + r.at("symmetric")] = r;
  std::size_t checked = 0;
  for (const auto& row : csv_rows(read_file(scratch / "res.csv"))) {
    SCOPED_TRACE(row.at("id") + " " + row.at("method") + " " + row.at("symmetric"));
    if (row.at("id") == "none") {
      EXPECT_NE(row.at("error").find("--se delta needs the covariance"), std::string::npos) << row.at("error");
      continue;
    }
    const std::string c = row.at("id") == "si" ? "3pl" : row.at("id");
    // The results write TRUE where the reference writes true; any other cell, an empty one too, is
    // looked up as false. A combination the reference lacks makes at() throw, which fails the
    // test.
    const auto& want = ref.at(c + " " + row.at("method") + " " + (row.at("symmetric") == "TRUE" ? "true" : "false"));
    // The tolerance is relative, a millionth of the reference figure: 0.02 allows 2e-8. fabs is
    // needed because a covariance may be negative, and a negative tolerance could never be met.
    for (const char* k : {"se_A", "se_K", "cov_AK"})
      EXPECT_NEAR(num(row.at(k)), num(want.at(k)), 1e-6 * std::fabs(num(want.at(k)))) << k;
    ++checked;
  }
  // Four results from each of the three irt rows and one from si, 13 in all. Without the count, a
  // results file that lacked rows would pass the loop unnoticed.
  EXPECT_EQ(checked, 3u * 4u + 1u);
}

// A row with an equate cell and se delta gives its equivalents the delta SEs vordex equate gives
// (tools/equate_delta_reference.py's figures), true and observed scores; one without a covariance
// fails alone.
TEST(BatchDelta, EquateRowsTakeTheDeltaErrorsOfTheirCovariances) {
  ScratchDir scratch;
  const fs::path d = kDelta / "3pl";
  // Ends after the se cell, so that each row goes on with its own two covariance cells, filled for
  // both and empty for none.
  const std::string files = (d / "from.csv").string() + "," + (d / "to.csv").string() + ",delta,";
  const std::string covs = (d / "from-cov.csv").string() + "," + (d / "to-cov.csv").string();
  write_file(scratch / "m.csv", "id,from,to,se,from_cov,to_cov,method,equate,link_method\n"
                                "both," + files + covs + ",sl,\"tse,ose\",sl\n"
                                "none," + files + ",,sl,ose,sl\n");
  Outcome o = run({VORDEX_BINARY, "batch", "m.csv", "--out", "res.csv", "--equate-out", "eq.csv"}, scratch.path());
  EXPECT_EQ(o.status, 1) << o.err;
  const fs::path data = fs::path(VORDEX_SOURCE_DIR) / "tests/equate/data/delta";
  std::map<std::string, std::string> want;  // method score -> se
  // Both reference files go into one map under keys such as "tse 12" and "ose 12", so the true and
  // observed scores are checked by the same loop.
  for (const auto& r : csv_rows(read_file(data / "reference.csv")))
    if (r.at("case") == "3pl" && r.at("link_method") == "SL") want["tse " + r.at("score")] = r.at("se");
  for (const auto& r : csv_rows(read_file(data / "more.csv")))
    if (r.at("label") == "ose-3pl-sl") want["ose " + r.at("score")] = r.at("se");
  std::size_t checked = 0;
  for (const auto& row : csv_rows(read_file(scratch / "eq.csv"))) {
    SCOPED_TRACE(row.at("id") + " " + row.at("method") + " " + row.at("score"));
    if (row.at("id") == "none") {
      EXPECT_NE(row.at("error").find("--se delta needs the covariance"), std::string::npos) << row.at("error");
      continue;
    }
    // Going through int drops the way the score is written: 12 and 12.0 both give the key "tse
    // 12".
    const std::string key = row.at("method") + " " + std::to_string(int(num(row.at("score"))));
    if (!want.count(key)) {
      EXPECT_EQ(row.at("se"), "");  // interpolated, or the maximum
      continue;
    }
    EXPECT_NEAR(num(row.at("se")), num(want.at(key)), 1e-6 * num(want.at(key)));
    ++checked;
  }
  // Equality with the map's size means that no reference score was left out of the equivalents.
  EXPECT_EQ(checked, want.size());
}

}  // namespace
}  // namespace vordex::testing
