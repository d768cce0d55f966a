// `vordex batch` as a user runs it: whole results files compared across job counts, shards run by
// GNU parallel, a kill and a resume, and manifests with bad rows.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <map>
#include <random>
#include <regex>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/shares_form.h"
#include "itemio/csv.h"
#include "batch/manifest.h"
#include "command.h"
#include "seconds.h"

namespace vordex::testing {
namespace {

const fs::path kForms = fs::path(VORDEX_SOURCE_DIR) / "tests/link/data/kb04-3pl";
constexpr const char* kAnchors = "\"3,6,9,12,15,18,21,24,27,30,33,36\"";

// A study folder with the two forms under forms/ and the manifest beside them; the program runs
// from the scratch directory above it, so the manifest's relative paths are what is tested.
struct Study : StudyDir {
  Study(const std::string& manifest) {
    fs::create_directories(dir / "forms");
    fs::copy_file(kForms / "from.csv", dir / "forms/x.csv");
    fs::copy_file(kForms / "to.csv", dir / "forms/y.csv");
    write_file(dir / "manifest.csv", manifest);
  }
};

// n linkings of KB04 X onto Y, each with other options; a bootstrap on every third.
std::string manifest(int n, int bootstrap = 40) {
  std::string m = "id,from,to,model,anchors,method,symmetric,points,se,bootstrap,seed,screen\n";
  const char* methods[] = {"\"mm,ms,hb,sl\"", "sl", "\"hb,sl\"", "ms"};
  for (int i = 1; i <= n; ++i) {
    const char* se = i % 3 == 0 ? "bootstrap" : i % 3 == 1 ? "jackknife" : "";
    m += "row" + std::to_string(i) + ",forms/x.csv,forms/y.csv,3pl," + kAnchors + "," + methods[i % 4] + "," +
         (i % 10 == 0 ? "true" : "") + "," + std::to_string(11 + 2 * (i % 7)) + "," + se + "," +
         std::to_string(bootstrap) + "," + std::to_string(i) + "," + (i % 4 == 2 ? "robust-z:6" : "") + "\n";
  }
  return m;
}

std::size_t lines(const std::string& s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')); }

TEST(BatchCommand, ResultsAreTheSameForAnyJobsAndAFailingRowDoesNotStopTheBatch) {
  std::string m = manifest(9);
  m += "broken,forms/missing.csv,forms/y.csv,3pl,1-3,,,,,,,\n";
  m += "last,forms/x.csv,forms/y.csv,3pl,1-36,mm,,,,,,\n";
  Study s(m);
  const Outcome one = s.batch({"--jobs", "1", "--out", "one.csv", "--json", "one.jsonl"});
  const Outcome four = s.batch({"--jobs", "4", "--out", "four.csv", "--json", "four.jsonl"});
  EXPECT_EQ(one.status, 1) << one.err;
  EXPECT_EQ(four.status, 1) << four.err;
  EXPECT_NE(one.err.find("1 of 11 rows failed"), std::string::npos) << one.err;
  const std::string csv = s.file("one.csv");
  EXPECT_EQ(csv_without_seconds(csv), csv_without_seconds(s.file("four.csv")));
  EXPECT_EQ(json_without_seconds(s.file("one.jsonl")), json_without_seconds(s.file("four.jsonl")));

  // Manifest order, one line per id, method and direction; the failure recorded in its row.
  std::vector<std::string> ids;
  for (const link::CsvRecord& r : link::parse_csv(csv))
    if (ids.empty() || ids.back() != r.fields[0]) ids.push_back(r.fields[0]);
  EXPECT_EQ(ids, (std::vector<std::string>{"id", "row1", "row2", "row3", "row4", "row5", "row6", "row7", "row8",
                                           "row9", "broken", "last"}));
  EXPECT_EQ(lines(csv), lines(s.file("one.jsonl")) + 1);
  const std::size_t at = csv.find("\nbroken,");
  ASSERT_NE(at, std::string::npos);
  const std::string broken = csv.substr(at + 1, csv.find('\n', at + 1) - at - 1);
  EXPECT_NE(broken.find("missing.csv"), std::string::npos) << broken;
  EXPECT_NE(csv.find("\nlast,MM,FALSE,"), std::string::npos);
  // Standard errors where asked: jackknife rows (1, 4, 7) and bootstrap rows (3, 6, 9) carry se_A.
  for (const link::CsvRecord& r : link::parse_csv(csv)) {
    if (r.line == 1 || r.fields[0] == "broken" || r.fields[0] == "last") continue;
    const int i = std::stoi(r.fields[0].substr(3));
    EXPECT_EQ(r.fields[9].empty(), i % 3 == 2) << r.fields[0];
    EXPECT_EQ(r.fields[12].empty(), i % 3 == 2) << r.fields[0];  // replicates: jackknife and bootstrap
    EXPECT_EQ(r.fields[14].empty(), i % 3 != 0) << r.fields[0];  // intervals: bootstrap only
    EXPECT_EQ(r.fields[18].empty(), i % 3 != 0) << r.fields[0];  // basic intervals too
    EXPECT_EQ(r.fields[8], "TRUE") << r.fields[0];
  }
}

// With --no-timing two runs of one manifest, on any number of jobs, write the same bytes: results,
// JSON lines and conversions can be compared with cmp.
// One read of a file serves every row that names it, and no row changes it: rows dividing the
// latent shares of multiple-choice items by their sum, a row taking them as given, in turn.
TEST(BatchCommand, RowsSharingAFileEachReadItAsTheirOwnOptionsSay) {
  const auto& form = test_support::shares_form;
  StudyDir s;
  fs::create_directories(s.dir);
  write_file(s.dir / "to.csv", form("0.3", "0.7", 0.25));
  write_file(s.dir / "rounded.csv", form("0.49", "0.49", 0));
  write_file(s.dir / "divided.csv", form("0.5", "0.5", 0));
  write_file(s.dir / "manifest.csv",
             "id,from,to,method,mcm_shares\nfirst,rounded.csv,to.csv,hb,\ngiven,rounded.csv,to.csv,hb,as-given\n"
             "again,rounded.csv,to.csv,hb,\ndivided,divided.csv,to.csv,hb,\n");
  const Outcome o = s.batch({"--jobs", "1", "--json", "out.jsonl"});
  ASSERT_EQ(o.status, 0) << o.err;
  std::map<std::string, nlohmann::json> rows;
  std::istringstream lines_of(s.file("out.jsonl"));
  for (std::string line; std::getline(lines_of, line);) {
    const nlohmann::json j = nlohmann::json::parse(line);
    rows[j["id"]] = j;
  }
  ASSERT_EQ(rows.size(), 4u) << s.file("out.jsonl");
  const double divided = rows["divided"]["A"];
  for (const char* id : {"first", "again"}) {
    EXPECT_NEAR(double(rows[id]["A"]), divided, 1e-12) << id;
    EXPECT_NE(rows[id]["warnings"].dump().find("m0, m1 do not sum to 1 (off by up to 0.02): divided by their sum"),
              std::string::npos)
        << id << ": " << rows[id]["warnings"];
  }
  EXPECT_GT(std::fabs(double(rows["given"]["A"]) - divided), 1e-4);
  EXPECT_NE(rows["given"]["warnings"].dump().find("taken as given"), std::string::npos) << rows["given"]["warnings"];
}

TEST(BatchCommand, WithoutTimingTwoRunsWriteTheSameBytes) {
  std::string m = manifest(6);
  m += "broken,forms/missing.csv,forms/y.csv,3pl,1-3,,,,,,,\n";
  Study s(m);
  const Outcome one = s.batch({"--jobs", "1", "--out", "one.csv", "--json", "one.jsonl", "--no-timing"});
  const Outcome four = s.batch({"--jobs", "4", "--out", "four.csv", "--json", "four.jsonl", "--no-timing"});
  EXPECT_EQ(one.status, 1) << one.err;
  EXPECT_EQ(s.file("one.csv"), s.file("four.csv"));
  EXPECT_EQ(s.file("one.jsonl"), s.file("four.jsonl"));
  for (const link::CsvRecord& r : link::parse_csv(s.file("one.csv")))
    if (r.line > 1) EXPECT_EQ(r.fields[25], "") << r.fields[0];  // seconds
  EXPECT_EQ(s.file("one.jsonl").find("\"seconds\":0"), std::string::npos);
}

// Every option of a linking (not those that name outputs or shape the picture and page) is a manifest column.
TEST(BatchCommand, EveryLinkOptionIsAManifestColumn) {
  ScratchDir dir;
  const Outcome help = run({VORDEX_BINARY, "link", "--help"}, dir.path());
  ASSERT_EQ(help.status, 0);
  const std::regex option("--([A-Za-z][A-Za-z-]*[A-Za-z])");
  const auto& columns = batch::manifest_columns();
  std::size_t seen = 0;
  for (auto it = std::sregex_iterator(help.out.begin(), help.out.end(), option); it != std::sregex_iterator(); ++it) {
    std::string name = (*it)[1];
    std::replace(name.begin(), name.end(), '-', '_');
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == "help" || name == "json" || name == "csv" || name == "out" || name == "out_method" || name == "plot" ||
        name == "plot_size" || name == "label_from" || name == "label_to" || name == "report" || name == "verbose" ||
        name == "version")
      continue;
    EXPECT_NE(std::find(columns.begin(), columns.end(), name), columns.end()) << name;
    ++seen;
  }
  EXPECT_GT(seen, 15u);
  // And batch --help lists every column the manifest takes, where paths are relative to, and the
  // exit statuses.
  const Outcome batch_help = run({VORDEX_BINARY, "batch", "--help"}, dir.path());
  ASSERT_EQ(batch_help.status, 0);
  const std::string listed = batch_help.out.substr(batch_help.out.find("The manifest is"));
  for (const std::string& column : columns)
    EXPECT_TRUE(std::regex_search(listed, std::regex("[ ,\\n]" + column + "[,\\n]"))) << column;
  for (const char* text : {"paths are relative to the manifest's folder", "Exit status: 0", "; 1 a row failed",
                           "; 2 a wrong\ncommand line or manifest"})
    EXPECT_NE(listed.find(text), std::string::npos) << text;
}

TEST(BatchCommand, ABadManifestIsReportedWholeBeforeAnyWork) {
  Study s("id,from,to,model,anchors,points,colour\n"
          "a,forms/x.csv,forms/y.csv,3pl,1-3,41,red\n");
  Outcome o = s.batch({"--out", "r.csv"});
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find(":1: unknown column 'colour'"), std::string::npos) << o.err;
  EXPECT_FALSE(fs::exists(s.scratch / "r.csv"));

  write_file(s.dir / "manifest.csv",
        "id,from,to,model,anchors,points\n"
        "a,forms/x.csv,forms/y.csv,3pl,1-3,41\n"
        "b,forms/x.csv,forms/y.csv,3pl,1-3,many\n"
        "a,forms/x.csv,forms/y.csv,3pl,1-3,41\n"
        "c,forms/x.csv,forms/y.csv,4pl,1-3,41\n"
        "d,forms/x.csv,,3pl,1-3\n");
  o = s.batch({"--out", "r.csv"});
  EXPECT_EQ(o.status, 2);
  for (const char* line : {":3:", ":4: id 'a' is used already on line 2", ":5:", ":6:"})
    EXPECT_NE(o.err.find(line), std::string::npos) << line << "\n" << o.err;
  EXPECT_EQ(o.err.find(":2:"), std::string::npos) << o.err;
  EXPECT_FALSE(fs::exists(s.scratch / "r.csv"));
}

TEST(BatchCommand, ShardsRunByGnuParallelMakeUpTheSingleRun) {
  ASSERT_EQ(std::system("command -v parallel >/dev/null 2>&1"), 0) << "GNU parallel is not installed";
  Study s(manifest(10, 20));
  ASSERT_EQ(s.batch({"--jobs", "2", "--out", "all.csv"}).status, 0);
  const std::string cmd = "cd '" + s.scratch.path().string() + "' && parallel --will-cite --halt now,fail=1 '" +
                          VORDEX_BINARY + "' batch study/manifest.csv --jobs 1 --shard {}/3 --out shard{}.csv" +
                          " ::: 1 2 3";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // Shard I holds the rows p with (p - 1) mod 3 = I - 1; together, in manifest order, they are the single run.
  std::vector<std::vector<std::string>> shard_rows(3);
  for (int i = 0; i < 3; ++i) {
    std::istringstream in(csv_without_seconds(s.file("shard" + std::to_string(i + 1) + ".csv")));
    for (std::string line; std::getline(in, line);) shard_rows[i].push_back(line);
  }
  std::istringstream all(csv_without_seconds(s.file("all.csv")));
  std::string header;
  std::getline(all, header);
  std::vector<std::size_t> next(3, 1);
  for (std::string line; std::getline(all, line);) {
    const int p = std::stoi(line.substr(3, line.find(',') - 3));  // rowP
    auto& rows = shard_rows[(p - 1) % 3];
    ASSERT_LT(next[(p - 1) % 3], rows.size()) << line;
    EXPECT_EQ(rows[next[(p - 1) % 3]++], line);
  }
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(shard_rows[i][0], header);
    EXPECT_EQ(next[i], shard_rows[i].size()) << "shard " << i + 1 << " has rows the single run lacks";
  }
}

// A batch killed (SIGKILL) once a random number of rows are written, then resumed, twice over:
// the results are those of an uninterrupted run.
TEST(BatchCommand, ResumeAfterAKillEndsWithTheRowsOfAnUninterruptedRun) {
  constexpr int kRows = 24;
  Study s(manifest(kRows, 3000));
  ASSERT_EQ(s.batch({"--jobs", "2", "--out", "whole.csv", "--json", "whole.jsonl"}).status, 0);
  const std::string whole = s.file("whole.csv");
  const unsigned seed = static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
  std::mt19937 random(seed);
  SCOPED_TRACE("random seed " + std::to_string(seed));
  const std::vector<std::string> args = {VORDEX_BINARY, "batch", "study/manifest.csv", "--jobs", "2",
                                         "--out", "cut.csv", "--json", "cut.jsonl", "--resume"};
  // Two kills, each after a few more rows; a run that ends before its kill is one the machine ran
  // too fast: the first is started again from nothing, a later one ends the cutting.
  std::size_t killed_after = 0;
  int cuts = 0;
  for (int attempt = 0; attempt < 8 && cuts < 2; ++attempt) {
    const std::size_t target = killed_after + 1 + random() % 8;  // ids written before the kill
    const pid_t pid = start(args, s.scratch.path(), "cut");
    for (int waited = 0; waited < 60000; ++waited) {
      const std::string now = read_file(s.scratch / "cut.csv");
      std::size_t ids = 0;
      for (std::size_t r = 1; r <= kRows; ++r)
        if (now.find("\nrow" + std::to_string(r) + ",") != std::string::npos) ids = r;
      if (ids >= target) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(pid, SIGKILL);
    const Outcome o = finish(pid, s.scratch.path(), "cut");
    if (o.status == 0) {  // it finished first
      if (cuts > 0) break;
      fs::remove(s.scratch / "cut.csv");
      fs::remove(s.scratch / "cut.jsonl");
      continue;
    }
    ++cuts;
    killed_after = target;
  }
  ASSERT_GT(cuts, 0) << "the batch was never cut short";
  const Outcome resumed = run(args, s.scratch.path());
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_EQ(csv_without_seconds(s.file("cut.csv")), csv_without_seconds(whole));
  EXPECT_EQ(json_without_seconds(s.file("cut.jsonl")), json_without_seconds(s.file("whole.jsonl")));
  // Resuming a finished batch does nothing and keeps the file as it is.
  const std::string finished = s.file("cut.csv");
  EXPECT_EQ(run(args, s.scratch.path()).status, 0);
  EXPECT_EQ(s.file("cut.csv"), finished);
}

TEST(BatchCommand, ProgressOnlyWhenAskedAndNoInputOverwritten) {
  Study s(manifest(3));
  Outcome o = s.batch({"--out", "r.csv"});  // standard error is a file here: no bar
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  o = s.batch({"--out", "r.csv", "--progress", "always"});
  EXPECT_NE(o.err.find("3/3 rows"), std::string::npos) << o.err;
  EXPECT_TRUE(o.err.ends_with("\n"));
  // A results file that would overwrite what the batch reads is refused before anything is written.
  for (const char* target : {"study/manifest.csv", "study/forms/x.csv"}) {
    o = s.batch({"--out", target});
    EXPECT_EQ(o.status, 2) << target;
    EXPECT_NE(o.err.find("would overwrite"), std::string::npos) << o.err;
  }
  EXPECT_EQ(s.file("study/manifest.csv"), manifest(3));
  o = s.batch({"--progress", "sometimes"});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.out, "");
}

}  // namespace
}  // namespace vordex::testing
