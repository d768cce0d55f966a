// Agreement of `vordex equate`, run as a user runs it, with the reference values of
// tools/equate_reference.py: every case of tests/equate/data/cases.csv, to 1e-8.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "batch/command.h"
#include "itemio/csv.h"

namespace vordex::testing {
namespace {

const fs::path kData = fs::path(VORDEX_SOURCE_DIR) / "tests/equate/data";

using Rows = std::vector<std::map<std::string, std::string>>;

Rows csv_rows(const std::string& text) {
  std::vector<link::CsvRecord> recs = link::parse_csv(text);
  Rows out;
  for (std::size_t i = 1; i < recs.size(); ++i) {
    std::map<std::string, std::string> row;
    for (std::size_t c = 0; c < recs[0].fields.size() && c < recs[i].fields.size(); ++c)
      row[recs[0].fields[c]] = recs[i].fields[c];
    out.push_back(row);
  }
  return out;
}

std::vector<std::string> words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Both empty, the same boolean, or two numbers within 1e-8 of the reference's size (at least 1e-4: the smallest
// frequencies are compared to 1e-12).
::testing::AssertionResult agrees(const std::string& got, const std::string& want) {
  if (got.empty() || want.empty()) {
    if (got == want) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got '" << got << "', reference '" << want << "'";
  }
  // The reference's booleans are true and false; vordex's CSV cells TRUE and FALSE.
  if (want == "true" || want == "false") {
    if (got == (want == "true" ? "TRUE" : "FALSE")) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << got << ", reference " << want;
  }
  const double g = std::stod(got), w = std::stod(want);
  if (std::abs(g - w) <= 1e-8 * std::max(std::abs(w), 1e-4)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << got << ", reference " << want << " (difference " << g - w << ")";
}

TEST(EquateAgreement, EveryReferenceCaseToOneInTenToTheEight) {
  ScratchDir scratch;
  fs::copy(kData, scratch.path(), fs::copy_options::recursive);
  const Rows cases = csv_rows(read_file(kData / "cases.csv"));
  const Rows tse = csv_rows(read_file(kData / "expected/tse.csv"));
  const Rows ose = csv_rows(read_file(kData / "expected/ose.csv"));
  ASSERT_FALSE(cases.empty());
  std::size_t run_cases = 0;
  for (const auto& c : cases) {
    const std::string tag = c.at("fixture") + " score " + c.at("scoring") + " " + c.at("method");
    SCOPED_TRACE(tag);
    std::vector<std::string> args = {VORDEX_BINARY, "equate"};
    for (const std::string& w : words(c.at("args"))) args.push_back(w);
    args.insert(args.end(), {"--csv", "-"});
    const Outcome o = run(args, scratch.path());
    ASSERT_EQ(o.status, 0) << o.err;
    const Rows got = csv_rows(o.out);
    const bool true_score = c.at("method") == "tse";
    std::vector<const std::map<std::string, std::string>*> want;
    for (const auto& r : true_score ? tse : ose)
      if (r.at("fixture") == c.at("fixture") && r.at("scoring") == c.at("scoring")) want.push_back(&r);
    ASSERT_FALSE(want.empty());
    ASSERT_EQ(got.size(), want.size());
    const std::vector<std::string> columns = true_score
                                                 ? std::vector<std::string>{"score", "theta", "equivalent", "interpolated"}
                                                 : std::vector<std::string>{"score", "equivalent", "from_freq", "to_freq", "eap", "eap_sd"};
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].at("method"), c.at("method"));
      for (const std::string& col : columns)
        EXPECT_TRUE(agrees(got[i].at(col), want[i]->at(col))) << "score " << want[i]->at("score") << ", " << col;
    }
    ++run_cases;
  }
  EXPECT_EQ(run_cases, cases.size());
}

// --se bootstrap against the reference's own equatings of the same anchor samples (drawn by the
// documented generator, each relinked by mean/sigma): every equivalent's standard error, to 1e-8.
TEST(EquateAgreement, BootstrapStandardErrorsAreThoseOfTheReferencesSamples) {
  ScratchDir scratch;
  fs::copy(kData, scratch.path(), fs::copy_options::recursive);
  const Rows want = csv_rows(read_file(kData / "expected/bootstrap.csv"));
  ASSERT_FALSE(want.empty());
  std::size_t i = 0, cases = 0;
  while (i < want.size()) {
    const auto& c = want[i];
    SCOPED_TRACE(c.at("fixture") + " score " + c.at("scoring") + " " + c.at("method"));
    std::vector<std::string> args = {VORDEX_BINARY, "equate"};
    for (const std::string& w : words(c.at("args"))) args.push_back(w);
    args.insert(args.end(), {"--se", "bootstrap", "--bootstrap", c.at("bootstrap"), "--seed", c.at("seed"), "--csv", "-"});
    const Outcome o = run(args, scratch.path());
    ASSERT_EQ(o.status, 0) << o.err;
    const Rows got = csv_rows(o.out);
    std::size_t n = 0;
    for (; i + n < want.size() && want[i + n].at("args") == c.at("args") && want[i + n].at("seed") == c.at("seed"); ++n) {
      ASSERT_LT(n, got.size());
      EXPECT_TRUE(agrees(got[n].at("score"), want[i + n].at("score")));
      EXPECT_TRUE(agrees(got[n].at("se"), want[i + n].at("se"))) << "score " << want[i + n].at("score");
    }
    EXPECT_EQ(got.size(), n);
    i += n;
    ++cases;
  }
  EXPECT_EQ(cases, 4u);
}

// The same for the symmetric links: each sample relinked by the symmetric criterion (a replicate
// matched on the method alone would take the plain criterion's samples). Minimized links agree to
// their stopping rule, so to 1e-6 of the SE; the plain criterion's SEs, computed beside by the
// reference, lie farther from the symmetric ones than that at some score.
TEST(EquateAgreement, BootstrapStandardErrorsOfTheSymmetricLinksAreThoseOfTheReferencesSamples) {
  ScratchDir scratch;
  fs::copy(kData, scratch.path(), fs::copy_options::recursive);
  const Rows want = csv_rows(read_file(kData / "expected/bootstrap_symmetric.csv"));
  std::map<std::string, std::vector<const std::map<std::string, std::string>*>> by_link;
  for (const auto& r : want) by_link[r.at("link")].push_back(&r);
  auto near = [](double got, double ref) { return std::abs(got - ref) <= 1e-6 * std::max(std::abs(ref), 1e-3); };
  for (const char* link : {"sl-symmetric", "hb-symmetric"}) {
    SCOPED_TRACE(link);
    const auto& rows = by_link[link];
    const auto& plain = by_link[std::string(link).substr(0, 2)];
    ASSERT_EQ(rows.size(), 37u);
    ASSERT_EQ(plain.size(), rows.size());
    bool apart = false;
    for (std::size_t x = 0; x < rows.size(); ++x)
      if (!rows[x]->at("se").empty() && !near(std::stod(plain[x]->at("se")), std::stod(rows[x]->at("se")))) apart = true;
    EXPECT_TRUE(apart) << "the plain criterion's SEs are not told apart from the symmetric ones";
    std::vector<std::string> args = {VORDEX_BINARY, "equate"};
    for (const std::string& w : words(rows[0]->at("args"))) args.push_back(w);
    args.insert(args.end(), {"--se", "bootstrap", "--bootstrap", rows[0]->at("bootstrap"), "--seed", rows[0]->at("seed"),
                             "--csv", "-"});
    const Outcome o = run(args, scratch.path());
    ASSERT_EQ(o.status, 0) << o.err;
    const Rows got = csv_rows(o.out);
    ASSERT_EQ(got.size(), rows.size());
    for (std::size_t x = 0; x < rows.size(); ++x) {
      EXPECT_TRUE(agrees(got[x].at("score"), rows[x]->at("score")));
      if (rows[x]->at("se").empty()) {
        EXPECT_EQ(got[x].at("se"), "") << "score " << x;
        continue;
      }
      EXPECT_TRUE(near(std::stod(got[x].at("se")), std::stod(rows[x]->at("se"))))
          << "score " << x << ": got " << got[x].at("se") << ", reference " << rows[x]->at("se");
    }
  }
}

// One column of a section of the table (the rows after the section's title and column heads, up
// to the blank line).
std::vector<std::string> table_column(const std::string& table, const std::string& title, std::size_t column) {
  std::istringstream in(table.substr(table.find("\n" + title) + 1));
  std::string line;
  std::getline(in, line);  // the title
  std::getline(in, line);  // the column heads
  std::vector<std::string> out;
  while (std::getline(in, line) && !line.empty()) {
    const std::vector<std::string> w = words(line);
    out.push_back(column < w.size() ? w[column] : "");
  }
  return out;
}

// The reference's kb04 tse and kb04-book ose cases share their link and samples (B 100, seed 7):
// one run of both equatings gives each its own standard errors, in the CSV rows and the table's
// se columns (6 decimals). A screen that drops item 27 from anchors that include it leaves the
// reference's 11 anchors, and the samples are drawn from those.
TEST(EquateAgreement, BothEquatingsInOneRunAndAScreenedLinkKeepTheReferencesErrors) {
  ScratchDir scratch;
  fs::copy(kData, scratch.path(), fs::copy_options::recursive);
  const Rows boot = csv_rows(read_file(kData / "expected/bootstrap.csv"));
  std::map<std::string, std::vector<std::string>> want;  // by method, in score order
  for (const auto& r : boot) {
    if (r.at("fixture") == "kb04" && r.at("scoring") == "0" && r.at("method") == "tse") want["tse"].push_back(r.at("se"));
    if (r.at("fixture") == "kb04-book" && r.at("scoring") == "0") want["ose"].push_back(r.at("se"));
  }
  ASSERT_EQ(want["tse"].size(), 37u);
  ASSERT_EQ(want["ose"].size(), 37u);
  const std::vector<std::string> base = {VORDEX_BINARY, "equate", "kb04/from.csv", "kb04/to.csv", "--model", "3pl", "--D",
                                         "1.7", "--link-method", "ms", "--pop1", "kb04/pop-book.csv", "--synthetic",
                                         "1,0", "--se", "bootstrap", "--bootstrap", "100", "--seed", "7"};
  for (const std::vector<std::string>& anchors :
       {std::vector<std::string>{"--anchors", "3,6,9,12,15,18,21,24,30,33,36"},
        std::vector<std::string>{"--anchors", "3,6,9,12,15,18,21,24,27,30,33,36", "--screen", "robust-z:3.5"}}) {
    SCOPED_TRACE(anchors[1]);
    std::vector<std::string> args = base;
    args.insert(args.end(), anchors.begin(), anchors.end());
    const Outcome table = run(args, scratch.path());
    args.insert(args.end(), {"--csv", "-"});
    const Outcome csv = run(args, scratch.path());
    ASSERT_EQ(csv.status, 0) << csv.err;
    ASSERT_EQ(table.status, 0) << table.err;
    std::map<std::string, std::vector<std::string>> got;
    for (const auto& r : csv_rows(csv.out)) got[r.at("method")].push_back(r.at("se"));
    const std::map<std::string, std::vector<std::string>> shown = {
        {"tse", table_column(table.out, "True-score equating", 3)},
        {"ose", table_column(table.out, "Observed-score equating", 6)}};
    for (const char* m : {"tse", "ose"}) {
      ASSERT_EQ(got[m].size(), want[m].size()) << m;
      ASSERT_EQ(shown.at(m).size(), want[m].size()) << m;
      for (std::size_t x = 0; x < want[m].size(); ++x) {
        EXPECT_TRUE(agrees(got[m][x], want[m][x])) << m << " score " << x;
        EXPECT_NEAR(std::stod(shown.at(m)[x]), std::stod(want[m][x]), 5e-7 + 1e-12) << m << " score " << x << " (table)";
      }
    }
  }
}

}  // namespace
}  // namespace vordex::testing
