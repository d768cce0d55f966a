// Result rows and what a resumed batch keeps of a results file cut off anywhere.
#include <gtest/gtest.h>

#include <filesystem>

#include "batch/results.h"

namespace vordex::batch {
namespace {

// Three manifest rows: two linkings of four methods and, between them, one that failed.
struct Fixture {
  std::vector<ManifestRow> rows;
  std::vector<RowOutcome> outcomes;
  std::vector<const ManifestRow*> row_ptrs;

  Fixture() {
    for (const char* id : {"r1", "with, comma", "r3"}) {
      ManifestRow row;
      row.id = id;
      rows.push_back(row);
      RowOutcome o;
      o.id = id;
      o.seconds = 0.25;
      if (rows.size() == 2) {
        o.error = "cannot read \"x.csv\", no such file";
      } else {
        for (link::Method m : {link::Method::MeanMean, link::Method::MeanSigma, link::Method::Haebara,
                               link::Method::StockingLord}) {
          link::MethodResult r;
          r.method = m;
          r.A = 1.0 / 3 + rows.size();
          r.K = -0.125;
          o.analysis.results.push_back(r);
        }
      }
      outcomes.push_back(o);
    }
    for (const ManifestRow& r : rows) row_ptrs.push_back(&r);
  }
};

TEST(Results, CsvRowsHaveTheColumnsAndRoundTripReals) {
  Fixture f;
  EXPECT_EQ(csv_header(),
            "id,method,symmetric,A,K,criterion,iterations,gradient_norm,converged,se_A,se_K,ci_A_low,"
            "ci_A_high,ci_K_low,ci_K_high,flagged,anchors,seconds,error,manifest\n");
  const std::string first = csv_lines(f.outcomes[0], "d");
  EXPECT_EQ(first.substr(0, first.find('\n')),
            "r1,MM,false,1.3333333333333333,-0.125,,0,,true,,,,,,,,,0.250,,d");
  EXPECT_EQ(csv_lines(f.outcomes[1], "d"),
            "\"with, comma\",,,,,,,,,,,,,,,,,0.250,\"cannot read \"\"x.csv\"\", no such file\",d\n");
}

// Every cut of an uninterrupted results file, at any byte: the resume keeps exactly the groups
// of lines that are whole, never a torn line or a row's group cut short.
TEST(Results, ResumeKeepsTheWholeGroupsOfAFileCutAnywhere) {
  Fixture f;
  for (bool json : {false, true}) {
    SCOPED_TRACE(json ? "json" : "csv");
    std::string text = json ? "" : csv_header();
    std::vector<std::size_t> ends{text.size()};
    for (const RowOutcome& o : f.outcomes) {
      text += json ? json_lines(o, "d") : csv_lines(o, "d");
      ends.push_back(text.size());
    }
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      const KeptPrefix k = json ? kept_json(text.substr(0, cut), f.row_ptrs, "results", "d")
                                : kept_csv(text.substr(0, cut), f.row_ptrs, "results", "d");
      std::size_t groups = 0;
      while (groups + 1 < ends.size() && ends[groups + 1] <= cut) ++groups;
      ASSERT_EQ(k.rows(), cut < ends[0] ? 0 : groups) << "cut at " << cut;
      EXPECT_EQ(k.ends.back(), cut < ends[0] ? 0 : ends[groups]);
      if (k.rows() >= 2) {
        EXPECT_TRUE(k.failed[1]);
      }
    }
  }
}

TEST(Results, ResumeRefusesTheResultsOfAnotherManifest) {
  Fixture f;
  const std::string text = csv_header() + csv_lines(f.outcomes[0], "d") + csv_lines(f.outcomes[1], "d");
  std::vector<const ManifestRow*> other = {f.row_ptrs[0], f.row_ptrs[2]};
  EXPECT_THROW(kept_csv(text, other, "results", "d"), link::UsageError);
  EXPECT_THROW(kept_csv("id,other\n", f.row_ptrs, "results", "d"), link::UsageError);
  EXPECT_THROW(kept_json("{\"id\":\"r1\"\n", f.row_ptrs, "results", "d"), link::UsageError);
  std::vector<const ManifestRow*> fewer = {f.row_ptrs[0]};
  EXPECT_THROW(kept_csv(text, fewer, "results", "d"), link::UsageError);
}

// A resume tells a row's group complete by its number of lines: it must be what the linking gives.
TEST(Results, ResultCountIsTheNumberOfResultsOfTheLinking) {
  const std::filesystem::path data = std::filesystem::path(VORDEX_SOURCE_DIR) / "tests/link/data";
  struct Case {
    const char *model, *from, *to, *anchors, *method, *symmetric;
  };
  const Case cases[] = {
      {"3pl", "kb04-3pl/from.csv", "kb04-3pl/to.csv", "3,6,9,12", "", ""},
      {"3pl", "kb04-3pl/from.csv", "kb04-3pl/to.csv", "3,6,9,12", "", "true"},
      {"3pl", "kb04-3pl/from.csv", "kb04-3pl/to.csv", "3,6,9,12", "sl,mm", "true"},
      {"3pl", "kb04-3pl/from.csv", "kb04-3pl/to.csv", "3,6,9,12", "ms", "false"},
      {"nominal", "act-nominal/from.csv", "act-nominal/to.csv", "1-3", "", "true"},
      {"nominal", "act-nominal/from.csv", "act-nominal/to.csv", "1-3", "hb", ""},
  };
  for (const Case& c : cases) {
    link::Request r;
    for (auto [name, value] : {std::pair{"model", c.model}, {"from", c.from}, {"to", c.to}, {"anchors", c.anchors},
                               {"method", c.method}, {"symmetric", c.symmetric}})
      if (*value) link::set_option(r, name, value);
    SCOPED_TRACE(std::string(c.model) + " " + c.method + " " + c.symmetric);
    EXPECT_EQ(result_count(r), link::solve(link::load(r, data)).size());
  }
}

}  // namespace
}  // namespace vordex::batch
