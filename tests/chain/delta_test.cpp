// `vordex chain --se delta` as a user runs it: every form's composed constants' delta standard
// errors (shortest path and average) and the Wald tests of paths and of the rings (their
// differences' covariance of full rank, and rank-deficient) against tools/chain_delta_reference.py,
// in the table, JSON and CSV.
#include <gtest/gtest.h>

#include <algorithm>

#include <charconv>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>

#include "chain/fixtures.h"
#include "itemio/csv.h"
#include "support/csv_rows.h"

namespace vordex::testing {
namespace {

using nlohmann::json;
const fs::path kDelta = kChainData / "delta";

double num(const std::string& s) {
  double x = 0;
  std::from_chars(s.data(), s.data() + s.size(), x);
  return x;
}

using test_support::csv_rows;

void expect_rel(double got, double want, const char* what) {
  EXPECT_NEAR(got, want, want == 0 ? 1e-15 : 1e-6 * std::fabs(want)) << what;
}

struct Network {
  ScratchDir scratch;
  std::string base, methods;
  explicit Network(const fs::path& folder = kDelta, std::string base_form = "B", std::string method = "mm,ms,hb,sl")
      : base(std::move(base_form)), methods(std::move(method)) {
    for (const auto& e : fs::directory_iterator(folder)) fs::copy_file(e.path(), scratch / e.path().filename());
  }
  Outcome chain(std::vector<std::string> extra, const std::string& plan = "plan.csv") {
    std::vector<std::string> args = {VORDEX_BINARY, "chain", plan, "--base", base, "--method", methods};
    args.insert(args.end(), extra.begin(), extra.end());
    return run(args, scratch.path());
  }
};

// Links sharing a form are correlated through its parameters: the composed errors of every form,
// by both path rules and every method, are the reference's J S J' over all four forms.
TEST(ChainDelta, ComposedErrorsCarryEveryFormsCovarianceThroughEveryLink) {
  const auto ref = csv_rows(read_file(kDelta / "reference.csv"));
  Network net;
  std::size_t checked = 0;
  for (const std::string rule : {"shortest", "average", "bisector", "weighted-bisector"}) {
    SCOPED_TRACE(rule);
    Outcome o = net.chain({"--se", "delta", "--paths", rule, "--json", "out.json"});
    ASSERT_EQ(o.status, 0) << o.err;
    const json j = json::parse(read_file(net.scratch / "out.json"));
    EXPECT_EQ(j.at("se"), "delta");
    for (const json& f : j.at("forms"))
      for (const auto& row : ref)
        if (row.at("rule") == rule && row.at("method") == f.at("method") && row.at("form") == f.at("form")) {
          SCOPED_TRACE(row.at("method") + " " + row.at("form"));
          expect_rel(f.at("se_A").get<double>(), num(row.at("se_A")), "se_A");
          expect_rel(f.at("se_K").get<double>(), num(row.at("se_K")), "se_K");
          expect_rel(f.at("cov_AK").get<double>(), num(row.at("cov_AK")), "cov_AK");
          ++checked;
        }
  }
  EXPECT_EQ(checked, ref.size());
}

// The weighted bisector's constants: the paths weighted to the least delta variance.
TEST(ChainDelta, TheWeightedBisectorWeighsThePathsToTheLeastVariance) {
  const auto ref = csv_rows(read_file(kDelta / "weighted.csv"));
  Network net;
  Outcome o = net.chain({"--se", "delta", "--paths", "weighted-bisector", "--json", "out.json"});
  ASSERT_EQ(o.status, 0) << o.err;
  const json j = json::parse(read_file(net.scratch / "out.json"));
  std::size_t checked = 0;
  for (const json& f : j.at("forms"))
    for (const auto& row : ref)
      if (row.at("method") == f.at("method") && row.at("form") == f.at("form")) {
        SCOPED_TRACE(row.at("method") + " " + row.at("form"));
        expect_rel(f.at("A").get<double>(), num(row.at("A")), "A");
        expect_rel(f.at("K").get<double>(), num(row.at("K")), "K");
        ++checked;
      }
  EXPECT_EQ(checked, ref.size());
  Outcome refused = net.chain({"--paths", "weighted-bisector"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("--paths weighted-bisector weighs the paths by the delta method"), std::string::npos)
      << refused.err;
}

// A reference figure, or "nan" where it has none (a test without any variance): null in the JSON.
void expect_rel_or_none(const json& got, const std::string& want, const char* what) {
  if (want == "nan") {
    EXPECT_TRUE(got.is_null()) << what << ": " << got;
  } else {
    expect_rel(got.get<double>(), num(want), what);
  }
}

// The Wald tests of a plan's run against the reference's rows: the JSON and the --test-csv rows say
// the same. Returns the table.
std::string expect_tests(Network& net, const std::string& plan, const fs::path& reference) {
  const auto ref = csv_rows(read_file(reference));
  Outcome o = net.chain({"--se", "delta", "--test", "paths,identity", "--json", "out.json", "--test-csv", "tests.csv"}, plan);
  EXPECT_EQ(o.status, 0) << o.err;
  const json j = json::parse(read_file(net.scratch / "out.json"));
  const auto rows = csv_rows(read_file(net.scratch / "tests.csv"));
  EXPECT_EQ(j.at("tests").size(), ref.size());
  EXPECT_EQ(rows.size(), ref.size());
  for (std::size_t i = 0; i < ref.size() && i < rows.size() && i < j.at("tests").size(); ++i) {
    const auto& want = ref[i];
    SCOPED_TRACE(want.at("method") + " " + want.at("test") + " " + want.at("form") + " " + want.at("ring"));
    const json& t = j.at("tests")[i];
    EXPECT_EQ(t.at("method"), want.at("method"));
    EXPECT_EQ(t.at("test"), want.at("test"));
    EXPECT_EQ(t.at("form"), want.at("form"));
    EXPECT_EQ(t.at("df"), std::stoi(want.at("df")));
    expect_rel_or_none(t.at("statistic"), want.at("statistic"), "statistic");
    expect_rel_or_none(t.at("p_value"), want.at("p_value"), "p_value");
    EXPECT_EQ(rows[i].at("test"), want.at("test"));
    EXPECT_EQ(rows[i].at("form"), want.at("form"));
    EXPECT_EQ(rows[i].at("df"), want.at("df"));
    std::string ring = want.at("ring");  // the CSV's ring is a list cell: its forms separated by ';'
    std::replace(ring.begin(), ring.end(), '>', ';');
    EXPECT_EQ(rows[i].at("ring"), ring);
    for (const char* column : {"statistic", "p_value"}) {
      if (want.at(column) == "nan") {
        EXPECT_EQ(rows[i].at(column), "") << column;
      } else {
        expect_rel(num(rows[i].at(column)), num(want.at(column)), column);
      }
    }
    if (want.at("test") == "identity") {
      EXPECT_EQ(t.at("ring"), want.at("ring"));
    }
  }
  return o.out;
}

// The Wald tests: every form with two paths, and the one ring, by every method; the JSON and the
// --test-csv rows say the same, and the table lists each.
TEST(ChainDelta, PathAndRingTestsAgreeWithTheReferenceInEveryOutput) {
  Network net;
  const std::string table = expect_tests(net, "plan.csv", kDelta / "tests.csv");
  EXPECT_NE(table.find("identity  SL              P>Q>B>P      2.9943     2     0.2238"), std::string::npos) << table;
}

// The pseudo-inverse where the differences' covariance is rank-deficient: only form Q has a
// covariance, and it lists two parameters, so a form's four path differences move in two directions
// at most (mean/sigma, which takes no slope: one), a ring through one of the two links in one, and a
// ring of mean/sigma through the other in none (no test: statistic and p-value null, df 0). The
// eigenvalues at rounding level are dropped and df counts those kept.
TEST(ChainDelta, RankDeficientDifferencesAreTestedOnTheirRank) {
  Network net;
  const std::string table = expect_tests(net, "plan-rank.csv", kDelta / "tests-rank.csv");
  EXPECT_NE(table.find("identity  MS              Q>B>R>Q      nan        0     nan"), std::string::npos) << table;
  EXPECT_NE(table.find("paths     MS              P (3 paths)  4.3972     1     0.0360"), std::string::npos) << table;
}

// The simultaneous fits' delta errors, plain and robust (the weights of each step's last fit held
// fixed): every form's constants through both steps in every parameter of every form with a
// covariance, on the 2pl network and on a 3pl one with graded items, a gpcm item in the location
// form, an item common to three forms and a form without a covariance; in the JSON, the CSV and
// the table.
TEST(ChainDelta, SimultaneousFitsCarryEveryFormsCovarianceThroughBothSteps) {
  for (const auto& [folder, base] : {std::pair{kDelta, "B"}, std::pair{kChainData / "delta-3pl", "Z"}}) {
    SCOPED_TRACE(folder.filename().string());
    const auto ref = csv_rows(read_file(folder / "haberman.csv"));
    Network net(folder, base, "haberman,haberman-robust");
    Outcome o = net.chain({"--se", "delta", "--json", "out.json", "--csv", "out.csv"});
    ASSERT_EQ(o.status, 0) << o.err;
    const json j = json::parse(read_file(net.scratch / "out.json"));
    const auto rows = csv_rows(read_file(net.scratch / "out.csv"));
    EXPECT_EQ(j.at("se"), "delta");
    ASSERT_EQ(j.at("forms").size(), ref.size());
    std::size_t checked = 0;
    for (const auto& want : ref)
      for (std::size_t i = 0; i < rows.size(); ++i) {
        const json& f = j.at("forms")[i];
        if (f.at("method") != want.at("method") || f.at("form") != want.at("form")) continue;
        SCOPED_TRACE(want.at("method") + " " + want.at("form"));
        expect_rel(f.at("A").get<double>(), num(want.at("A")), "A");
        expect_rel(f.at("K").get<double>(), num(want.at("K")), "K");
        expect_rel(f.at("se_A").get<double>(), num(want.at("se_A")), "se_A");
        expect_rel(f.at("se_K").get<double>(), num(want.at("se_K")), "se_K");
        expect_rel(f.at("cov_AK").get<double>(), num(want.at("cov_AK")), "cov_AK");
        EXPECT_EQ(rows[i].at("method"), want.at("method"));
        EXPECT_EQ(rows[i].at("form"), want.at("form"));
        expect_rel(num(rows[i].at("se_A")), num(want.at("se_A")), "csv se_A");
        expect_rel(num(rows[i].at("se_K")), num(want.at("se_K")), "csv se_K");
        ++checked;
      }
    EXPECT_EQ(checked, ref.size());
    for (const char* fit : {"by haberman (least squares)", "by haberman-robust"}) {
      const std::size_t at = o.out.find(fit);
      ASSERT_NE(at, std::string::npos) << o.out;
      EXPECT_NE(o.out.find("  standard errors: the delta method's, from the forms' item parameter covariances", at),
                std::string::npos)
          << o.out;
    }
  }
}

// A nominal item common to two forms takes no part in the simultaneous fits (its slopes are its
// categories', centred, some negative): the constants and their delta errors are those without it.
TEST(ChainDelta, ANominalCommonItemTakesNoPartInTheSimultaneousFits) {
  const fs::path folder = kChainData / "delta-3pl";
  Network net(folder, "Z", "haberman,haberman-robust");
  for (const char* form : {"X.csv", "Z.csv"}) {
    std::string text = read_file(net.scratch / form), out;
    std::size_t lines = 0;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at);
      out += text.substr(at, end - at) + (lines++ == 0 ? ",a1,a2,a3,c1,c2,c3\n" : ",,,,,,\n");
      at = end + 1;
    }
    const std::size_t columns = std::count(text.begin(), text.begin() + long(text.find('\n')), ',');
    out += "N01,nominal" + std::string(columns - 1, ',') + ",-0.9,0.2,0.8,0.1,-0.3,0.2\n";
    write_file(net.scratch / form, out);
  }
  Outcome o = net.chain({"--se", "delta", "--json", "out.json"});
  ASSERT_EQ(o.status, 0) << o.err;
  const json j = json::parse(read_file(net.scratch / "out.json"));
  const auto ref = csv_rows(read_file(folder / "haberman.csv"));
  ASSERT_EQ(j.at("forms").size(), ref.size());
  for (std::size_t i = 0; i < ref.size(); ++i) {
    SCOPED_TRACE(ref[i].at("method") + " " + ref[i].at("form"));
    const json& f = j.at("forms")[i];
    for (const char* what : {"A", "K", "se_A", "se_K"}) expect_rel(f.at(what).get<double>(), num(ref[i].at(what)), what);
  }
}

TEST(ChainDelta, TestsNeedTheDeltaMethod) {
  Network net;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--test", "paths"}, std::vector<std::string>{"--se", "bootstrap", "--test", "identity"}}) {
    Outcome o = net.chain(args);
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("--test compares paths and rings by the delta method"), std::string::npos) << o.err;
  }
  Outcome o = net.chain({"--se", "delta", "--test", "rings"});
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("expected paths, identity or both"), std::string::npos) << o.err;
}

}  // namespace
}  // namespace vordex::testing
