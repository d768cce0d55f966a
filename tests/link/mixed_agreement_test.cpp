// Mixed-format tests against the independent reference (tools/mixed_reference.py, tools/irt_models.py):
// every model's category probabilities and expected scores, the transformation, and every method's
// A, K, criterion and anchors taken on the generated test pairs of tests/link/data/mixed.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "cli/text.h"
#include "engine/uncertainty.h"
#include "itemio/csv.h"
#include "support/csv_rows.h"
#include "itemio/mixed_table.h"
#include "link/request.h"

namespace vordex::link {
namespace {

const std::string kMixed = std::string(VORDEX_SOURCE_DIR) + "/tests/link/data/mixed/";

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The rows of a reference CSV file as maps from its header's names.
std::vector<std::map<std::string, std::string>> rows(const std::string& path) {
  return test_support::csv_rows(slurp(path));
}

double num(const std::string& s) {
  double x = 0;
  std::from_chars(s.data(), s.data() + s.size(), x);
  return x;
}

// The probe items (one of each model, the GPCM in both forms) as the engine holds them.
std::map<std::string, Item> probe_items(const std::string& file) {
  MixedTable t = read_mixed_table(slurp(kMixed + "probe/" + file), file, 1.0);
  std::map<std::string, Item> items;
  for (const Item& it : t.items) items[it.id] = with_scaling(it, it.scaling);
  return items;
}

// Every category's probability, as the reference lists them (the lower category of a curve pair too).
std::vector<double> all_categories(const Item& it, double theta) {
  double p[kMaxCategories], dp[kMaxCategories];
  std::size_t n = face(it).curves(it, theta, p, dp);
  if (n == 1) return {1 - p[0], p[0]};
  return std::vector<double>(p, p + n);
}

TEST(MixedAgreement, EveryModelsProbabilitiesAndScoresMatchTheReference) {
  std::map<std::string, Item> items = probe_items("items.csv");
  std::map<std::string, int> seen;
  for (const auto& row : rows(kMixed + "probe/probabilities.csv")) {
    SCOPED_TRACE(row.at("item") + " theta " + row.at("theta") + " category " + row.at("category"));
    const Item& it = items.at(row.at("item"));
    EXPECT_EQ(model_name(it.model), row.at("model"));
    int first = it.model == Model::Nominal || it.model == Model::Mcm ? 1 : 0;
    std::vector<double> p = all_categories(it, num(row.at("theta")));
    std::size_t k = std::size_t(std::stoi(row.at("category")) - first);
    ASSERT_LT(k, p.size());
    EXPECT_NEAR(p[k], num(row.at("probability")), 1e-14);
    ++seen[row.at("model")];
  }
  EXPECT_EQ(seen.size(), 8u) << "every model probed";
  for (const auto& row : rows(kMixed + "probe/scores.csv")) {
    SCOPED_TRACE(row.at("item") + " theta " + row.at("theta"));
    EXPECT_NEAR(expected_score(items.at(row.at("item")), num(row.at("theta"))), num(row.at("expected_score")), 1e-13);
  }
}

// The probe items carried by A = 1.25, K = -0.4 and written back: the reference's transformed file,
// number for number (1PL written as 2PL, PCM as GPCM, their slope now 1/A).
TEST(MixedAgreement, TransformedItemsAreWrittenAsTheReferenceWritesThem) {
  MixedTable t = read_mixed_table(slurp(kMixed + "probe/items.csv"), "items.csv", 1.0);
  std::vector<Item> moved;
  for (const Item& it : t.items)
    moved.push_back(without_scaling(transform_item(with_scaling(it, it.scaling), 1.25, -0.4)));
  MixedTable out = read_mixed_table(write_mixed_table(t, moved), "out.csv", 1.0);
  MixedTable ref = read_mixed_table(slurp(kMixed + "probe/transformed.csv"), "transformed.csv", 1.0);
  ASSERT_EQ(out.items.size(), ref.items.size());
  for (std::size_t i = 0; i < ref.items.size(); ++i) {
    const Item &a = out.items[i], &b = ref.items[i];
    SCOPED_TRACE(b.id);
    EXPECT_EQ(model_name(a.model), model_name(b.model));
    EXPECT_NEAR(a.a, b.a, 1e-15);
    EXPECT_NEAR(a.c, b.c, 1e-15);
    EXPECT_EQ(a.location_form, b.location_form);
    EXPECT_NEAR(a.location, b.location, 1e-15);
    auto same = [](const std::vector<double>& x, const std::vector<double>& y) {
      ASSERT_EQ(x.size(), y.size());
      for (std::size_t k = 0; k < x.size(); ++k) EXPECT_NEAR(x[k], y[k], 1e-14);
    };
    same(a.b, b.b);
    same(a.d, b.d);
    same(a.slopes, b.slopes);
    same(a.intercepts, b.intercepts);
    EXPECT_EQ(a.scaling, b.scaling);
  }
}

// Every method and direction on the generated mixed tests: all eight models with categories 2 to 7
// and anchors at different positions in the two files, 3PL with GPCM, 3PL with graded and nominal,
// and the bench's 55 items; uniform and normal weights; plink's treatment of nominal and
// multiple-choice anchors, all at once (--compat plink) and each convention on its own.
TEST(MixedAgreement, EveryMethodMatchesTheReferenceOnTheGeneratedMixedTests) {
  std::map<std::string, std::map<std::string, std::string>> cases;
  for (const auto& row : rows(kMixed + "cases.csv")) cases[row.at("case")] = row;
  std::map<std::string, std::vector<std::map<std::string, std::string>>> refs;
  for (const auto& row : rows(kMixed + "reference.csv")) refs[row.at("case")].push_back(row);
  ASSERT_EQ(cases.size(), 11u);
  for (const auto& [name, c] : cases) {
    SCOPED_TRACE(name);
    Request req;
    set_option(req, "from", c.at("fixture") + "/from.csv");
    set_option(req, "to", c.at("fixture") + "/to.csv");
    set_option(req, "anchors", c.at("anchors"));
    set_option(req, "to_anchors", c.at("to_anchors"));
    set_option(req, "points", c.at("points"));
    set_option(req, "range", c.at("range"));
    set_option(req, "weights", c.at("weights"));
    set_option(req, "symmetric", "true");
    // A case's conventions (plink's, all at once or one by one): name=value;...
    for (const std::string& o : cli::split_list(c.at("options"), ';')) {
      if (o.empty()) continue;
      const std::size_t eq = o.find('=');
      set_option(req, o.substr(0, eq), o.substr(eq + 1));
    }
    Problem pb = load(req, kMixed);
    std::vector<MethodResult> results = solve(pb);
    ASSERT_EQ(results.size(), refs.at(name).size());
    for (const auto& ref : refs.at(name)) {
      SCOPED_TRACE(ref.at("method") + (ref.at("symmetric") == "true" ? " symmetric" : ""));
      const MethodResult* found = nullptr;
      for (const MethodResult& r : results)
        if (method_code(r.method) == ref.at("method") && r.symmetric == (ref.at("symmetric") == "true")) found = &r;
      ASSERT_NE(found, nullptr);
      EXPECT_TRUE(found->converged);
      EXPECT_NEAR(found->A, num(ref.at("A")), 1e-8);
      EXPECT_NEAR(found->K, num(ref.at("K")), 1e-8);
      if (!is_moment(found->method)) {
        EXPECT_NEAR(found->criterion, num(ref.at("criterion")), 1e-9 * num(ref.at("criterion")));
      }
      AnchorUse use = anchor_use(pb, found->method);
      EXPECT_EQ(use.used, std::size_t(std::stoi(ref.at("anchors_used"))));
      EXPECT_EQ(use.left_out, std::size_t(std::stoi(ref.at("anchors_left_out"))));
    }
  }
}

// The jackknife and bootstrap of every method on 3PL, graded and nominal anchors (the nominal ones
// outside the moment methods and Stocking-Lord), against tools/mixed_resampling_reference.py: the
// same leave-one-out sets and the same 20 samples of seed 5, each linked by the reference.
TEST(MixedAgreement, TheStandardErrorsOfAMixedAnchorSetAreTheReferences) {
  Request req;
  set_option(req, "from", "3pl-graded-nominal/from.csv");
  set_option(req, "to", "3pl-graded-nominal/to.csv");
  set_option(req, "anchors", "2,5,6,7,8,10,12,15,17,18,20,24,28,30");
  set_option(req, "to_anchors", "18,16,12,7,6,30,10,21,11,22,23,28,19,14");
  set_option(req, "method", "mm,ms,hb,sl");
  const Problem pb = load(req, kMixed);
  const std::vector<MethodResult> results = solve(pb);
  const std::vector<Spread> jack = jackknife(pb), boot = bootstrap(pb, 20, 5, 2);
  ASSERT_EQ(jack.size(), results.size());
  ASSERT_EQ(boot.size(), results.size());
  int seen = 0;
  for (const auto& ref : rows(kMixed + "resampling.csv")) {
    const bool jackknifed = ref.at("kind") == "jackknife";
    SCOPED_TRACE(ref.at("kind") + " " + ref.at("method"));
    std::size_t m = 0;
    while (m < results.size() && method_code(results[m].method) != ref.at("method")) ++m;
    ASSERT_LT(m, results.size());
    const Spread& s = jackknifed ? jack[m] : boot[m];
    EXPECT_EQ(s.replicates, std::stoi(ref.at("replicates")));
    EXPECT_EQ(s.failed, 0);
    EXPECT_NEAR(s.se_A, num(ref.at("se_A")), 1e-8);
    EXPECT_NEAR(s.se_K, num(ref.at("se_K")), 1e-8);
    if (!jackknifed) {
      EXPECT_NEAR(s.ci_A_low, num(ref.at("ci_A_low")), 1e-8);
      EXPECT_NEAR(s.ci_A_high, num(ref.at("ci_A_high")), 1e-8);
      EXPECT_NEAR(s.ci_K_low, num(ref.at("ci_K_low")), 1e-8);
      EXPECT_NEAR(s.ci_K_high, num(ref.at("ci_K_high")), 1e-8);
    }
    ++seen;
  }
  EXPECT_EQ(seen, 8);
}

}  // namespace
}  // namespace vordex::link
