// `vordex link` with standard errors and screening, as a user runs it, and the same linking as a
// batch row.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "batch/command.h"

namespace vordex::testing {
namespace {

const fs::path kData = fs::path(VORDEX_SOURCE_DIR) / "tests/link/data";
const std::vector<std::string> kLink = {VORDEX_BINARY, "link", "from.csv", "to.csv", "--model", "3pl", "--anchors",
                                        "3,6,9,12,15,18,21,24,27,30,33,36", "--method", "mm,sl"};

struct Forms {
  ScratchDir scratch;
  Forms() {
    fs::copy_file(kData / "kb04-3pl/from.csv", scratch / "from.csv");
    fs::copy_file(kData / "kb04-3pl/to.csv", scratch / "to.csv");
  }
  Outcome link(std::vector<std::string> extra) {
    std::vector<std::string> args = kLink;
    args.insert(args.end(), extra.begin(), extra.end());
    return run(args, scratch.path());
  }
};

TEST(LinkUncertainty, CsvCarriesStandardErrorsAndTheScreenedAnchors) {
  Forms f;
  const Outcome o = f.link({"--se", "jackknife", "--screen", "robust-z", "--csv", "-"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, read_file(kData / "expected/kb04-jackknife-screen.csv"));

  // The same linking as a manifest row gives the same cells.
  write_file(f.scratch / "m.csv",
        "id,from,to,model,anchors,method,se,screen\n"
        "k,from.csv,to.csv,3pl,\"3,6,9,12,15,18,21,24,27,30,33,36\",\"mm,sl\",jackknife,robust-z\n");
  const Outcome b = run({VORDEX_BINARY, "batch", "m.csv", "--jobs", "1"}, f.scratch.path());
  ASSERT_EQ(b.status, 0) << b.err;
  std::istringstream link_rows(o.out), batch_rows(b.out);
  std::string l, r;
  std::getline(link_rows, l), std::getline(batch_rows, r);
  EXPECT_EQ("id," + l + ",seconds,error,lines,manifest", r);
  while (std::getline(link_rows, l)) {
    ASSERT_TRUE(std::getline(batch_rows, r));
    std::size_t seconds = r.size();
    for (int cell = 0; cell < 4; ++cell) seconds = r.rfind(',', seconds - 1);  // seconds, error, lines, manifest
    EXPECT_EQ("k," + l, r.substr(0, seconds));
  }
}

TEST(LinkUncertainty, JsonAndPlotShowTheBootstrapAndTheScreeningRounds) {
  Forms f;
  const Outcome o = f.link({"--se", "bootstrap", "--bootstrap", "50", "--seed", "3", "--screen", "robust-z",
                            "--json", "-", "--plot", "p.svg"});
  ASSERT_EQ(o.status, 0) << o.err;
  const nlohmann::json j = nlohmann::json::parse(o.out);
  // Item 27's slope ratio is far from the others' (z = -4.23); nothing else is flagged.
  EXPECT_EQ(j["flagged"], (nlohmann::json{"27"}));
  ASSERT_EQ(j["screening"]["rounds"].size(), 2u);
  EXPECT_EQ(j["screening"]["rounds"][0]["flagged"], nlohmann::json{"27"});
  EXPECT_EQ(j["screening"]["rounds"][1]["anchors"].size(), 11u);
  for (const auto& r : j["results"]) {
    EXPECT_GT(r["se_A"].get<double>(), 0);
    EXPECT_LT(r["ci_A_low"].get<double>(), r["ci_A_high"].get<double>());
    EXPECT_EQ(r["replicates"].get<int>() + r["replicates_failed"].get<int>(), 50);
  }
  const std::string svg = read_file(f.scratch / "p.svg");
  EXPECT_NE(svg.find("cut band"), std::string::npos);
  EXPECT_NE(svg.find("dropped by the screen"), std::string::npos);
  // The same seed, the same numbers; the table shows both intervals.
  EXPECT_EQ(f.link({"--se", "bootstrap", "--bootstrap", "50", "--seed", "3", "--screen", "robust-z", "--json", "-"}).out,
            o.out);
  const Outcome table = f.link({"--se", "bootstrap", "--bootstrap", "50", "--seed", "3"});
  EXPECT_NE(table.out.find("percentile A"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("basic K"), std::string::npos);
}

TEST(LinkUncertainty, BadRequestsAreUsageErrorsAndWriteNothing) {
  Forms f;
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{"--se", "delta"}, {"--screen", "robust-z:0"}, {"--bootstrap", "1", "--se", "bootstrap"},
        {"--screen", "mad"}}) {
    const Outcome o = f.link(extra);
    EXPECT_EQ(o.status, 2) << extra[0] << " " << extra[1] << "\n" << o.err;
    EXPECT_EQ(o.out, "");
  }
  // Too many drifted anchors is a data error: at a cut of 1 the real forms lose 9 of 12.
  const Outcome o = f.link({"--screen", "robust-z:1", "--csv", "r.csv"});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("more than half"), std::string::npos) << o.err;
  EXPECT_FALSE(fs::exists(f.scratch / "r.csv"));
}

}  // namespace
}  // namespace vordex::testing
