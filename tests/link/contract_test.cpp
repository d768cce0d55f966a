// The output contract's checker (tests/support/contract.h), which every test run of a command goes
// through: it finds each machine output of a command line and refuses what breaks docs/schema/.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_util.h"
#include "itemio/csv.h"
#include "support/contract.h"

namespace vordex::test_support {
namespace {

namespace fs = std::filesystem;

// The cases fix what counts as machine output. A picture does not; --name=value is found like the
// split form; batch writes its CSV to standard output unless told otherwise, and --json - takes
// the place of that default; a line asking for help has none.
TEST(OutputContract, EveryMachineOutputOfACommandLineIsFound) {
  // One string per output, such as "--csv=r.csv:link". The schema is not always the command's
  // name: chain's --test-csv has chain-tests and batch's --equate-out has batch-equate.
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> found;  // option=target:schema
  } cases[] = {
      {{"link", "f.csv", "t.csv", "--json", "-", "--csv", "r.csv", "--plot", "p.svg"}, {"--json=-:link", "--csv=r.csv:link"}},
      {{"equate", "f.csv", "t.csv", "--csv=e.csv"}, {"--csv=e.csv:equate"}},
      {{"chain", "plan.csv", "--json", "c.json", "--test-csv", "t.csv"}, {"--json=c.json:chain", "--test-csv=t.csv:chain-tests"}},
      {{"batch", "m.csv"}, {"--out=-:batch"}},
      {{"batch", "m.csv", "--json", "-", "--equate-out", "e.csv"}, {"--json=-:batch", "--equate-out=e.csv:batch-equate"}},
      {{"batch", "m.csv", "--merge", "a.csv", "--out", "all.csv"}, {"--out=all.csv:batch"}},
      {{"link", "--help", "--json", "-"}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (const MachineOutput& m : machine_outputs(c.args)) got.push_back(m.option + "=" + m.target + ":" + m.schema);
    // Whole lists are compared, so an extra output, a missing one or another order fails.
    EXPECT_EQ(got, c.found) << c.args[0];
  }
}

TEST(OutputContract, WhatBreaksTheSchemasIsRefused) {
  const fs::path kb = fs::path(VORDEX_SOURCE_DIR) / "tests/link/data/kb04-3pl";
  // The texts to be broken come from real runs, so that each case below differs from a valid
  // output in one edit.
  const e2e::RunResult json = e2e::run_vordex("", {{"f.csv", kb / "from.csv"}, {"t.csv", kb / "to.csv"}}, 60,
                                              VORDEX_BINARY, {"link", "f.csv", "t.csv", "--model", "3pl", "--json", "-"});
  const e2e::RunResult csv = e2e::run_vordex("", {{"f.csv", kb / "from.csv"}, {"t.csv", kb / "to.csv"}}, 60,
                                             VORDEX_BINARY, {"link", "f.csv", "t.csv", "--model", "3pl", "--csv", "-"});
  ASSERT_EQ(json.status, 0) << json.err;
  ASSERT_EQ(csv.status, 0) << csv.err;
  // An empty answer means no violation. The unedited outputs must pass first, or the refusals
  // below could have a cause other than the edit.
  EXPECT_EQ(contract::json_violation(json.out, "link", false), "");
  EXPECT_EQ(contract::csv_violation(csv.out, "link"), "");
  // Replaces the first occurrence. If the text to edit is gone, say after a change of the output's
  // format, the result is a note naming it; the checker's answer to that note would lack the
  // expected problem, so the case fails instead of testing an unedited output.
  auto edited = [](std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    return at == std::string::npos ? std::string("(not found: " + from + ")") : text.replace(at, from.size(), to);
  };
  // The csv flag picks the checker, and problem is a part of its answer. The extra comma after MS,
  // for example, turns 24 cells into 25, and the equate row is refused because a score written 3
  // does not count as a decimal.
  struct Case {
    std::string text, schema;
    bool csv;
    std::string problem;
  } cases[] = {
      {edited(json.out, "\"schema_version\":1,", ""), "link", false, "lacks \"schema_version\""},
      {edited(json.out, "\"schema_version\":1", "\"schema_version\":2"), "link", false, "$.schema_version: 2 is not 1"},
      {edited(json.out, "\"converged\":true", "\"converged\":\"TRUE\""), "link", false, "is not of type \"boolean\""},
      {edited(json.out, "\"pairing\":", "\"pairs\":1,\"pairing\":"), "link", false, "$.pairs: a field the schema"},
      {edited(json.out, "\"anchors_used\":[\"", "\"anchors_used\":[7,\""), "link", false, "anchors_used[0]"},
      {edited(csv.out, ",TRUE,", ",true,"), "link", true, "column converged: 'true' is not boolean"},
      {edited(csv.out, "anchors,anchors_used", "anchors"), "link", true, "the header is"},
      {edited(csv.out, ",0,,TRUE", ",zero,,TRUE"), "link", true, "column iterations: 'zero' is not integer"},
      {edited(csv.out, "\nMS,", "\nMS,,"), "link", true, "25 cells for 24 columns"},
      {"method,score,theta,equivalent,interpolated,converged,from_freq,to_freq,eap,eap_sd,se\ntse,3,,2.5,FALSE,TRUE,,,,,\n",
       "equate", true, "column score: '3' is not decimal"},
  };
  for (const Case& c : cases) {
    const std::string got = c.csv ? contract::csv_violation(c.text, c.schema) : contract::json_violation(c.text, c.schema, false);
    // The answer must name the problem the edit caused; being refused for some other reason is not
    // enough.
    EXPECT_NE(got.find(c.problem), std::string::npos) << "'" << got << "' for " << c.problem;
  }
}

// anchors lists the pairs given, anchors_used those each method used: Haebara takes every pair, the
// moment methods and Stocking-Lord leave the nominal items out; the JSON's results list the same.
TEST(OutputContract, AnchorsUsedAreThePairsEachMethodTakes) {
  // These files carry a model column, so the runs need no --model, and the test can read from the
  // same file which items are nominal.
  const fs::path mixed = fs::path(VORDEX_SOURCE_DIR) / "tests/link/data/mixed/3pl-graded-nominal";
  const std::vector<std::pair<std::string, fs::path>> files = {{"f.csv", mixed / "from.csv"}, {"t.csv", mixed / "to.csv"}};
  const e2e::RunResult csv = e2e::run_vordex("", files, 60, VORDEX_BINARY, {"link", "f.csv", "t.csv", "--csv", "-"});
  const e2e::RunResult json = e2e::run_vordex("", files, 60, VORDEX_BINARY, {"link", "f.csv", "t.csv", "--json", "-"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  ASSERT_EQ(json.status, 0) << json.err;
  std::set<std::string> nominal;  // from the FROM file's model column
  // Field 0 is the item and field 1 its model. The size check keeps a record with a single field
  // from being read past its end.
  for (const link::CsvRecord& r : link::parse_csv(e2e::read_file(mixed / "from.csv")))
    if (r.fields.size() > 1 && r.fields[1] == "nominal") nominal.insert(r.fields[0]);
  const std::vector<link::CsvRecord> rows = link::parse_csv(csv.out);
  const nlohmann::json results = nlohmann::json::parse(json.out)["results"];
  // One CSV row per JSON result, plus the header. Row i is therefore compared with result i - 1,
  // which also needs both outputs to list the methods in the same order.
  ASSERT_EQ(rows.size(), results.size() + 1);
  // The two anchor columns are the last ones, so they are counted from the end and do not depend
  // on how many columns come before.
  const std::size_t anchors = rows[0].fields.size() - 2, used = rows[0].fields.size() - 1;
  ASSERT_EQ(rows[0].fields[used], "anchors_used");
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const std::vector<std::string>& f = rows[i].fields;
    SCOPED_TRACE(f[0]);
    std::vector<std::string> want, given;
    std::stringstream list(f[anchors]);
    for (std::string id; std::getline(list, id, ';');) {
      given.push_back(id);
      // The expected list is built from the row's own anchors column, so the order of the pairs is
      // kept.
      if (f[0] == "HB" || !nominal.contains(id)) want.push_back(id);
    }
    // If no anchor were nominal, both lists would be equal and the test would pass without showing
    // that anything was left out.
    if (f[0] != "HB") ASSERT_LT(want.size(), given.size());  // the fixture's anchors have nominal items
    std::string text;
    for (const std::string& id : want) text += (text.empty() ? "" : ";") + id;
    EXPECT_EQ(f[used], text);
    // The CSV joins the names with ';' while the JSON has an array of strings; both must hold the
    // same names in the same order.
    EXPECT_EQ(results[i - 1]["anchors_used"], nlohmann::json(want));
  }
}

}  // namespace
}  // namespace vordex::test_support
