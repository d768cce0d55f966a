// `vordex link` and a manifest row on real item files as users bring them: anchors by item name,
// pairs from a file, a stated scaling constant D, and files as R and spreadsheets write them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_util.h"
#include "itemio/csv.h"

namespace vordex::link {
namespace {

namespace fs = std::filesystem;
using e2e::RunResult;

fs::path data(const std::string& rel) { return fs::path(VORDEX_SOURCE_DIR) / "tests" / "link" / "data" / rel; }

// The est2pl forms with names: FROM I31-I40 are rows 1-10, TO I31-I40 rows 11-20 (the common items
// of the published pair), every other name in one file only.
const std::vector<std::pair<std::string, fs::path>> kNamed = {
    {"from.csv", data("named/from.csv")},      {"to.csv", data("named/to.csv")},
    {"to-renamed.csv", data("named/to-renamed.csv")}, {"pairs.csv", data("named/pairs.csv")},
    {"kb-from.csv", data("kb04-3pl/from.csv")}, {"kb-to.csv", data("kb04-3pl/to.csv")},
    {"r-from.csv", data("rfiles/from-write.csv")}, {"r-to2.csv", data("rfiles/to-write2.csv")},
    {"r-coef.csv", data("rfiles/to-coef.csv")},   {"num-to.csv", data("est2pl/to.csv")},
    {"long-from.csv", data("named/long-from.csv")}, {"long-to.csv", data("named/long-to.csv")}};

RunResult vordex(const std::vector<std::string>& args) {
  return e2e::run_vordex("", kNamed, 60, VORDEX_BINARY, args);
}

// The same, with files written for the case beside the named ones.
RunResult vordex(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& written) {
  test_support::ScratchDir dir("vordex-names");
  std::vector<std::pair<std::string, fs::path>> files = kNamed;
  for (const auto& [name, text] : written) {
    e2e::write_file(dir.path() / name, text);
    files.push_back({name, dir.path() / name});
  }
  return e2e::run_vordex("", files, 60, VORDEX_BINARY, args);
}

// A and K of every method from the JSON on standard output.
std::vector<std::pair<double, double>> coefficients(const RunResult& r) {
  std::vector<std::pair<double, double>> out;
  nlohmann::json doc = nlohmann::json::parse(r.out);
  for (const auto& m : doc["results"]) out.push_back({m["A"].get<double>(), m["K"].get<double>()});
  return out;
}

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

const std::vector<std::string> kEst = {"link", "from.csv", "to.csv", "--model", "2pl", "--json", "-"};

TEST(LinkNames, WithoutAnchorsTheSharedNamesPairAsTheRightPositionsDo) {
  RunResult by_name = vordex(kEst);
  ASSERT_EQ(by_name.status, 0) << by_name.err;
  EXPECT_EQ(by_name.err, "");
  RunResult by_position = vordex(with(kEst, {"--anchors", "1-10", "--to-anchors", "11-20"}));
  ASSERT_EQ(by_position.status, 0) << by_position.err;
  EXPECT_EQ(by_position.err, "");  // the positions join items of one name: no warning
  EXPECT_EQ(coefficients(by_name), coefficients(by_position));
  // The published est2pl values (tests/link/agreement_test.cpp, from tools/link_reference.py).
  EXPECT_NEAR(coefficients(by_name)[3].first, 1.034108297879, 1e-6);
  EXPECT_NEAR(coefficients(by_name)[3].second, 0.488752784776, 1e-6);
  nlohmann::json doc = nlohmann::json::parse(by_name.out);
  EXPECT_EQ(doc["pairing"], "by name");
  EXPECT_EQ(doc["anchors"].size(), 10u);
  EXPECT_EQ(doc["anchors"][0]["from"], "I31");
  EXPECT_EQ(doc["anchors"][0]["to_number"], 11);
  EXPECT_TRUE(doc["warnings"].empty());

  // Names in the lists, and a file of pairs for items renamed between the tests: the same linking.
  std::string names;
  for (int i = 31; i <= 40; ++i) names += (names.empty() ? "" : ",") + ("I" + std::to_string(i));
  EXPECT_EQ(coefficients(vordex(with(kEst, {"--anchors", names}))), coefficients(by_name));
  EXPECT_EQ(coefficients(vordex(with(kEst, {"--anchors", "1-10", "--to-anchors", names}))), coefficients(by_name));
  RunResult pairs = vordex({"link", "from.csv", "to-renamed.csv", "--model", "2pl", "--pairs", "pairs.csv", "--json", "-"});
  ASSERT_EQ(pairs.status, 0) << pairs.err;
  EXPECT_EQ(coefficients(pairs), coefficients(by_name));
  EXPECT_EQ(nlohmann::json::parse(pairs.out)["anchors"][0]["to"], "T31");

  // The table shows the pairs, and the CSV carries them.
  RunResult table = vordex({"link", "from.csv", "to-renamed.csv", "--model", "2pl", "--pairs", "pairs.csv"});
  EXPECT_NE(table.out.find("Anchors (from pairs.csv): I31=T31, I32=T32,"), std::string::npos) << table.out;
  RunResult csv = vordex({"link", "from.csv", "to.csv", "--model", "2pl", "--method", "mm", "--csv", "-"});
  std::vector<CsvRecord> rows = parse_csv(csv.out);
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_GE(rows[0].fields.size(), 2u);
  EXPECT_EQ(rows[0].fields[rows[0].fields.size() - 2], "anchors");
  EXPECT_EQ(rows[0].fields.back(), "anchors_used");
  EXPECT_EQ(rows[1].fields[rows[1].fields.size() - 2], "I31;I32;I33;I34;I35;I36;I37;I38;I39;I40");
  EXPECT_EQ(rows[1].fields.back(), "I31;I32;I33;I34;I35;I36;I37;I38;I39;I40");
}

TEST(LinkNames, PositionsThatJoinDifferentNamesWarnOrFail) {
  // The forgotten TO positions: FROM I31-I40 paired with TO G1-G10.
  RunResult wrong = vordex(with(kEst, {"--anchors", "1-10"}));
  EXPECT_EQ(wrong.status, 0) << wrong.err;
  EXPECT_NE(wrong.err.find("vordex link: warning: anchor pair 1 joins FROM item 1 (I31) with TO item 1 (G1): their "
                           "names differ\n"),
            std::string::npos)
      << wrong.err;
  nlohmann::json doc = nlohmann::json::parse(wrong.out);
  EXPECT_EQ(doc["warnings"].size(), 10u);
  EXPECT_EQ(doc["pairing"], "by position");
  EXPECT_NE(coefficients(wrong), coefficients(vordex(kEst)));

  RunResult strict = vordex(with(kEst, {"--anchors", "1-10", "--strict-names"}));
  EXPECT_EQ(strict.status, 1);
  EXPECT_NE(strict.err.find("--strict-names: 10 anchor pairs join items of different names: anchor pair 1 joins"),
            std::string::npos)
      << strict.err;
  EXPECT_EQ(strict.out, "");
}

// Positions on one side and names on the other still make a pair by position: its names are
// compared, and a single pair of different names is enough for --strict-names.
TEST(LinkNames, APairByPositionOnEitherSideComparesItsNames) {
  struct Case {
    std::vector<std::string> lists;
    const char* warning;
  } cases[] = {
      {{"--anchors", "1-3", "--to-anchors", "I31,I32,I34"},
       "anchor pair 3 joins FROM item 3 (I33) with TO item 14 (I34): their names differ"},
      {{"--anchors", "I31,I32,I33", "--to-anchors", "11,12,14"},
       "anchor pair 3 joins FROM item 3 (I33) with TO item 14 (I34): their names differ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lists[1] + " " + c.lists[3]);
    RunResult r = vordex(with(kEst, c.lists));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "vordex link: warning: " + std::string(c.warning) + "\n");
    nlohmann::json doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["pairing"], "by position");
    ASSERT_EQ(doc["warnings"].size(), 1u);
    EXPECT_EQ(doc["warnings"][0], c.warning);

    RunResult strict = vordex(with(with(kEst, c.lists), {"--strict-names"}));
    EXPECT_EQ(strict.status, 1) << strict.err;
    EXPECT_EQ(strict.err, "vordex link: --strict-names: 1 anchor pair joins items of different names: " +
                              std::string(c.warning) + "\n");
    EXPECT_EQ(strict.out, "");
  }
  // Names on both sides are the user's own pairing: no warning, and --strict-names lets it pass.
  RunResult named = vordex(with(kEst, {"--anchors", "I31,I32,I33", "--to-anchors", "I31,I32,I34", "--strict-names"}));
  ASSERT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(named.err, "");
  EXPECT_EQ(nlohmann::json::parse(named.out)["pairing"], "by name");
}

TEST(LinkNames, WrongNamesAndListsAreRefusedWithTheirStatus) {
  struct Case {
    std::vector<std::string> more;
    int status;
    const char* message;
  } cases[] = {
      {{"--anchors", "I31-I40"}, 2, "--anchors: no item named 'I31-I40' in from.csv; a range is of positions only"},
      {{"--anchors", "F11"}, 2, "no item named 'F11' in to.csv (give --to-anchors or --pairs"},
      {{"--anchors", "I31,1"}, 2, "--anchors: item 1 (I31) is listed twice"},
      {{"--anchors", "I31,I31"}, 2, "--anchors 'I31,I31': item I31 is listed twice"},
      {{"--pairs", "pairs.csv", "--anchors", "1"}, 2, "--pairs gives the anchor pairs itself"},
      {{"--to-anchors", "I31"}, 2, "--to-anchors pairs with --anchors, which is not given"},
      {{"--pairs", "nosuch.csv"}, 1, "nosuch.csv: cannot be opened"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    RunResult r = vordex(with(kEst, c.more));
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // A pairs file that pairs an item twice, on either side: a data error naming its line.
  const std::vector<std::string> renamed = {"link", "from.csv", "to-renamed.csv", "--model", "2pl", "--pairs", "p.csv"};
  for (auto [pairs, message] : {std::pair{"from,to\nI31,T31\nI32,T31\n", "p.csv:3: TO item T31 is paired twice"},
                                {"I31,T31\nI31,T32\n", "p.csv:2: FROM item I31 is paired twice"}}) {
    RunResult r = vordex(renamed, {{"p.csv", pairs}});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "vordex link: " + std::string(message) + "\n");
    EXPECT_EQ(r.out, "");
  }
  // A name standing on two rows fails where it is used (the shared names, a name listed), naming
  // both rows, the FROM file first; where it is not used, it does not matter.
  const std::vector<std::pair<std::string, std::string>> twice = {
      {"two-from.csv", "item,a,b\nA,1.0,-1\nB,1.1,0\nC,0.9,0.5\nB,1.2,1\nZ,1.0,0\n"},
      {"two-to.csv", "item,a,b\nA,1.0,-0.9\nB,1.1,0.1\nB,1.0,0.3\nC,0.9,0.6\n"},
      {"one-from.csv", "item,a,b\nA,1.0,-1\nB,1.1,0\nC,0.9,0.5\nZ,1.0,0\nZ,1.1,0.2\n"},
      {"one-to.csv", "item,a,b\nA,1.0,-0.9\nB,1.1,0.1\nC,0.9,0.6\n"}};
  const struct {
    std::vector<std::string> args;
    int status;
    const char* message;  // empty: linked
  } named_twice[] = {
      {{"two-from.csv", "two-to.csv"}, 1, "the common item B: the name 'B' stands on 2 rows of two-from.csv (items 2 and 4)"},
      {{"one-from.csv", "two-to.csv"}, 1, "the common item B: the name 'B' stands on 2 rows of two-to.csv (items 2 and 3)"},
      {{"one-from.csv", "two-to.csv", "--anchors", "B"}, 1, "--anchors: the name 'B' stands on 2 rows of two-to.csv (items 2 and 3)"},
      {{"one-from.csv", "two-to.csv", "--anchors", "A,C"}, 0, ""},
      {{"one-from.csv", "one-to.csv"}, 0, ""},
  };
  for (const auto& c : named_twice) {
    std::vector<std::string> args = {"link"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"--model", "2pl", "--method", "mm"});
    SCOPED_TRACE(args[1] + " " + args[2]);
    RunResult r = vordex(args, twice);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status != 0) EXPECT_NE(r.err.find(std::string(c.message) + ": give that anchor by position"), std::string::npos) << r.err;
  }
  // Files whose items carry no names in common, or none at all.
  RunResult none = vordex({"link", "from.csv", "num-to.csv", "--model", "2pl"});
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("no item name of from.csv appears in num-to.csv: give the anchors with --anchors"),
            std::string::npos)
      << none.err;
}

// Kolen & Brennan's forms were estimated with D = 1.7; the values are tools/link_reference.py's.
TEST(LinkScaling, TheStatedDIsUsedEchoedAndChecked) {
  const std::vector<std::string> kb = {"link", "kb-from.csv", "kb-to.csv", "--model", "3pl", "--anchors",
                                       "3,6,9,12,15,18,21,24,27,30,33,36", "--method", "sl"};
  RunResult d = vordex(with(kb, {"--D", "1.7", "--json", "-"}));
  ASSERT_EQ(d.status, 0) << d.err;
  EXPECT_NEAR(coefficients(d)[0].first, 1.101560756378, 1e-6);
  EXPECT_NEAR(coefficients(d)[0].second, -0.476512774240, 1e-6);
  nlohmann::json doc = nlohmann::json::parse(d.out);
  EXPECT_EQ(doc["from"]["D"], 1.7);
  EXPECT_EQ(doc["to"]["D"], 1.7);
  RunResult one = vordex(with(kb, {"--from-D", "1.7", "--json", "-"}));
  EXPECT_NEAR(coefficients(one)[0].first, 1.575615602658, 1e-6);
  EXPECT_EQ(nlohmann::json::parse(one.out)["to"]["D"], 1);
  // --from-D and --to-D win over --D: --D 1.7 --from-D 1 is the linking of --to-D 1.7 alone.
  RunResult won = vordex(with(kb, {"--D", "1.7", "--from-D", "1", "--json", "-"}));
  ASSERT_EQ(won.status, 0) << won.err;
  EXPECT_EQ(nlohmann::json::parse(won.out)["from"]["D"], 1);
  EXPECT_EQ(nlohmann::json::parse(won.out)["to"]["D"], 1.7);
  EXPECT_EQ(coefficients(won), coefficients(vordex(with(kb, {"--to-D", "1.7", "--json", "-"}))));
  EXPECT_NE(coefficients(won), coefficients(d));
  RunResult table = vordex(with(kb, {"--from-D", "1.7"}));
  EXPECT_NE(table.out.find("\nScaling constant D = 1.7 (FROM), 1 (TO)\n"), std::string::npos) << table.out;
  RunResult normal = vordex(with(kb, {"--from-metric", "normal", "--to-metric", "normal"}));
  EXPECT_NE(normal.out.find("\nScaling constant D = 1.702 (both tests)\n"), std::string::npos) << normal.out;

  struct Case {
    std::vector<std::string> more;
    const char* message;
  } cases[] = {
      {{"--D", "0"}, "--D '0': expected a positive number"},
      {{"--to-D", "x"}, "--to-D 'x': expected a positive number"},
      {{"--D", "1.7", "--from-metric", "normal"}, "--from-metric normal is D = 1.702, and a D of 1.7 is given too"},
  };
  for (const Case& c : cases) {
    RunResult r = vordex(with(kb, c.more));
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // --out writes the slopes back with the TO test's D: with A = 1 and K = 0 every value comes back (a
  // slope times D and divided again may move in its last bit).
  RunResult same = vordex({"link", "kb-from.csv", "kb-from.csv", "--model", "3pl", "--anchors", "1-36", "--method",
                           "mm", "--D", "1.7", "--out", "out.csv"});
  ASSERT_EQ(same.status, 0) << same.err;
  std::vector<CsvRecord> was = parse_csv(e2e::read_file(data("kb04-3pl/from.csv")));
  std::vector<CsvRecord> now = parse_csv(e2e::read_file(same.dir / "out.csv"));
  ASSERT_EQ(now.size(), was.size());
  for (std::size_t r = 1; r < was.size(); ++r)
    for (std::size_t c = 1; c < 4; ++c)
      EXPECT_NEAR(std::stod(now[r].fields[c]), std::stod(was[r].fields[c]), 1e-15) << r << "," << c;
  RunResult moved = vordex({"link", "kb-from.csv", "kb-to.csv", "--model", "3pl", "--anchors",
                            "3,6,9,12,15,18,21,24,27,30,33,36", "--method", "sl", "--from-D", "1.7", "--to-D", "1.5",
                            "--json", "-", "--out", "out.csv"});
  ASSERT_EQ(moved.status, 0) << moved.err;
  const double A = coefficients(moved)[0].first;
  now = parse_csv(e2e::read_file(moved.dir / "out.csv"));
  // Item 1: a = 0.5496 with D = 1.7, carried by A and written with the TO test's D = 1.5.
  EXPECT_NEAR(std::stod(now[1].fields[1]), 0.5496 * 1.7 / A / 1.5, 1e-12);
}

// The kb04 forms as R writes them: write.csv with row names and an NA column, write.csv2, and a
// coefficient table with g and u. They link as the plain files do, without any option.
TEST(LinkFiles, FilesWrittenByRReadAsTheyAre) {
  const std::string names = "Q3,Q6,Q9,Q12,Q15,Q18,Q21,Q24,Q27,Q30,Q33,Q36";
  RunResult plain = vordex({"link", "kb-from.csv", "kb-to.csv", "--model", "3pl", "--anchors",
                            "3,6,9,12,15,18,21,24,27,30,33,36", "--json", "-"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  for (const char* to : {"r-to2.csv", "r-coef.csv"}) {
    SCOPED_TRACE(to);
    RunResult r = vordex({"link", "r-from.csv", to, "--model", "3pl", "--anchors", names, "--json", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(coefficients(r), coefficients(plain));
    // The standard errors column is named once on standard error, and nothing else is said.
    EXPECT_EQ(r.err, "vordex link: note: r-from.csv: columns ignored, no parameters of the 3pl model: se_b\n");
  }
  // A write.csv2 header whose quoted name holds a comma is still told by its semicolons.
  std::string noted;
  {
    std::istringstream in(e2e::read_file(data("rfiles/to-write2.csv")));
    bool header = true;
    for (std::string line; std::getline(in, line); header = false) noted += line + (header ? ";\"note, free\"\n" : ";NA\n");
  }
  RunResult r = vordex({"link", "r-from.csv", "noted.csv", "--model", "3pl", "--anchors", names, "--json", "-"},
                       {{"noted.csv", noted}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(coefficients(r), coefficients(plain));
  // A file that does not read names the separator tried.
  RunResult forced = vordex({"link", "r-to2.csv", "r-to2.csv", "--model", "3pl", "--sep", ","});
  EXPECT_EQ(forced.status, 1);
  EXPECT_NE(forced.err.find("r-to2.csv:1: text after a quoted cell (the lines were split at ','"),
            std::string::npos)
      << forced.err;
}

// The KB04 forms with names longer than ten characters, screened at a cut that drops too many.
TEST(LinkScreening, FullNamesAndEveryRoundUpToAFailure) {
  const std::vector<std::string> args = {"link", "long-from.csv", "long-to.csv", "--model", "3pl", "--anchors",
                                         "3,6,9,12,15,18,21,24,27,30,33,36", "--method", "mm,sl"};
  RunResult ok = vordex(with(args, {"--screen", "robust-z", "--plot", "p.svg"}));
  ASSERT_EQ(ok.status, 0) << ok.err;
  // The dropped anchor is labelled in the picture, with its z values in its tip.
  const std::string svg = e2e::read_file(ok.dir / "p.svg");
  EXPECT_NE(svg.find(">grade4.0_27</text>"), std::string::npos);
  EXPECT_NE(svg.find("<title>anchor grade4.0_27: dropped by the screen (z(b) -0.639071, z(a) -4.23161)"), std::string::npos);
  EXPECT_NE(ok.out.find("\n  grade4.0_27   -0.1890     -0.64        -0.5910  -4.23   flagged\n"), std::string::npos)
      << ok.out;
  EXPECT_NE(ok.out.find("\n  grade4.0_03    0.0107      0.18        -0.0301   0.58\n"), std::string::npos);

  RunResult failed = vordex(with(args, {"--screen", "robust-z:1.2", "--json", "r.json", "--csv", "r.csv"}));
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.err.find("vordex link: robust-z screening (cut 1.2) would drop 9 of the 12 anchor items, more "
                            "than half: grade4.0_21, grade4.0_27, grade4.0_36, grade4.0_09"),
            std::string::npos)
      << failed.err;
  EXPECT_NE(failed.err.find("The way on: a larger cut (--screen robust-z:CUT with CUT above 1.2), or --anchors "
                            "without the drifting items"),
            std::string::npos);
  // The table shows the three rounds, the last one's flags and the way on.
  for (const char* line : {"Round 1: 12 anchors", "Round 2: 9 anchors", "Round 3: 6 anchors",
                           "  flagged: grade4.0_03, grade4.0_06, grade4.0_12\n",
                           "Screening stopped: round 3 would drop more than half of the 12 anchors. The way on:"})
    EXPECT_NE(failed.out.find(line), std::string::npos) << line << "\n" << failed.out;
  EXPECT_EQ(failed.out.find("\nmethod "), std::string::npos);  // no coefficients
  nlohmann::json doc = nlohmann::json::parse(e2e::read_file(failed.dir / "r.json"));
  EXPECT_EQ(doc["screening"]["rounds"].size(), 3u);
  EXPECT_EQ(doc["screening"]["rounds"][2]["flagged"].size(), 3u);
  EXPECT_TRUE(doc["results"].empty());
  EXPECT_NE(doc["error"].get<std::string>().find("would drop 9 of the 12"), std::string::npos);
  EXPECT_FALSE(fs::exists(failed.dir / "r.csv"));
}

}  // namespace
}  // namespace vordex::link
