// `vordex convert` as a user runs it: a real file of each program written as vordex's CSV, what was
// read said on standard error, and the CSV linked onto itself giving the identity and the same items.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/e2e_util.h"
#include "itemio/csv.h"
#include "itemio/mixed_table.h"

namespace vordex::link {
namespace {

namespace fs = std::filesystem;
using e2e::RunResult;

// The name is appended to the calibration folder as it stands, so it may also climb out of it with
// ../ to reach another test's data.
fs::path real(const std::string& name) {
  return fs::path(VORDEX_SOURCE_DIR) / "tests" / "itemio" / "data" / "calibration" / name;
}

// Each pair in files gives the name the arguments use, then the path of the file that stands
// behind it. Arguments can therefore use short names whatever the fixture is called.
RunResult vordex(const std::vector<std::string>& args, const std::vector<std::pair<std::string, fs::path>>& files) {
  return e2e::run_vordex("", files, 60, VORDEX_BINARY, args);
}

// The CSV from the run that names the program is the reference: the detected and the piped runs
// must give the same text, and the link onto itself starts from it.
TEST(Convert, EachRealFileConvertsAndLinksOntoItselfAsTheIdentity) {
  const struct {
    const char* file;
    const char* program;
    // The start of what standard error says after the program's name. It is matched as a
    // substring, so a row may stop in the middle of a parenthesis.
    const char* models;
  } cases[] = {
      {"3PLM_example-prm.txt", "flexmirt", "12 items (12 3pl); D = 1 (the program's default"},
      {"C12302PL.PAR", "bilog", "64 items (64 2pl); D = 1.7 (the program's default"},
      {"parscale_sample.PAR", "parscale", "55 items (50 3pl, 5 graded); D = 1.7"},
      {"mondaty.par", "icl", "36 items (36 3pl); D = 1.7"},
      {"winsteps_ifile.txt", "winsteps", "5 items (5 1pl); D = 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Named, and detected from the content: the same CSV.
    const RunResult named = vordex({"convert", c.file, "--from-source", c.program, "--out", "items.csv"}, {{c.file, real(c.file)}});
    ASSERT_EQ(named.status, 0) << named.err;
    // For mondaty.par the text sought is "(--from-source icl): 36 items (36 3pl); D = 1.7".
    EXPECT_NE(named.err.find(std::string("(--from-source ") + c.program + "): " + c.models), std::string::npos) << named.err;
    // Without --out the CSV goes to standard output and the account of what was read to standard
    // error, so the two can be checked apart.
    const RunResult detected = vordex({"convert", c.file}, {{c.file, real(c.file)}});
    ASSERT_EQ(detected.status, 0) << detected.err;
    EXPECT_NE(detected.err.find("(detected: "), std::string::npos) << detected.err;
    const std::string csv = named.file("items.csv");
    EXPECT_EQ(detected.out, csv);
    // A dash reads the file from standard input.
    const RunResult piped = e2e::run_vordex_reading(real(c.file), {}, 60, VORDEX_BINARY, {"convert", "-", "--from-source", c.program});
    EXPECT_EQ(piped.out, csv) << piped.err;
    // The JSON takes standard output, so self.out parses as it is, and back.csv receives the FROM
    // items carried by the link. The input comes from the folder of the named run, so that result
    // must still be in scope here.
    const RunResult self =
        vordex({"link", "items.csv", "items.csv", "--json", "-", "--out", "back.csv"}, {{"items.csv", named.dir / "items.csv"}});
    ASSERT_EQ(self.status, 0) << self.err;
    const nlohmann::json j = nlohmann::json::parse(self.out);
    // Without this an empty list of results would pass the loop below with nothing compared.
    ASSERT_GE(j["results"].size(), 4u);
    for (const auto& m : j["results"]) {
      // The same items on both sides leave nothing to rescale, so each method must give slope 1
      // and intercept 0.
      EXPECT_NEAR(m["A"].get<double>(), 1.0, 1e-9) << m["method"];
      EXPECT_NEAR(m["K"].get<double>(), 0.0, 1e-9) << m["method"];
    }
    const MixedTable in = read_mixed_table(csv, "in", 1), back = read_mixed_table(self.file("back.csv"), "back", 1);
    // The loop indexes both tables with one counter, so the sizes must agree before it starts.
    ASSERT_EQ(back.items.size(), in.items.size());
    for (std::size_t i = 0; i < in.items.size(); ++i) {
      EXPECT_EQ(back.items[i].id, in.items[i].id);
      EXPECT_NEAR(back.items[i].a, in.items[i].a, 1e-9);
      for (std::size_t k = 0; k < in.items[i].b.size(); ++k) EXPECT_NEAR(back.items[i].b[k], in.items[i].b[k], 1e-9);
      // A linear change of scale does not touch c, so it is compared exactly, while a and b pass
      // through the estimated constants and get a tolerance.
      EXPECT_EQ(back.items[i].c, in.items[i].c);
    }
  }
}

// Status 1 goes with a file whose content does not fit the program named for it, and status 2 with
// a command that is refused: an unknown program, a D of zero, content that fits no one layout, or
// an output that would replace the input.
TEST(Convert, AFileThatDoesNotReadIsRefusedAndNothingIsWritten) {
  const struct {
    std::vector<std::string> args;
    int status;
    const char* message;
  } cases[] = {
      {{"convert", "mondaty.par", "--from-source", "parscale", "--out", "o.csv"}, 1,
       "vordex convert: mondaty.par:3: line 3 gives a word, then the numbers of blocks and items"},
      {{"convert", "mondaty.par", "--from-source", "spss", "--out", "o.csv"}, 2,
       "--from-source 'spss': expected flexmirt, irtpro, bilog, parscale, icl or winsteps"},
      {{"convert", "mondaty.par", "--from-D", "0", "--out", "o.csv"}, 2, "from-D"},
      {{"convert", "other.csv", "--out", "o.csv"}, 2, "other.csv: the content fits no one calibration program's layout"},
      {{"convert", "mondaty.par", "--out", "mondaty.par"}, 2, "would overwrite"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Both files are supplied to each case, whichever it names. The three ../ steps climb from
    // calibration through data and itemio to tests, and from there the path goes down into the
    // link data.
    const RunResult r = vordex(c.args, {{"mondaty.par", real("mondaty.par")}, {"other.csv", real("../../../link/data/mixed/all-models/from.csv")}});
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(r.exists("o.csv"));
  }
}

}  // namespace
}  // namespace vordex::link

namespace vordex::link {
namespace {

// link, equate and a batch manifest read a calibration file named by --from-source (or a
// from_source column) or shown by its content; linked onto its own conversion it gives the identity.
TEST(CalibrationSources, EveryCommandReadsTheProgramsFiles) {
  // Shared by the convert, equate, batch and refusal runs below, which pick from it by name.
  const std::vector<std::pair<std::string, fs::path>> files = {
      {"ps.PAR", real("parscale_sample.PAR")}, {"bl.PAR", real("C12302PL.PAR")},
      {"m.csv", fs::path(VORDEX_SOURCE_DIR) / "tests" / "convert" / "data" / "manifest.csv"}};
  const RunResult csv = vordex({"convert", "ps.PAR", "--out", "ps.csv"}, files);
  ASSERT_EQ(csv.status, 0) << csv.err;
  // The converted CSV exists only after the run above, so the list is extended here. It points
  // into that run's folder, and csv has to outlive the runs that use it.
  std::vector<std::pair<std::string, fs::path>> with_csv = files;
  with_csv.push_back({"ps.csv", csv.dir / "ps.csv"});
  const struct {
    std::vector<std::string> args;
    // Text the printed table must hold: how the program was settled, or the D that was given.
    const char* shown;
  } cases[] = {
      {{"link", "ps.PAR", "ps.csv", "--from-source", "parscale", "--json", "-"}, "(--from-source parscale)"},
      {{"link", "ps.csv", "ps.PAR", "--method", "hb,sl", "--json", "-"}, "(detected: "},
      {{"link", "ps.PAR", "ps.PAR", "--from-D", "1.702", "--to-D", "1.702", "--json", "-"}, "D = 1.702 (given)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.args[2]);
    const RunResult r = vordex(c.args, with_csv);
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    // Two is the least that fits all cases, since one of them asks for hb and sl only.
    ASSERT_GE(j["results"].size(), 2u);
    for (const auto& m : j["results"]) {
      EXPECT_NEAR(m["A"].get<double>(), 1.0, 1e-9) << m["method"];
      EXPECT_NEAR(m["K"].get<double>(), 0.0, 1e-9) << m["method"];
    }
    // Runs the same command again without its last two arguments, to get the table in place of the
    // JSON. Each case must therefore end with --json and a dash; the first becomes link ps.PAR
    // ps.csv --from-source parscale.
    const RunResult table = vordex(std::vector<std::string>(c.args.begin(), c.args.end() - 2), with_csv);
    EXPECT_NE(table.out.find(c.shown), std::string::npos) << table.out;
  }
  // An equating given as A = 1, K = 0 of the file onto itself maps each score to itself.
  const RunResult eq = vordex({"equate", "bl.PAR", "bl.PAR", "--A", "1", "--K", "0", "--csv", "-"}, files);
  ASSERT_EQ(eq.status, 0) << eq.err;
  const std::vector<CsvRecord> rows = parse_csv(eq.out);
  ASSERT_GT(rows.size(), 10u);
  // Run again without --csv, since the line saying how the file was read is looked for in the
  // printed table and not among the CSV records.
  const RunResult eq_table = vordex({"equate", "bl.PAR", "bl.PAR", "--A", "1", "--K", "0"}, files);
  EXPECT_NE(eq_table.out.find("bl.PAR: read as a BILOG-MG .PAR item parameter file (detected: "), std::string::npos)
      << eq_table.out;
  // A manifest's from_source and to_source columns.
  const RunResult batch = vordex({"batch", "m.csv", "--jobs", "1"}, files);
  ASSERT_EQ(batch.status, 0) << batch.err;
  EXPECT_NE(batch.out.find("bl-self"), std::string::npos) << batch.out;
  // A chain plan's from_source column: the flexMIRT file onto its own conversion.
  const RunResult g = vordex({"convert", "f.txt", "--out", "g.csv"}, {{"f.txt", real("2PLM_example-prm.txt")}});
  // The chain run below takes g.csv from this run's folder, so a failed conversion has to stop the
  // test here.
  ASSERT_EQ(g.status, 0) << g.err;
  const RunResult chain = vordex({"chain", "plan.csv", "--base", "Y", "--json", "-"},
                                 {{"f.txt", real("2PLM_example-prm.txt")}, {"g.csv", g.dir / "g.csv"},
                                  {"plan.csv", fs::path(VORDEX_SOURCE_DIR) / "tests" / "convert" / "data" / "plan.csv"}});
  ASSERT_EQ(chain.status, 0) << chain.err;
  const nlohmann::json cj = nlohmann::json::parse(chain.out);
  // The parsed document is const, and indexing a const object by a key it lacks is undefined in
  // nlohmann::json, so the key is checked first. The message is cut to 300 characters to keep a
  // failure readable.
  ASSERT_TRUE(cj.contains("links")) << chain.out.substr(0, 300);
  EXPECT_NEAR(cj["links"][0]["A"].get<double>(), 1.0, 1e-9) << cj["links"][0];
  EXPECT_NEAR(cj["links"][0]["K"].get<double>(), 0.0, 1e-9) << cj["links"][0];
  // A flexMIRT file's covariance read as its -cov.txt layout (a hand-made file: 0.01 on the diagonal).
  const RunResult delta = vordex({"link", "f.txt", "f.txt", "--se", "delta", "--from-cov", "cov.txt", "--method", "sl"},
                                 {{"f.txt", real("2PLM_example-prm.txt")},
                                  {"cov.txt", fs::path(VORDEX_SOURCE_DIR) / "tests" / "convert" / "data" / "2PLM_example-cov.txt"}});
  ASSERT_EQ(delta.status, 0) << delta.err;
  // The heading shows that the covariance file was taken and the standard errors were reported,
  // not just that the link succeeded.
  EXPECT_NE(delta.out.find("Delta-method standard errors"), std::string::npos) << delta.out;
  // A program and a typed format for one file are refused.
  const RunResult both = vordex({"link", "bl.PAR", "bl.PAR", "--from-source", "bilog", "--from-format", "(8X,F10.5)"}, files);
  // Status 2 marks a refused command, as for the refused conversions above.
  EXPECT_EQ(both.status, 2);
  EXPECT_NE(both.err.find("--from-source reads a calibration program's file, and --from-format"), std::string::npos) << both.err;
}

}  // namespace
}  // namespace vordex::link
