// `vordex equate --se delta`: the true-score and observed-score equivalents' standard errors from
// both forms' item covariances, through the link, the roots and the score distributions, against
// tools/equate_delta_reference.py.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <cmath>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>

#include "batch/command.h"
#include "equate/equating.h"
#include "itemio/csv.h"
#include "support/csv_rows.h"

namespace vordex::testing {
namespace {

const fs::path kForms = fs::path(VORDEX_SOURCE_DIR) / "tests/link/data/delta";
const fs::path kReference = fs::path(VORDEX_SOURCE_DIR) / "tests/equate/data/delta/reference.csv";
const fs::path kMore = fs::path(VORDEX_SOURCE_DIR) / "tests/equate/data/delta/more.csv";
const fs::path kPartial = fs::path(VORDEX_SOURCE_DIR) / "tests/equate/data/delta/3pl-from-cov-partial.csv";

double num(const std::string& s) {
  double x = 0;
  std::from_chars(s.data(), s.data() + s.size(), x);
  return x;
}

// The fixture's two covariance files unless `extra` names one.
Outcome equate(const ScratchDir& scratch, const std::string& c, std::vector<std::string> extra) {
  const fs::path d = kForms / c;
  std::vector<std::string> args = {VORDEX_BINARY, "equate", (d / "from.csv").string(), (d / "to.csv").string(),
                                   "--se", "delta"};
  if (std::find(extra.begin(), extra.end(), "--from-cov") == extra.end() &&
      std::find(extra.begin(), extra.end(), "--to-cov") == extra.end())
    args.insert(args.end(), {"--from-cov", (d / "from-cov.csv").string(), "--to-cov", (d / "to-cov.csv").string()});
  args.insert(args.end(), extra.begin(), extra.end());
  return run(args, scratch.path());
}

// Every score between the FROM form's lowest expected score and its maximum, for 3PL, graded and
// GPCM forms linked by SL or HB: the equivalent and its SE to 1e-6 relative.
TEST(EquateDelta, TrueScoreErrorsAgreeWithTheReference) {
  std::vector<link::CsvRecord> recs = link::parse_csv(read_file(kReference));
  std::map<std::pair<std::string, std::string>, std::map<double, std::pair<double, double>>> want;
  for (std::size_t r = 1; r < recs.size(); ++r)
    want[{recs[r].fields[0], recs[r].fields[1]}][num(recs[r].fields[2])] = {num(recs[r].fields[3]), num(recs[r].fields[4])};
  ASSERT_EQ(want.size(), 4u);
  for (const auto& [key, scores] : want) {
    SCOPED_TRACE(key.first + " " + key.second);
    ScratchDir scratch;
    std::string method = key.second == "SL" ? "sl" : "hb";
    Outcome o = equate(scratch, key.first, {"--method", "tse", "--link-method", method, "--json", "out.json"});
    ASSERT_EQ(o.status, 0) << o.err;
    const nlohmann::json j = nlohmann::json::parse(read_file(scratch / "out.json"));
    EXPECT_EQ(j.at("se"), "delta");
    std::size_t seen = 0;
    for (const auto& row : j.at("tse")) {
      auto it = scores.find(row.at("score").get<double>());
      if (it == scores.end()) {
        EXPECT_TRUE(row.at("se").is_null()) << row.dump();  // interpolated, or the maximum
        continue;
      }
      EXPECT_NEAR(row.at("equivalent").get<double>(), it->second.first, 1e-6 * it->second.first);
      EXPECT_NEAR(row.at("se").get<double>(), it->second.second, 1e-6 * it->second.second) << row.dump();
      ++seen;
    }
    EXPECT_EQ(seen, scores.size());
  }
}

// The cases of tools/equate_delta_reference.py's more.csv, by label: the fixture, the equating and the
// options that ask for the same computation.
struct MoreCase {
  const char* label;
  const char* fixture;
  const char* method;
  std::vector<std::string> options;
};

const std::vector<MoreCase> kMoreCases = {
    // The link estimated TO onto FROM and inverted: its gradient through the inversion.
    {"tse-3pl-sl-inverted", "3pl", "tse", {"--link-method", "sl", "--link-direction", "inverted"}},
    {"tse-graded-hb-inverted", "graded", "tse", {"--link-method", "hb", "--link-direction", "inverted"}},
    // Observed scores: the population on the TO scale; carried from the FROM scale (moving with the
    // link); a second population of its own; nominal and MCM anchors left out of the scores; a given
    // link; an inverted one with the lowest score's equivalent set.
    {"ose-3pl-sl", "3pl", "ose", {"--link-method", "sl"}},
    {"ose-graded-sl", "graded", "ose", {"--link-method", "sl"}},
    {"ose-gpcm-hb-pop1-from", "gpcm", "ose", {"--link-method", "hb", "--pop1-scale", "from"}},
    {"ose-mixed-hb", "mixed", "ose", {"--link-method", "hb", "--exclude-items", "M06,M07"}},
    {"ose-3pl-given", "3pl", "ose", {"--A", "1.1", "--K", "-0.25", "--pop2", "normal:0.3,1.1"}},
    // The symmetric criterion, and moment links (inverted too).
    {"ose-graded-hb-symmetric", "graded", "ose", {"--link-method", "hb-symmetric"}},
    {"ose-3pl-ms", "3pl", "ose", {"--link-method", "ms"}},
    {"ose-gpcm-mm-inverted", "gpcm", "ose", {"--link-method", "mm", "--link-direction", "inverted"}},
    {"ose-3pl-sl-inverted",
     "3pl",
     "ose",
     {"--link-method", "sl", "--link-direction", "inverted", "--pop1-scale", "from", "--ose-lowest", "lowest"}},
    // The FROM covariance alone, one scored anchor not in it.
    {"ose-3pl-sl-partial", "3pl", "ose", {"--link-method", "sl", "--from-cov", kPartial.string()}},
    // The TO covariance alone: the FROM form moves with the link only.
    {"ose-3pl-sl-to-only", "3pl", "ose", {"--link-method", "sl", "--to-cov", (kForms / "3pl/to-cov.csv").string()}},
    // A population far below the forms: no SE where the top's TO frequencies are lost to rounding.
    {"ose-gpcm-hb-low-population", "gpcm", "ose", {"--link-method", "hb", "--pop1", "normal:-3.9,0.1"}},
    // And far above: tiny frequencies at the lowest scores, whose cumulatives are exact, keep their SEs.
    {"ose-gpcm-hb-high-population", "gpcm", "ose", {"--link-method", "hb", "--pop1", "normal:3.9,0.1"}},
    // equateIRT's conventions at once: Gauss-Hermite criterion and populations, population 1 on the
    // FROM scale, the link inverted.
    {"tse-graded-sl-equateirt", "graded", "tse", {"--link-method", "sl", "--compat", "equateirt"}},
    {"ose-graded-sl-equateirt", "graded", "ose", {"--link-method", "sl", "--compat", "equateirt"}},
};

// Every row of a case: the equivalent and its SE to 1e-6 relative; no SE where the reference gives
// none (its equivalent there, made without the rounding of cumulatives near 1, is not compared).
TEST(EquateDelta, MoreCasesAgreeWithTheReference) {
  std::map<std::string, std::map<double, std::pair<double, double>>> want;
  for (const auto& r : test_support::csv_rows(read_file(kMore)))
    want[r.at("label")][num(r.at("score"))] = {num(r.at("equivalent")), r.at("se").empty() ? std::numeric_limits<double>::quiet_NaN() : num(r.at("se"))};
  for (const MoreCase& c : kMoreCases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(want.count(c.label));
    const auto& scores = want.at(c.label);
    ScratchDir scratch;
    std::vector<std::string> options = {"--method", c.method, "--json", "out.json"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    Outcome o = equate(scratch, c.fixture, options);
    ASSERT_EQ(o.status, 0) << o.err;
    const nlohmann::json j = nlohmann::json::parse(read_file(scratch / "out.json"));
    EXPECT_EQ(j.at("se"), "delta");
    std::size_t seen = 0;
    for (const auto& row : j.at(c.method)) {
      SCOPED_TRACE(row.dump());
      auto it = scores.find(row.at("score").get<double>());
      if (it == scores.end()) {
        EXPECT_TRUE(row.at("se").is_null());  // interpolated, or the maximum
        continue;
      }
      const auto [e, se] = it->second;
      if (std::isnan(se)) {
        EXPECT_TRUE(row.at("se").is_null());  // at an end, set, or across a step lost to rounding
      } else {
        EXPECT_NEAR(row.at("equivalent").get<double>(), e, 1e-6 * std::max(std::fabs(e), 1e-3));
        EXPECT_NEAR(row.at("se").get<double>(), se, 1e-6 * se);
      }
      ++seen;
    }
    EXPECT_EQ(seen, scores.size());
  }
}

// Both equatings at once: the table says the kind and gives an se column in both; the CSV's se
// cells are the JSON's (the same figures as each equating alone).
TEST(EquateDelta, BothEquatingsCarryTheirErrorsInTheTableJsonAndCsv) {
  ScratchDir scratch;
  Outcome o = equate(scratch, "3pl", {"--method", "tse,ose", "--json", "out.json", "--csv", "out.csv"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("Standard errors: the delta method's"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("eap_sd          se"), std::string::npos) << o.out;
  const nlohmann::json j = nlohmann::json::parse(read_file(scratch / "out.json"));
  std::vector<std::string> from_json;
  for (const char* m : {"tse", "ose"})
    for (const auto& row : j.at(m))
      from_json.push_back(row.at("se").is_null() ? "" : link::format_number(row.at("se").get<double>()));
  std::vector<std::string> from_csv;
  for (const auto& row : test_support::csv_rows(read_file(scratch / "out.csv"))) from_csv.push_back(row.at("se"));
  EXPECT_EQ(from_csv, from_json);
  ASSERT_EQ(j.at("ose").size(), 8u);
  // Each row as the observed-score case alone gives it (ose-3pl-sl of the reference).
  for (const auto& r : test_support::csv_rows(read_file(kMore)))
    if (r.at("label") == "ose-3pl-sl") {
      EXPECT_NEAR(j.at("ose").at(std::size_t(num(r.at("score")))).at("se").get<double>(), num(r.at("se")), 1e-6 * num(r.at("se")));
    }
}

// Forms large enough for the points to be shared among threads give the same bits on one thread and
// on eight, with the link moving, population 1 carried and both covariances.
TEST(EquateDelta, ObservedScoreErrorsDoNotDependOnTheThreads) {
  ScratchDir scratch;
  for (auto [name, shift] : {std::pair{"from", 0.0}, std::pair{"to", 0.1}}) {
    std::string items = "item,a,b,c\n", labels, rows;
    std::vector<std::string> names;
    for (int i = 1; i <= 120; ++i) {
      items += "I" + std::to_string(i) + "," + std::to_string(0.6 + 0.01 * (i * 37 % 90)) + "," +
               std::to_string(-2.5 + 0.04 * (i * 17 % 120) + shift) + "," + std::to_string(0.1 + 0.001 * (i * 13 % 90)) + "\n";
      for (const char* q : {"a", "b", "c"}) names.push_back("I" + std::to_string(i) + ":" + q);
    }
    std::string cov = "param";
    for (const std::string& l : names) cov += "," + l;
    cov += "\n";
    for (std::size_t r = 0; r < names.size(); ++r) {
      cov += names[r];
      for (std::size_t c = 0; c < names.size(); ++c) cov += r == c ? ",0.001" : r / 3 == c / 3 ? ",0.0002" : ",0";
      cov += "\n";
    }
    write_file(scratch / (std::string(name) + ".csv"), items);
    write_file(scratch / (std::string(name) + "-cov.csv"), cov);
  }
  equate::Request r;
  r.link.from = (scratch / "from.csv").string();
  r.link.to = (scratch / "to.csv").string();
  for (auto [k, v] : {std::pair{"model", "3pl"}, {"anchors", "1-30"}, {"link-method", "sl"}, {"method", "ose"},
                      {"se", "delta"}, {"pop1-scale", "from"}})
    equate::set_option(r, k, v);
  equate::set_option(r, "from-cov", (scratch / "from-cov.csv").string());
  equate::set_option(r, "to-cov", (scratch / "to-cov.csv").string());
  const equate::Loaded L = equate::load(r, scratch.path());
  const std::vector<double> one = equate::compute(r, L, 1).ose_se, eight = equate::compute(r, L, 8).ose_se;
  ASSERT_EQ(one.size(), 121u);
  std::size_t finite = 0;
  for (std::size_t i = 0; i < one.size(); ++i) {
    EXPECT_EQ(std::memcmp(&one[i], &eight[i], sizeof(double)), 0) << i << ": " << one[i] << " " << eight[i];
    finite += std::isfinite(one[i]);
  }
  EXPECT_GT(finite, 100u);
}

// Items without category scores are refused with the item named, as for the true scores.
TEST(EquateDelta, AnItemWithoutScoresIsRefusedForTheObservedScores) {
  ScratchDir scratch;
  Outcome o = equate(scratch, "mixed", {"--method", "ose", "--link-method", "hb"});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("M06"), std::string::npos) << o.err;
}

}  // namespace
}  // namespace vordex::testing
