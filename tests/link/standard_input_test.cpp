// `-` as an input file of every command: the run reading one of its inputs from standard input
// writes what the run naming that file writes, and two inputs from standard input are refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/e2e_util.h"
#include "itemio/csv.h"

namespace vordex::link {
namespace {

namespace fs = std::filesystem;
using e2e::RunResult;

// Joins a path relative to the source tree to VORDEX_SOURCE_DIR. The table below uses it for its
// fixtures, and the pipe test uses it to write full paths into shell commands.
fs::path source(const std::string& rel) { return fs::path(VORDEX_SOURCE_DIR) / rel; }

// The first member is the name a run uses for the file, the second is where the file lies.
// Fixtures from several directories share one flat set of names, so each of the four FROM files
// called from.csv on disk needs its own name here. No case passes x.csv, y.csv or z.csv as an
// argument; they accompany plan.csv from the same directory.
const std::vector<std::pair<std::string, fs::path>> kFiles = {
    {"from.csv", source("tests/link/data/kb04-3pl/from.csv")},
    {"to.csv", source("tests/link/data/kb04-3pl/to.csv")},
    {"named-from.csv", source("tests/link/data/named/from.csv")},
    {"to-renamed.csv", source("tests/link/data/named/to-renamed.csv")},
    {"pairs.csv", source("tests/link/data/named/pairs.csv")},
    {"mixed-from.csv", source("tests/link/data/mixed/bench-55/from.csv")},
    {"mixed-to.csv", source("tests/link/data/mixed/bench-55/to.csv")},
    {"lumdar.dat", source("examples/act-nominal/1998-lumdar.dat")},
    {"multilog.dat", source("examples/act-nominal/1997-multilog.dat")},
    {"categories.csv", source("tests/link/data/categories/act-nominal.csv")},
    {"eq-from.csv", source("tests/equate/data/kb04/from.csv")},
    {"eq-to.csv", source("tests/equate/data/kb04/to.csv")},
    {"pop.csv", source("tests/equate/data/kb04/pop-book.csv")},
    {"plan.csv", source("tests/chain/data/triangle-3pl/plan.csv")},
    {"x.csv", source("tests/chain/data/triangle-3pl/x.csv")},
    {"y.csv", source("tests/chain/data/triangle-3pl/y.csv")},
    {"z.csv", source("tests/chain/data/triangle-3pl/z.csv")},
};

// The manifest of one batch, written beside the fixtures.
constexpr const char* kManifest =
    "id,from,to,model,anchors,method\n"
    "r1,from.csv,to.csv,3pl,\"3,6,9,12,15,18,21,24,27,30,33,36\",\"ms,sl\"\n"
    "r2,from.csv,to.csv,3pl,1-12,mm\n";

// A run among the fixtures, the manifest and the files `written` (name, bytes), with standard
// input read from one of them (none: empty).
std::vector<std::pair<std::string, std::string>> with_manifest(std::vector<std::pair<std::string, std::string>> files);

// `stdin_file` is a name from the table, "study.csv" or a name in `written`, not a path. Any other
// name records a test failure and runs nothing.
RunResult vordex(const std::vector<std::string>& args, const std::string& stdin_file = "",
                 const std::vector<std::pair<std::string, std::string>>& written = {}) {
  // Must outlive the run: the entries added to `files` below point into this directory.
  test_support::ScratchDir dir("vordex-stdin");
  std::vector<std::pair<std::string, fs::path>> files = kFiles;
  // The manifest joins every run, including those whose command does not use it, so a case can
  // name study.csv without passing it in `written`.
  for (const auto& [name, bytes] : with_manifest(written)) {
    e2e::write_file(dir.path() / name, bytes);
    files.push_back({name, dir.path() / name});
  }
  if (stdin_file.empty()) return e2e::run_vordex("", files, 120, VORDEX_BINARY, args);
  // The first match wins and the fixtures come first, so a written file must not reuse a fixture's
  // name if it is to be the one piped in.
  for (const auto& [name, path] : files)
    if (name == stdin_file) return e2e::run_vordex_reading(path, files, 120, VORDEX_BINARY, args);
  // ADD_FAILURE rather than FAIL or ASSERT: those return without a value, which does not compile
  // in a function returning RunResult.
  ADD_FAILURE() << "no fixture " << stdin_file;
  return {};
}

std::vector<std::pair<std::string, std::string>> with_manifest(std::vector<std::pair<std::string, std::string>> files) {
  files.push_back({"study.csv", kManifest});
  return files;
}

// A batch's results without their seconds column, the one that differs from run to run.
std::string without_seconds(const std::string& csv) {
  // Parsed rather than split at commas, since a quoted cell may itself hold commas, as the anchors
  // in kManifest do.
  std::vector<CsvRecord> rows = parse_csv(csv);
  if (rows.empty()) return csv;
  // Stops at the header's cell count when no column is called seconds, and then no header cell is
  // dropped. With the header id,seconds,error, `at` is 1 and the row r1,0.5, (empty error) becomes
  // "r1,,".
  std::size_t at = 0;
  while (at < rows[0].fields.size() && rows[0].fields[at] != "seconds") ++at;
  // Text for comparison only, not CSV to be read back: each kept cell is followed by a comma, the
  // last one too, and quotes are not restored.
  std::string out;
  for (const CsvRecord& r : rows) {
    for (std::size_t c = 0; c < r.fields.size(); ++c)
      if (c != at) out += r.fields[c] + ",";
    out += "\n";
  }
  return out;
}

// Matches whole arguments, so replacing from.csv leaves named-from.csv alone. The list is taken by
// value, which keeps the caller's case intact for its other uses.
std::vector<std::string> replaced(std::vector<std::string> args, const std::string& file) {
  for (std::string& a : args)
    if (a == file) a = "-";
  return args;
}

TEST(StandardInput, AnyOneInputOfEveryCommandReadsAsTheFileItHolds) {
  // The closing "-" belongs to --csv and means standard output. A piped run therefore holds two
  // dashes, as in link - to.csv ... --csv -, and only the first is an input.
  const std::vector<std::string> kb = {"--model", "3pl", "--anchors", "3,6,9,12,15,18,21,24,27,30,33,36", "--csv", "-"};
  auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    std::vector<std::string> args;  // naming every file
    // Must equal one of `args` exactly; otherwise replaced() changes nothing and the second run
    // just repeats the first.
    std::string from_stdin;         // the file given as - instead
  } cases[] = {
      {with({"link", "from.csv", "to.csv"}, kb), "from.csv"},
      {with({"link", "from.csv", "to.csv"}, kb), "to.csv"},
      {{"link", "named-from.csv", "to-renamed.csv", "--model", "2pl", "--pairs", "pairs.csv", "--csv", "-"}, "pairs.csv"},
      // A file with a model column is looked at twice: for the column, then for its items.
      {{"link", "mixed-from.csv", "mixed-to.csv", "--anchors", "1,5,9,13,17,21,25,29,32,36,40,42,45,49,53",
        "--exclude-model", "nominal", "--csv", "-"},
       "mixed-from.csv"},
      // A file read with a format, and the categories of such files.
      {{"link", "lumdar.dat", "multilog.dat", "--model", "nominal", "--anchors", "1-30", "--from-format", "(2F10.5)",
        "--from-form", "lumdar", "--to-format", "(12F10.5)", "--to-form", "multilog", "--categories",
        "categories.csv", "--csv", "-"},
       "multilog.dat"},
      {{"link", "lumdar.dat", "multilog.dat", "--model", "nominal", "--anchors", "1-30", "--from-format", "(2F10.5)",
        "--from-form", "lumdar", "--to-format", "(12F10.5)", "--to-form", "multilog", "--categories",
        "categories.csv", "--csv", "-"},
       "categories.csv"},
      {{"equate", "eq-from.csv", "eq-to.csv", "--model", "3pl", "--D", "1.7", "--link-method", "ms", "--anchors",
        "3,6,9,12,15,18,21,24,30,33,36", "--pop1", "pop.csv", "--synthetic", "1,0", "--csv", "-"},
       "pop.csv"},
      {{"equate", "eq-from.csv", "eq-to.csv", "--model", "3pl", "--anchors", "3,6,9,12,15,18,21,24,30,33,36", "--csv",
        "-"},
       "eq-from.csv"},
      {{"chain", "plan.csv", "--model", "3pl", "--method", "sl", "--csv", "-"}, "plan.csv"},
      {{"batch", "study.csv", "--progress", "never", "--jobs", "2"}, "study.csv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " with " + c.from_stdin + " from standard input");
    const RunResult named = vordex(c.args);
    // The reference run has to succeed and print something, since two runs failing alike would
    // also give equal output.
    ASSERT_EQ(named.status, 0) << named.err;
    ASSERT_FALSE(named.out.empty());
    const RunResult piped = vordex(replaced(c.args, c.from_stdin), c.from_stdin);
    EXPECT_EQ(piped.status, 0) << piped.err;
    // Batch rows carry a measured time, so only they are compared without it; the other commands
    // must match byte for byte.
    if (c.args[0] == "batch")
      EXPECT_EQ(without_seconds(piped.out), without_seconds(named.out));
    else
      EXPECT_EQ(piped.out, named.out);
  }
  // A merge reads a results file from standard input, or the manifest, the results from a file.
  const RunResult results = vordex({"batch", "study.csv", "--progress", "never"});
  ASSERT_EQ(results.status, 0) << results.err;
  for (const std::vector<std::string>& args : {std::vector<std::string>{"batch", "study.csv", "--merge", "-", "--out", "-"},
                                               std::vector<std::string>{"batch", "-", "--merge", "r.csv", "--out", "-"}}) {
    SCOPED_TRACE(args[1] + " --merge " + args[3]);
    // Whichever of the two files is not piped is still found by its name: with "--merge -" that is
    // study.csv, with "batch -" it is r.csv.
    const RunResult merged = vordex(args, args[1] == "-" ? "study.csv" : "r.csv", {{"r.csv", results.out}});
    EXPECT_EQ(merged.status, 0) << merged.err;
    // The seconds column is compared here too: a merge passes on the rows of r.csv with their
    // recorded times instead of measuring new ones.
    EXPECT_EQ(merged.out, results.out);
  }
}

TEST(StandardInput, APipeReadsAsARedirectedFile) {
  // A pipe cannot be read twice nor opened again by name: the format reader's file and a mixed
  // file's second look are what it tests.
  const RunResult named = vordex({"link", "lumdar.dat", "multilog.dat", "--model", "nominal", "--anchors", "1-30",
                                  "--from-format", "(2F10.5)", "--from-form", "lumdar", "--to-format", "(12F10.5)",
                                  "--to-form", "multilog", "--categories", "categories.csv", "--csv", "-"});
  ASSERT_EQ(named.status, 0) << named.err;
  test_support::ScratchDir dir("vordex-pipe");
  const std::string out = (dir.path() / "out.csv").string();
  // VORDEX_BINARY must be a string literal, as it is joined to its neighbours at compile time. The
  // single quotes keep paths with spaces whole and stop the shell from taking the parentheses of
  // the formats as syntax.
  const std::string cmd = "cat '" + source("examples/act-nominal/1998-lumdar.dat").string() + "' | '" VORDEX_BINARY
                          "' link - '" + source("examples/act-nominal/1997-multilog.dat").string() +
                          "' --model nominal --anchors 1-30 --from-format '(2F10.5)' --from-form lumdar"
                          " --to-format '(12F10.5)' --to-form multilog --categories '" +
                          source("tests/link/data/categories/act-nominal.csv").string() + "' --csv - > '" + out + "'";
  // The status of a shell pipeline is that of its last command, here vordex and not cat.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(e2e::read_file(out), named.out);
  // Writes over the same out.csv, so the first result has to be compared before this command runs.
  const std::string mixed = "cat '" + source("tests/link/data/mixed/bench-55/to.csv").string() + "' | '" VORDEX_BINARY
                            "' link '" + source("tests/link/data/mixed/bench-55/from.csv").string() +
                            "' - --anchors 1,5,9 --method mm --csv - > '" + out + "'";
  ASSERT_EQ(std::system(mixed.c_str()), 0);
  // There is no named run to compare with here; a row of the requested mm method shows that the
  // items were read after the model column had been looked for.
  EXPECT_NE(e2e::read_file(out).find("MM,"), std::string::npos) << e2e::read_file(out);
}

TEST(StandardInput, TwoInputsFromStandardInputAreAUsageError) {
  struct Case {
    std::vector<std::string> args;
    // A part of the expected message, which calls positional inputs FROM, TO or MANIFEST and the
    // others by their option.
    std::string message;
  } cases[] = {
      {{"link", "-", "-", "--model", "3pl"}, "vordex link: FROM and TO both name standard input (-)"},
      {{"link", "named-from.csv", "-", "--model", "2pl", "--pairs", "-"}, "vordex link: TO and --pairs both name"},
      {{"equate", "eq-from.csv", "eq-to.csv", "--model", "3pl", "--pop1", "-", "--pop2", "-"},
       "vordex equate: --pop1 and --pop2 both name"},
      {{"equate", "-", "eq-to.csv", "--model", "3pl", "--pop1", "-"}, "vordex equate: FROM and --pop1 both name"},
      {{"batch", "-", "--merge", "-", "--out", "all.csv"}, "vordex batch: MANIFEST and --merge both name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Standard input holds a real item file, so the refusal cannot come from an empty input.
    const RunResult r = vordex(c.args, "from.csv");
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace vordex::link
