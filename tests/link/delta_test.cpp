// The delta method's standard errors of `vordex link` against the independent reference
// (tools/delta_reference.py), the covariance files' parameterisations and their refusals, and the
// curves the derivatives are taken of against the models' own.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>

#include "batch/command.h"
#include "engine/covariance.h"
#include "engine/param_curves.h"
#include "itemio/csv.h"
#include "support/csv_rows.h"
#include "itemio/mixed_table.h"

namespace vordex::testing {
namespace {

// Runs the vordex binary on the case directories under kDelta and holds the JSON it writes against
// stored numbers; the last test alone calls the engine in process. delta_results makes one run and
// indexes its results by method code and symmetric flag, and expect_reference compares one such
// result with one row of reference.csv. Tests that need many rows of a case keep its result map in
// a local variable, so the binary runs once per case. The refusal test calls run itself, because
// it needs the exit status and the error text. Tests share only the two constant paths.
const fs::path kDelta = fs::path(VORDEX_SOURCE_DIR) / "tests/link/data/delta";
const fs::path kProbe = fs::path(VORDEX_SOURCE_DIR) / "tests/link/data/mixed/probe/items.csv";

// from_chars ignores the locale and leaves x untouched when the text does not start with a number,
// so such a cell reads as 0.
double num(const std::string& s) {
  double x = 0;
  std::from_chars(s.data(), s.data() + s.size(), x);
  return x;
}

std::vector<std::map<std::string, std::string>> reference_rows() {
  return test_support::csv_rows(read_file(kDelta / "reference.csv"));
}

// Every method's JSON result of one case, by method code and symmetric flag.
std::map<std::pair<std::string, bool>, nlohmann::json> delta_results(const std::string& c, const std::string& cov_suffix,
                                                                      std::vector<std::string> extra = {}) {
  // The inputs are named by their path under kDelta, while out.json is relative and is read back
  // from the scratch directory handed to run. The suffix picks a pair of covariance files:
  // "-blocks" gives from-cov-blocks.csv and to-cov-blocks.csv.
  ScratchDir scratch;
  const fs::path d = kDelta / c;
  std::vector<std::string> args = {VORDEX_BINARY, "link", (d / "from.csv").string(), (d / "to.csv").string(),
                                   "--from-cov", (d / ("from-cov" + cov_suffix + ".csv")).string(), "--to-cov",
                                   (d / ("to-cov" + cov_suffix + ".csv")).string(), "--se", "delta", "--symmetric",
                                   "--json", "out.json"};
  args.insert(args.end(), extra.begin(), extra.end());
  Outcome o = run(args, scratch.path());
  EXPECT_EQ(o.status, 0) << o.err;
  std::map<std::pair<std::string, bool>, nlohmann::json> by;
  // EXPECT_EQ above records the failure but does not leave the function, and out.json cannot be
  // counted on after a failed run. The empty map makes the caller's lookup fail instead.
  if (o.status != 0) return by;
  nlohmann::json j = nlohmann::json::parse(read_file(scratch / "out.json"));
  EXPECT_EQ(j.at("se"), "delta");
  // The key is the pair a test looks up, such as {"HB", true}. at() throws when a result lacks
  // either field.
  for (const auto& r : j.at("results")) by[{r.at("method"), r.at("symmetric")}] = r;
  return by;
}

void expect_reference(const nlohmann::json& got, const std::map<std::string, std::string>& want) {
  for (const char* key : {"se_A", "se_K", "cov_AK"}) {
    // The tolerance is relative, so an expected 0.02 allows 2e-8 either way. fabs is needed
    // because cov_AK can be negative, and an expected 0 needs its own absolute bound since the
    // relative one would shrink to nothing. A failed ASSERT in this loop leaves only this
    // function; the calling test goes on.
    const double e = num(want.at(key));
    ASSERT_TRUE(got.at(key).is_number()) << key;
    const double x = got.at(key).get<double>();
    // 1PL and PCM anchors fix A: its SE and covariance are 0.
    EXPECT_NEAR(x, e, e == 0 ? 1e-15 : 1e-6 * std::fabs(e)) << key;
  }
}

// Every model, every method, plain and symmetric: se_A, se_K and cov_AK as the central differences
// of the whole linking give them, to 1e-6 relative.
TEST(DeltaLink, EveryModelAndMethodAgreesWithTheReference) {
  const auto ref = reference_rows();
  std::map<std::string, std::map<std::pair<std::string, bool>, nlohmann::json>> got;
  std::size_t checked = 0;
  for (const auto& row : ref) {
    const std::string& c = row.at("case");
    // One run serves every row of the case, plain and symmetric alike, because delta_results
    // passes --symmetric each time.
    if (!got.count(c)) got[c] = delta_results(c, "");
    SCOPED_TRACE(c + " " + row.at("method") + " symmetric " + row.at("symmetric"));
    // The flag is text in the CSV file and a boolean in the key; a cell other than "true" looks up
    // the plain result.
    auto it = got[c].find({row.at("method"), row.at("symmetric") == "true"});
    ASSERT_NE(it, got[c].end());
    expect_reference(it->second, row);
    ++checked;
  }
  // Without these two counts an empty or shortened reference.csv would pass, since the loop above
  // checks only the rows it finds.
  EXPECT_EQ(got.size(), 9u) << "nine cases: each model and a mixed test";
  EXPECT_EQ(checked, 47u) << "every method each case computes";
}

// Mean/geometric-mean: A = exp(mean log a_FROM - mean log a_TO), its standard errors against the
// central differences of tools/delta_reference.py --mgm on the 3PL and graded cases.
TEST(DeltaLink, MeanGeometricMeanAgreesWithTheReference) {
  struct Row {
    const char* c;
    double A, K, se_A, se_K, cov_AK;
  } rows[] = {
      {"3pl", 1.1271246953033955, -0.22543960994129481, 0.021588660638113905, 0.022941354945691113, 6.8097907623549514e-05},
      {"graded", 1.0907068447496473, -0.24830567615275323, 0.026819273044800591, 0.018042815019655708, 0.0003288292462273748},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.c);
    // MGM is asked for by name, together with HB, whose result is not looked at here. The option
    // takes lower-case codes, while the JSON is keyed by "MGM".
    const auto got = delta_results(r.c, "", {"--method", "mgm,hb"});
    auto it = got.find({"MGM", false});
    ASSERT_NE(it, got.end());
    const nlohmann::json& m = it->second;
    // A and K are held to 1e-12 absolute, but the errors below only to 1e-6 relative, as their
    // expected values come from central differences. For the 3PL case that allows se_A about
    // 2.2e-8.
    EXPECT_NEAR(m.at("A").get<double>(), r.A, 1e-12);
    EXPECT_NEAR(m.at("K").get<double>(), r.K, 1e-12);
    EXPECT_NEAR(m.at("se_A").get<double>(), r.se_A, 1e-6 * r.se_A);
    EXPECT_NEAR(m.at("se_K").get<double>(), r.se_K, 1e-6 * r.se_K);
    EXPECT_NEAR(m.at("cov_AK").get<double>(), r.cov_AK, 1e-6 * std::fabs(r.cov_AK));
  }
}

// Sparse covariances (each item's own block in item order, an anchor not listed, an item's
// variances alone), which J S J' takes by their non-zero runs: every method against
// tools/delta_reference.py --blocks.
TEST(DeltaLink, BlockCovariancesAgreeWithTheReference) {
  // The moment methods MM and MS are listed plain only, HB and SL both plain and symmetric: six
  // rows for each of the two cases.
  struct Row {
    const char* c;
    const char* method;
    bool symmetric;
    double se_A, se_K, cov_AK;
  } rows[] = {
      {"3pl", "MM", false, 0.021106033305643753, 0.020856236938627787, 0.00016094222071066179},
      {"3pl", "MS", false, 0.019343678571512906, 0.018056037761503392, -6.7856272468021841e-06},
      {"3pl", "HB", false, 0.036852951093270664, 0.044827858314131358, -0.00038252724573678684},
      {"3pl", "SL", false, 0.038947477410848863, 0.060479060838058769, -0.0015133250578567418},
      {"3pl", "HB", true, 0.037722962043612293, 0.044927452670166436, -0.00042431861225283987},
      {"3pl", "SL", true, 0.040690745221180852, 0.060600574817357727, -0.0016162996817818301},
      {"graded", "MM", false, 0.024710566569929159, 0.020223750419529538, 0.00037867604306112811},
      {"graded", "MS", false, 0.026415308167157189, 0.022071118632256404, 0.00046829542039052814},
      {"graded", "HB", false, 0.019027883718444299, 0.019942470852365883, 0.00026315396688131315},
      {"graded", "SL", false, 0.025526633899946541, 0.020362114596746764, 0.00040138322143546995},
      {"graded", "HB", true, 0.019039914604185821, 0.019896413553146978, 0.00026155391880077454},
      {"graded", "SL", true, 0.025575370304797229, 0.020371373998725142, 0.00040237074484993714},
  };
  std::map<std::string, std::map<std::pair<std::string, bool>, nlohmann::json>> got;
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.c) + " " + r.method + (r.symmetric ? " symmetric" : ""));
    // Twelve rows need only two runs, one for each case name.
    if (!got.count(r.c)) got[r.c] = delta_results(r.c, "-blocks");
    auto it = got[r.c].find({r.method, r.symmetric});
    ASSERT_NE(it, got[r.c].end());
    EXPECT_NEAR(it->second.at("se_A").get<double>(), r.se_A, 1e-6 * r.se_A);
    EXPECT_NEAR(it->second.at("se_K").get<double>(), r.se_K, 1e-6 * r.se_K);
    // Several of these covariances are negative, as for 3PL SL; without fabs the tolerance would
    // be negative and no value could meet it.
    EXPECT_NEAR(it->second.at("cov_AK").get<double>(), r.cov_AK, 1e-6 * std::fabs(r.cov_AK));
  }
}

// The slope-intercept files (a theta + d, g the logit of c) convert to the same standard errors.
TEST(DeltaLink, SlopeInterceptCovariancesGiveTheSameErrors) {
  for (const std::string c : {"3pl", "graded"}) {
    SCOPED_TRACE(c);
    // The suffix and the option belong together: one picks the slope-intercept files, the other
    // tells the command how to read them. The expected values stay the rows of reference.csv used
    // for the plain files.
    auto got = delta_results(c, "-si", {"--cov-param", "slope-intercept"});
    // The returned vector lives until the loop ends, because the range-for binds it to a
    // reference. A missing result makes got.at throw, which fails the test.
    for (const auto& row : reference_rows())
      if (row.at("case") == c) expect_reference(got.at({row.at("method"), row.at("symmetric") == "true"}), row);
  }
}

// A covariance file that cannot be used is refused naming the file, line and column.
TEST(DeltaLink, FaultyCovarianceFilesAreRefusedWithTheirPlace) {
  struct Case {
    const char* what;
    std::string text;
    std::string message;
  };
  const std::string head = "param,M01:a,M01:b\n";
  // In the semi-definite case both variances are fine alone, but the determinant is 0.01 * 0.01 -
  // 0.02 * 0.02 = -0.0003, so the fault shows only at the second row. In the asymmetric case
  // 0.0021 and 0.002 differ by about 5 percent, far beyond 1e-08.
  const Case cases[] = {
      {"asymmetric", head + "M01:a,0.01,0.002\nM01:b,0.0021,0.02\n",
       "cov.csv:3: column 2 (M01:a): the matrix is not symmetric: '0.0021' here, '0.002' at line 2, column 3 (more "
       "apart than 1e-08 relative)"},
      {"not semi-definite", head + "M01:a,0.01,0.02\nM01:b,0.02,0.01\n",
       "cov.csv:3: column 3 (M01:b): the matrix is not positive semi-definite (its first 2 rows and columns have a "
       "negative direction)"},
      {"negative variance", head + "M01:a,0.01,0\nM01:b,0,-0.02\n",
       "cov.csv:3: column 3 (M01:b): a variance must not be negative"},
      {"no such item", "param,X9:a\nX9:a,0.01\n", "cov.csv:1: column 2 ('X9:a'): no item of the form is named 'X9'"},
      {"no such parameter", "param,M01:d1\nM01:d1,0.01\n",
       "cov.csv:1: column 2 ('M01:d1'): a 3pl item has no parameter 'd1'; its parameters are a, b, c"},
      {"label twice", "param,M01:a,M01:a\nM01:a,1,0\nM01:a,0,1\n",
       "cov.csv:1: column 3 ('M01:a'): the label appears twice in the header"},
      {"rows out of order", head + "M01:b,0.01,0\nM01:a,0,0.02\n",
       "cov.csv:2: column 1 (param): the row is labelled 'M01:b', expected 'M01:a' (the rows in the header's order)"},
      {"no number", head + "M01:a,0.01,x\nM01:b,0,0.02\n", "cov.csv:2: column 3 (M01:b): 'x' is no number"},
      {"a row missing", head + "M01:a,0.01,0\n", "cov.csv:2: the file has 1 rows for the 2 labels of the header"},
      {"no param header", "item,M01:a\nM01:a,0.01\n",
       "cov.csv:1: the first header cell is 'item', expected param (then the labels ITEM:PARAM)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir scratch;
    write_file(scratch / "cov.csv", c.text);
    // cov.csv is passed as a bare name because the message repeats it and the whole error text is
    // compared. A covariance for the FROM side alone is enough to reach these refusals.
    Outcome o = run({VORDEX_BINARY, "link", (kDelta / "3pl/from.csv").string(), (kDelta / "3pl/to.csv").string(),
                     "--from-cov", "cov.csv", "--se", "delta", "--method", "mm"},
                    scratch.path());
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "vordex link: " + c.message + "\n");
  }
  ScratchDir scratch;
  Outcome o = run({VORDEX_BINARY, "link", (kDelta / "3pl/from.csv").string(), (kDelta / "3pl/to.csv").string(), "--se",
                   "delta"},
                  scratch.path());
  // Leaving out the covariance option is an error of the command line, with status 2, where a
  // faulty file gives 1.
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("--se delta needs the covariance"), std::string::npos) << o.err;
}

// The curves and scores the derivatives are taken of are the models' own, with the same derivative
// in the point, for one item of every model (the GPCM in both forms).
TEST(DeltaCurves, TheParameterCurvesAreEachModelsOwn) {
  using link::Jet;
  link::MixedTable t = link::read_mixed_table(read_file(kProbe), "items.csv", 1.0);
  std::set<link::Model> seen;
  for (link::Item it : t.items) {
    // The loop variable is a copy, so applying the item's own scaling leaves the table as read.
    it = link::with_scaling(it, it.scaling);
    SCOPED_TRACE(it.id);
    // The set counts the two GPCM forms once, so the 8 expected at the end means that no model is
    // missing from the probe file.
    seen.insert(it.model);
    const std::vector<double> values = link::item_param_values(it);
    ASSERT_EQ(values.size(), link::item_param_names(it).size());
    std::vector<Jet<128>> q(values.size() + 1);
    link::param_jets(values, q.data());
    for (double x : {-2.5, -0.3, 0.0, 1.7}) {
      // The derivatives run over the item's parameters and the point itself. The point takes index
      // 0, which is why d[0] is compared with the model's own derivative below.
      const Jet<128> xj = Jet<128>::variable(x, values.size() + 1, 0);
      double p[link::kMaxCategories], dp[link::kMaxCategories];
      const std::size_t n = link::face(it).curves(it, x, p, dp);
      std::vector<Jet<128>> pj(link::kMaxCategories + 1);
      // Both sides must report the same number of curves before they are compared. Only the first
      // n entries of p and dp may be read, as the arrays start uninitialised.
      ASSERT_EQ(link::param_curves(it, q.data(), xj, pj.data()), n);
      for (std::size_t k = 0; k < n; ++k) {
        EXPECT_NEAR(pj[k].v, p[k], 1e-14);
        EXPECT_NEAR(pj[k].d[0], dp[k], 1e-13);
      }
      // Nominal and multiple-choice items have no expected score, so the score is compared only
      // where the model offers one. score returns the value and writes its derivative in the point
      // to d.
      if (link::face(it).scored()) {
        double d = 0;
        const double e = link::face(it).score(it, x, d);
        const Jet<128> s = link::param_score(it, q.data(), xj);
        EXPECT_NEAR(s.v, e, 1e-13);
        EXPECT_NEAR(s.d[0], d, 1e-13);
      }
    }
  }
  EXPECT_EQ(seen.size(), 8u);
}

}  // namespace
}  // namespace vordex::testing
