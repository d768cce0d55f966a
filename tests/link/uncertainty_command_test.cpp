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

// Three 2PL anchors, two of one difficulty in both tests: the leave-one-out linking without the
// third has no spread of locations, so mean/sigma has no jackknife error while mean/mean has one.
TEST(LinkUncertainty, AMethodWithAFailedLeaveOneOutHasNoJackknifeError) {
  ScratchDir dir;
  write_file(dir / "from.csv", "item,a,b\nI1,1.0,0\nI2,1.2,0\nI3,0.8,1\n");
  write_file(dir / "to.csv", "item,a,b\nI1,0.9,0.1\nI2,1.1,0.1\nI3,0.7,1.2\n");
  const Outcome o = run({VORDEX_BINARY, "link", "from.csv", "to.csv", "--model", "2pl", "--method", "mm,ms", "--se",
                         "jackknife", "--json", "-"},
                        dir.path());
  ASSERT_EQ(o.status, 0) << o.err;
  const nlohmann::json j = nlohmann::json::parse(o.out);
  ASSERT_EQ(j["results"].size(), 2u);
  const nlohmann::json &mm = j["results"][0], &ms = j["results"][1];
  EXPECT_GT(mm["se_A"].get<double>(), 0);
  EXPECT_EQ(mm["replicates_failed"], 0);
  EXPECT_TRUE(ms["se_A"].is_null()) << ms;
  EXPECT_TRUE(ms["se_K"].is_null()) << ms;
  EXPECT_EQ(ms["replicates"], 2);
  EXPECT_EQ(ms["replicates_failed"], 1);
}

// A mixed test of six 2PL anchors and three PCM ones: every anchor is screened on its location,
// only the 2PL anchors on their log slope ratio, whose z are those of the six ratios alone
// (numpy.quantile, linear, on the ratios of the files below).
TEST(LinkUncertainty, OnlyFreeSlopesAreScreenedInAMixedTest) {
  ScratchDir dir;
  write_file(dir / "from.csv",
             "item,model,a,b,b1,b2\nI1,2pl,1.0,-1.0,,\nI2,2pl,1.3,-0.4,,\nI3,2pl,0.8,0.0,,\nI4,2pl,1.1,0.5,,\n"
             "I5,2pl,1.6,1.0,,\nI6,2pl,0.9,1.5,,\nP1,pcm,,,-0.5,0.4\nP2,pcm,,,-1.2,0.1\nP3,pcm,,,0.3,1.1\n");
  write_file(dir / "to.csv",
             "item,model,a,b,b1,b2\nI1,2pl,0.85,-0.88,,\nI2,2pl,1.05083,-0.21,,\nI3,2pl,0.7,0.31,,\n"
             "I4,2pl,0.9075,0.9,,\nI5,2pl,1.34667,1.48,,\nI6,2pl,0.72,2.13,,\nP1,pcm,,,-0.29,0.76\n"
             "P2,pcm,,,-1.14,0.44\nP3,pcm,,,0.65,1.62\n");
  const Outcome o = run({VORDEX_BINARY, "link", "from.csv", "to.csv", "--method", "mm", "--screen", "robust-z",
                         "--json", "-"},
                        dir.path());
  ASSERT_EQ(o.status, 0) << o.err;
  const nlohmann::json j = nlohmann::json::parse(o.out);
  const nlohmann::json& anchors = j["screening"]["rounds"][0]["anchors"];
  ASSERT_EQ(anchors.size(), 9u);
  const double z[] = {0.62825513, -0.96252743, 1.54565018, -0.31652885, 0.31652885, -1.29038763};
  for (std::size_t i = 0; i < 9; ++i) {
    SCOPED_TRACE(anchors[i]["id"].get<std::string>());
    EXPECT_TRUE(anchors[i]["z_difficulty"].is_number());
    if (i < 6)
      EXPECT_NEAR(anchors[i]["z_slope"].get<double>(), z[i], 1e-7);
    else
      EXPECT_TRUE(anchors[i]["z_slope"].is_null());
  }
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
