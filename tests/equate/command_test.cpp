// `vordex equate` as a user runs it: the textbook example's whole outputs, the options that change
// which scores and items are equated, every output written together or none, the exit statuses.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <nlohmann/json.hpp>

#include "batch/command.h"

namespace vordex::testing {
namespace {

// Runs the built `equate` command on a private copy of the fixture data and judges it by what a
// caller sees: exit status, standard output, standard error and the files left behind. Expected
// results come from pinned files compared byte for byte, from a second run that must mean the same
// thing, or from figures worked out in the test. Option lists are built up by appending to shared
// base commands, and a test that needs conflicting options swaps the whole base. Every test makes
// its own copy, so no files pass from one test to another.
const fs::path kData = fs::path(VORDEX_SOURCE_DIR) / "tests/equate/data";
// Lies beside the data directory, not inside it, so the pinned files are not part of the copy the
// command runs on.
const fs::path kExpected = fs::path(VORDEX_SOURCE_DIR) / "tests/equate/expected";

// Kolen & Brennan (2004): Form X onto Form Y, mean/sigma constants with item 27 left out, D 1.7,
// the book's population on the Form Y scale, synthetic weights 1, 0.
const std::vector<std::string> kForms = {VORDEX_BINARY, "equate", "kb04/from.csv", "kb04/to.csv", "--model", "3pl",
                                         "--anchors", "3,6,9,12,15,18,21,24,30,33,36"};
// Takes the base by value, so the shared constants stay as they are and calls can be nested. The
// extra options follow the base's in the order given.
std::vector<std::string> with(std::vector<std::string> base, const std::vector<std::string>& extra) {
  base.insert(base.end(), extra.begin(), extra.end());
  return base;
}
// Built when the program starts, from `kForms`, so it has to stay below it: constants of one file
// are initialized from top to bottom.
const std::vector<std::string> kBook =
    with(kForms, {"--D", "1.7", "--link-method", "ms", "--pop1", "kb04/pop-book.csv", "--synthetic", "1,0"});

// One test's working copy of the data. The copy is recursive because the commands name files in
// subdirectories, such as kb04/from.csv, relative to the scratch directory; a test may add or
// overwrite files there without touching the source tree.
struct Data {
  ScratchDir scratch;
  Data() { fs::copy(kData, scratch.path(), fs::copy_options::recursive); }
  // `extra` goes after `base`. Passing a base replaces the textbook command entirely, the binary
  // and subcommand included, which a test needs when its options cannot stand beside the
  // textbook's `--anchors`.
  Outcome equate(std::vector<std::string> extra, std::vector<std::string> base = kBook) {
    base.insert(base.end(), extra.begin(), extra.end());
    return run(base, scratch.path());
  }
  // Path of a file in the working copy, for reading what a run wrote or for planting an input
  // before it.
  fs::path operator/(const std::string& name) const { return scratch / name; }
};

TEST(EquateCommand, TextbookExampleTableJsonAndCsvAreThePinnedFiles) {
  Data d;
  for (auto [extra, file] : {std::pair{std::vector<std::string>{}, "kb04-book.txt"},
                             std::pair{std::vector<std::string>{"--json", "-"}, "kb04-book.json"},
                             std::pair{std::vector<std::string>{"--csv", "-"}, "kb04-book.csv"}}) {
    SCOPED_TRACE(file);
    const Outcome o = d.equate(extra);
    ASSERT_EQ(o.status, 0) << o.err;
    // Comparing standard error with the empty string makes a stray warning fail the test even when
    // the status is 0.
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out, read_file(kExpected / file));
  }
  // Written to files together, with the table on standard output and the plot beside them.
  const Outcome o = d.equate({"--json", "e.json", "--csv", "e.csv", "--plot", "e.svg"});
  // No output is sent to `-` here, so standard output is left to the table, and the three files
  // must equal what the separate runs printed.
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, read_file(kExpected / "kb04-book.txt"));
  EXPECT_EQ(read_file(d / "e.json"), read_file(kExpected / "kb04-book.json"));
  EXPECT_EQ(read_file(d / "e.csv"), read_file(kExpected / "kb04-book.csv"));
  // The plot is checked only for its labels and for a drawn line, so its layout can change without
  // a new pinned file.
  const std::string svg = read_file(d / "e.svg");
  for (const char* part : {"identity", "true score", "observed score", "Equivalent minus score", "<polyline"})
    EXPECT_NE(svg.find(part), std::string::npos) << part;
}

// Options written --name=value, and -h, mean what --name value and --help do.
TEST(EquateCommand, OptionsWithAnEqualsSignAndTheShortHelp) {
  Data d;
  // The whole command is spelled out and passed as the base; the default base would bring the same
  // options in their two-word form.
  const std::vector<std::string> equals = {VORDEX_BINARY, "equate", "kb04/from.csv", "kb04/to.csv", "--model=3pl",
                                           "--anchors=3,6,9,12,15,18,21,24,30,33,36", "--D=1.7", "--link-method=ms",
                                           "--pop1=kb04/pop-book.csv", "--synthetic=1,0"};
  const Outcome o = d.equate({"--csv", "-"}, equals);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, read_file(kExpected / "kb04-book.csv"));
  // The base has no item files: help must be answered before the two forms are required.
  const Outcome help = d.equate({"-h"}, {VORDEX_BINARY, "equate"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, d.equate({"--help"}, {VORDEX_BINARY, "equate"}).out);
  for (const char* option : {"--link-method", "--exclude-items", "--pop1-scale", "--from-D", "--se", "--bootstrap"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

TEST(EquateCommand, GivenLinkNeedsNoAnchorsAndAgreesWithTheComputedOne) {
  Data d;
  // The textbook base computes the link from the anchors; `--method tse` leaves only the
  // true-score rows to compare.
  const nlohmann::json computed = nlohmann::json::parse(d.equate({"--method", "tse", "--json", "-"}).out);
  // The constants are written to 16 and 17 significant digits because the `tse` rows are compared
  // exactly below. The base has no `--anchors`, since anchors together with `--A` and `--K` are
  // refused as a usage error.
  const Outcome o = d.equate({"--method", "tse", "--json", "-", "--A", "1.1760745138483828", "--K", "-0.5041880366117368"},
                             {VORDEX_BINARY, "equate", "kb04/from.csv", "kb04/to.csv", "--model", "3pl", "--D", "1.7"});
  ASSERT_EQ(o.status, 0) << o.err;
  const nlohmann::json given = nlohmann::json::parse(o.out);
  EXPECT_EQ(given["link"]["method"], "given");
  EXPECT_EQ(given["tse"], computed["tse"]);
  EXPECT_FALSE(given.contains("ose"));
}

// Every link method, the symmetric ones too, is vordex link's own result on the same anchors, bit
// for bit, and the conversions are those of its constants given.
TEST(EquateCommand, EachLinkMethodIsTheLinkCommandsAndItsConversionsThoseOfItsConstants) {
  Data d;
  // Kept apart from `kForms` because the runs with given constants must not carry `--anchors`.
  const std::vector<std::string> forms = {"kb04/from.csv", "kb04/to.csv", "--model", "3pl", "--D", "1.7"};
  // A single link run supplies all the reference results; `--symmetric` adds the symmetric
  // criteria to the plain ones.
  const Outcome linked = run(with(with({VORDEX_BINARY, "link"}, forms),
                                  {"--anchors", "3,6,9,12,15,18,21,24,30,33,36", "--symmetric", "--json", "-"}),
                             d.scratch.path());
  ASSERT_EQ(linked.status, 0) << linked.err;
  const nlohmann::json link = nlohmann::json::parse(linked.out);
  std::size_t seen = 0;
  for (const nlohmann::json& r : link["results"]) {
    std::string method = r["method"];
    // The cast matters: `std::tolower` is undefined for a negative `char` value. Together with the
    // next line this turns a result's method and symmetric flag into the option's spelling, for
    // example SL with the flag set into sl-symmetric.
    for (char& c : method) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (r["symmetric"]) method += "-symmetric";
    SCOPED_TRACE(method);
    const Outcome o = d.equate({"--link-method", method, "--method", "tse", "--json", "-"}, with(kForms, {"--D", "1.7"}));
    ASSERT_EQ(o.status, 0) << o.err;
    const nlohmann::json eq = nlohmann::json::parse(o.out);
    EXPECT_EQ(eq["link"]["method"], r["method"]);
    EXPECT_EQ(eq["link"]["symmetric"], r["symmetric"]);
    // Compared with `==` on doubles, not within a tolerance: both commands must reach the very
    // same constants.
    EXPECT_EQ(eq["link"]["A"].get<double>(), r["A"].get<double>());
    EXPECT_EQ(eq["link"]["K"].get<double>(), r["K"].get<double>());
    // 17 significant digits bring any finite double back unchanged. The longest such text is a
    // sign, 17 digits, a point and an exponent like e-308, 24 characters, so 32 leave room for the
    // terminator.
    char A[32], K[32];
    std::snprintf(A, sizeof A, "%.17g", r["A"].get<double>());
    std::snprintf(K, sizeof K, "%.17g", r["K"].get<double>());
    const Outcome given = run(with(with({VORDEX_BINARY, "equate"}, forms), {"--A", A, "--K", K, "--method", "tse",
                                                                           "--json", "-"}),
                              d.scratch.path());
    ASSERT_EQ(given.status, 0) << given.err;
    EXPECT_EQ(nlohmann::json::parse(given.out)["tse"], eq["tse"]);
    ++seen;
  }
  // Four plain methods and two symmetric ones. Without this count an empty or shortened result
  // list would pass, as the loop would check nothing.
  EXPECT_EQ(seen, 6u);
}

TEST(EquateCommand, LowScoresExcludedItemsAndScoreOneChangeTheRows) {
  Data d;
  // --tse-low none: no value at or below the lowest expected score (6.5271), the rest unchanged.
  const nlohmann::json kolen = nlohmann::json::parse(d.equate({"--method", "tse", "--json", "-"}).out);
  // The scores are whole, so the lowest expected score of 6.5271 separates 6, which loses its
  // equivalent, from 7, which keeps it.
  const nlohmann::json none = nlohmann::json::parse(d.equate({"--method", "tse", "--json", "-", "--tse-low", "none"}).out);
  ASSERT_EQ(none["tse"].size(), 37u);
  for (std::size_t x = 0; x <= 36; ++x) {
    if (x <= 6) {
      EXPECT_TRUE(none["tse"][x]["equivalent"].is_null()) << x;
      EXPECT_FALSE(none["tse"][x]["interpolated"].get<bool>());
    } else {
      // Compares the whole JSON row, so theta and the flags must be unchanged too, not just the
      // equivalent.
      EXPECT_EQ(none["tse"][x], kolen["tse"][x]) << x;
    }
  }
  // Leaving the anchors 3, 6, ..., 36 out of both forms' scores: 24 items, scores 0 to 24.
  const Outcome ex = d.equate({"--method", "tse", "--json", "-", "--exclude-items", "3-3,6,9,12,15,18,21,24,27,30,33,36"});
  ASSERT_EQ(ex.status, 0) << ex.err;
  const nlohmann::json j = nlohmann::json::parse(ex.out);
  // The list names twelve items, its first entry being a range of one (3-3), so 36 - 12 = 24 are
  // left on each form.
  EXPECT_EQ(j["from"]["scored"], 24);
  EXPECT_EQ(j["to"]["scored"], 24);
  EXPECT_EQ(j["tse"].size(), 25u);
  // The top score maps to the top score: 24 on one form gives exactly 24 on the other.
  EXPECT_EQ(j["tse"].back()["equivalent"], 24.0);
  // --score 1: every score and equivalent one per item higher.
  const nlohmann::json one = nlohmann::json::parse(d.equate({"--method", "tse", "--json", "-", "--score", "1"}).out);
  for (std::size_t x = 0; x <= 36; ++x) {
    // With 36 items each scored one higher, the scores run from 36 to 72 instead of 0 to 36, and
    // the row for x holds x + 36.
    EXPECT_EQ(one["tse"][x]["score"].get<double>(), double(x) + 36);
    // A tolerance is used here because adding 36 to the other run's equivalent rounds.
    EXPECT_NEAR(one["tse"][x]["equivalent"].get<double>(), kolen["tse"][x]["equivalent"].get<double>() + 36, 1e-9);
  }
}

// An item list's entry that is an item's name means that item, wherever it stands; a range counts
// positions. The graded pair with its items named 10 down to 1: the item named 3 is the eighth
// (2 categories, where the third has 4).
TEST(EquateCommand, AnItemNameWinsOverTheSameNumberAndARangeCountsPositions) {
  Data d;
  for (const char* form : {"from", "to"}) {
    std::istringstream in(read_file(d / (std::string("graded/") + form + ".csv")));
    std::string renamed, line;
    std::getline(in, line);
    renamed = line + "\n";
    // The row at position p gets the name 11 - p, and everything from the first comma on is kept,
    // so only the names differ from the original form. Both forms are renamed alike.
    for (int name = 10; std::getline(in, line); --name) renamed += std::to_string(name) + line.substr(line.find(',')) + "\n";
    write_file(d / (std::string(form) + "-renamed.csv"), renamed);
  }
  // The link is given, so no anchor list is involved and the renaming can affect nothing but
  // `--exclude-items`.
  const std::vector<std::string> plain = {VORDEX_BINARY, "equate", "graded/from.csv", "graded/to.csv", "--model", "graded",
                                          "--A", "1.1", "--K", "-0.25", "--csv", "-"};
  const std::vector<std::string> renamed = {VORDEX_BINARY, "equate", "from-renamed.csv", "to-renamed.csv", "--model",
                                            "graded", "--A", "1.1", "--K", "-0.25", "--csv", "-"};
  // 1-2 must mean the first two rows although the items named 1 and 2 now stand at positions 10
  // and 9. The last pair mixes a name with a range and lists them in another order.
  for (auto [by_name, by_position] : {std::pair{"3", "8"}, std::pair{"1-2", "1-2"}, std::pair{"3,1-2", "1-2,8"}}) {
    SCOPED_TRACE(by_name);
    const Outcome want = d.equate({"--exclude-items", by_position}, plain);
    const Outcome got = d.equate({"--exclude-items", by_name}, renamed);
    ASSERT_EQ(want.status, 0) << want.err;
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.out, want.out);
  }
}

TEST(EquateCommand, PopulationTwoDefaultsToPopulationOneReadOnTheToScale) {
  Data d;
  // Starts from `kForms` because the textbook base sets the synthetic weights to 1 and 0, under
  // which population 2 would count for nothing and the last check could not hold.
  const std::vector<std::string> base = with(kForms, {"--D", "1.7", "--link-method", "ms", "--method", "ose", "--csv", "-"});
  const Outcome a = d.equate({"--pop1-scale", "from", "--pop1", "kb04/pop-book-from.csv"}, base);
  const Outcome b = d.equate({"--pop1-scale", "from", "--pop1", "kb04/pop-book-from.csv", "--pop2", "kb04/pop-book-from.csv"}, base);
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(a.out, b.out);
  // The control run: if `--pop2` were ignored, the first two outputs would still agree. A
  // different second population has to change the rows.
  const Outcome c = d.equate({"--pop1-scale", "from", "--pop1", "kb04/pop-book-from.csv", "--pop2", "kb04/pop-book.csv"}, base);
  EXPECT_NE(a.out, c.out);
}

TEST(EquateCommand, ATrueScoreWithoutARootIsReportedAndExitsOne) {
  Data d;
  // One nearly flat 2PL item: its curve stays below 0.6 over the whole bracket.
  write_file(d / "flat.csv", "item,a,b\n1,1e-7,0\n");
  const Outcome o = run({VORDEX_BINARY, "equate", "flat.csv", "flat.csv", "--model", "2pl", "--A", "1", "--K", "0",
                         "--method", "tse", "--true-scores", "0.3,0.6", "--csv", "-"},
                        d.scratch.path());
  // The status is 1 although the rows are still written: a score without a root does not suppress
  // the output.
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("warning: true score 0.6: theta not found"), std::string::npos) << o.err;
  EXPECT_NE(o.out.find("tse,0.3,"), std::string::npos);
  // The row stays in the CSV with empty cells in place of numbers, so the caller can see which
  // score failed.
  EXPECT_NE(o.out.find("tse,0.6,,,FALSE,FALSE,"), std::string::npos) << o.out;
}

// The bracket reaches 2^20 on both sides and no further. The flat item's curve is
// 1 / (1 + exp(-1e-7 theta)): the roots of 0.48 and 0.52, -+1e7 ln(0.52/0.48) = -+800427.08, lie
// between 2^19 and 2^20 and are found; those of 0.47 and 0.53 (-+1201443) lie beyond it.
TEST(EquateCommand, TheBracketReachesTwoToTheTwentiethOnBothSides) {
  Data d;
  write_file(d / "flat.csv", "item,a,b\n1,1e-7,0\n");
  // Each side gets one score just inside the bracket and one just outside. At theta -1048576 the
  // curve is about 0.4738 and at 1048576 about 0.5262, so 0.48 and 0.52 are reached while 0.47 and
  // 0.53 are not.
  const Outcome o = run({VORDEX_BINARY, "equate", "flat.csv", "flat.csv", "--model", "2pl", "--A", "1", "--K", "0",
                         "--method", "tse", "--true-scores", "0.47,0.48,0.52,0.53", "--json", "-"},
                        d.scratch.path());
  EXPECT_EQ(o.status, 1);
  const nlohmann::json rows = nlohmann::json::parse(o.out)["tse"];
  ASSERT_EQ(rows.size(), 4u);
  for (std::size_t i : {1u, 2u}) {
    const double t = rows[i]["score"].get<double>();
    SCOPED_TRACE(t);
    ASSERT_TRUE(rows[i]["converged"].get<bool>());
    // The curve solved for theta: for 0.52 this is 1e7 ln(0.52/0.48), about 800427.
    EXPECT_NEAR(rows[i]["theta"].get<double>(), 1e7 * std::log(t / (1 - t)), 1e-4);
    // Both forms are the same file and the link is A 1, K 0, so each score must come back as its
    // own equivalent.
    EXPECT_NEAR(rows[i]["equivalent"].get<double>(), t, 1e-12);
  }
  for (std::size_t i : {0u, 3u}) {
    EXPECT_FALSE(rows[i]["converged"].get<bool>()) << i;
    EXPECT_TRUE(rows[i]["theta"].is_null()) << i;
  }
  // The two messages differ by side: for a score that is too low the curve stays above it down to
  // the lower end, for one that is too high it stays below it up to the upper end.
  EXPECT_NE(o.err.find("true score 0.47: theta not found (the characteristic curve stays at or above 0.47 down to theta "
                       "-1048576)"),
            std::string::npos)
      << o.err;
  EXPECT_NE(o.err.find("true score 0.53: theta not found (the characteristic curve stays at or below 0.53 up to theta "
                       "1048576)"),
            std::string::npos)
      << o.err;
}

TEST(EquateCommand, BootstrapStandardErrorsAreSeededAndPositive) {
  Data d;
  const std::vector<std::string> se = {"--se", "bootstrap", "--bootstrap", "40", "--seed", "7", "--json", "-"};
  const Outcome o = d.equate(se);
  ASSERT_EQ(o.status, 0) << o.err;
  // A second run with the same seed must repeat the whole JSON, not only the standard errors.
  EXPECT_EQ(d.equate(se).out, o.out);
  const nlohmann::json j = nlohmann::json::parse(o.out);
  EXPECT_EQ(j["bootstrap"]["samples"], 40);
  for (const char* m : {"tse", "ose"})
    for (const auto& row : j[m]) {
      const double x = row["score"].get<double>();
      // Kolen's line joins the sums of the lower asymptotes, which no link changes, and the
      // maximum maps to the maximum: neither varies.
      if (row.contains("interpolated") && (row["interpolated"].get<bool>() || x == 36)) {
        // Only rows that have an `interpolated` field can get here; a row without one needs a
        // positive error even at score 36.
        EXPECT_EQ(row["se"].get<double>(), 0) << x;
        continue;
      }
      // Asserted first because reading a null as a double would throw.
      ASSERT_TRUE(row["se"].is_number()) << m << " " << x;
      EXPECT_GT(row["se"].get<double>(), 0) << m << " " << x;
      EXPECT_LT(row["se"].get<double>(), 2) << m << " " << x;
    }
  EXPECT_NE(d.equate({"--se", "bootstrap", "--bootstrap", "40", "--seed", "8", "--json", "-"}).out, o.out);
}

TEST(EquateCommand, WrongRequestsAreUsageErrorsAndWriteNothing) {
  Data d;
  // Each entry pairs the options added to `kForms` with a part of the message expected on standard
  // error. The base matters: the entry with `--A` and `--K` is an error only because `kForms` has
  // `--anchors`, and the one with `--from-metric` brings its own `--D` because `kForms` has none.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--method", "tse,eq"}, "--method 'tse,eq': expected tse, ose or tse,ose"},
      {{"--method", "tse,tse"}, "'tse' is listed twice"},
      {{"--link-method", "mm-symmetric"}, "--link-method 'mm-symmetric': expected one of"},
      {{"--A", "1.1"}, "--A and --K give the linking together"},
      {{"--A", "1.1", "--K", "0"}, "--anchors computes the linking and --A/--K give it"},
      {{"--score", "2"}, "--score '2': expected 0"},
      {{"--tse-low", "zero"}, "--tse-low 'zero': expected kolen or none"},
      {{"--true-scores", "1,x"}, "'x' is not a number"},
      {{"--true-scores", "40"}, "true score 40 is outside the FROM score range 0 to 36"},
      {{"--pop1", "normal:0,-1"}, "--pop1 'normal:0,-1': expected normal:MEAN,SD with a positive SD"},
      // A density 0 on every grid point said "population weights sum to 0.000000", naming neither.
      {{"--pop1", "normal:50,1"},
       "--pop1 'normal:50,1': the normal density is 0 at every ability point of the grid (-4 to 4)"},
      {{"--range", "900:1000"}, "--pop1 'normal': the normal density is 0 at every ability point of the grid (900 to 1000)"},
      // Silently all but uniform before.
      {{"--pop1", "normal:1e308,1e308"}, "--pop1 'normal:1e308,1e308': the mean lies in [-1000, 1000] and the SD in (0, 1000]"},
      {{"--pop1", "normal:0,1001"}, "the SD in (0, 1000]"},
      {{"--range", "-1e308:1e308"}, "--range '-1e308:1e308': the ability points lie in [-1000, 1000]"},
      {{"--pop1-scale", "up"}, "--pop1-scale 'up': expected to or from"},
      {{"--synthetic", "0,0"}, "--synthetic '0,0': expected W1,W2"},
      // Both weights meet the rule; their sum overflows (was exit 1).
      {{"--synthetic", "1e308,1e308"}, "--synthetic '1e308,1e308': expected W1,W2, two weights at or above 0, not both 0 "
                                       "and with a finite sum"},
      {{"--D", "0"}, "--D '0': expected a positive number"},
      {{"--from-metric", "normal", "--D", "1.7"}, "both set a scaling constant"},
      {{"--se", "jackknife"}, "bootstrap or delta standard errors only"},
      {{"--exclude-items", "x9"}, "has no item named 'x9'"},
      {{"--exclude-items", "1-36"}, "--exclude-items leaves no item of kb04/from.csv to score"},
      {{"--pop1", "missing.csv"}, "missing.csv: cannot be opened"},
      {{"--json", "-", "--csv", "-"}, "both ask for standard output"},
      {{"--plot", "kb04/from.csv"}, "would overwrite an item file"},
  };
  for (const auto& [extra, message] : cases) {
    std::vector<std::string> args = extra;
    // Both file outputs are requested along with the bad option, so that their absence afterwards
    // shows that nothing was written.
    args.insert(args.end(), {"--json", "w.json", "--csv", "w.csv"});
    // The entry that sends both outputs to `-` is run as it stands; the added file names would
    // give `--json` and `--csv` a second time.
    if (extra[0] == "--json") args = extra;
    const Outcome o = d.equate(args, kForms);
    // Reads two elements, so every entry needs at least an option and its value.
    SCOPED_TRACE(extra[0] + " " + extra[1]);
    EXPECT_NE(o.status, 0);
    // The status is chosen by the message's wording: 1 for a population file that cannot be opened
    // or a true score outside the form's range, 2 for the others. A new entry whose message
    // contains either phrase is expected to exit 1.
    EXPECT_EQ(o.status, message.find("cannot be opened") != std::string::npos ||
                                message.find("outside the FROM") != std::string::npos
                            ? 1
                            : 2);
    EXPECT_NE(o.err.find(message), std::string::npos) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_FALSE(fs::exists(d / "w.json"));
    EXPECT_FALSE(fs::exists(d / "w.csv"));
  }
}

TEST(EquateCommand, PopulationFileFaultsNameTheLineAndColumn) {
  Data d;
  for (auto [body, message] : {std::pair{"theta,w\n0,1\n", "pop.csv:1: the header needs the columns theta and weight"},
                               std::pair{"theta,weight\n0,1\n1,abc\n", "pop.csv:3: column 2 (weight): 'abc'"},
                               std::pair{"theta,weight\n0,1\n1,-1\n", "pop.csv:3: column 2 (weight): a weight below 0"},
                               std::pair{"theta,weight\n0,0\n", "pop.csv: population weights sum to 0"},
                               // A point beyond the item files' location limit made every observed-score row NaN.
                               std::pair{"Weight,Theta\n0.5,-1\n0.5,1e308\n", "pop.csv:3: column 2 (theta): '1e308': a point lies in [-1000, 1000]"},
                               std::pair{"theta,weight\n-1000.5,1\n", "pop.csv:2: column 1 (theta): '-1000.5': a point lies in [-1000, 1000]"},
                               std::pair{"theta,weight\n", "pop.csv: no points below the header"}}) {
    write_file(d / "pop.csv", body);
    const Outcome o = d.equate({"--pop1", "pop.csv"}, kForms);
    // A fault in the file's contents exits 1, unlike a malformed `--pop1` value such as
    // normal:0,-1, which is a usage error and exits 2.
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find(message), std::string::npos) << o.err;
  }
}

}  // namespace
}  // namespace vordex::testing
