// `vordex batch` called in process: its messages word for word, the non-convergence policy, and
// what a resume keeps when the two results files disagree or hold failed rows.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "in_process.h"

namespace vordex::testing {
namespace {

constexpr const char* kHeader = "id,from,to,model,anchors,method\n";
const std::string kGood = "good,forms/x.csv,forms/y.csv,3pl,\"3,6,9,12,15,18\",\"mm,sl\"\n";
const std::string kBroken = "broken,forms/missing.csv,forms/y.csv,3pl,1-3,mm\n";
// One anchor: its difficulty has no spread, so mean/sigma does not converge.
const std::string kStuck = "stuck,forms/x2.csv,forms/y2.csv,2pl,5,ms\n";

// Every message of the batch command, word for word, with its exit status.
TEST(BatchMessages, EachOutcomeSaysWhatHappened) {
  struct Case {
    const char* what;
    std::string manifest;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int status;
    std::string err;
  };
  const std::string m = "{dir}/m.csv";
  const Case cases[] = {
      {"all good", kHeader + kGood, {m, "--out", "{dir}/r.csv"}, {}, 0, ""},
      {"a failed row", kHeader + kGood + kBroken, {m, "--out", "{dir}/r.csv"}, {}, 1,
       "vordex batch: 1 of 2 rows failed (see the error column)\n"},
      {"a row that did not converge", kHeader + kStuck + kGood, {m, "--out", "{dir}/r.csv"}, {}, 1,
       "vordex batch: 1 of 2 rows did not converge (see the converged column)\n"},
      {"both", kHeader + kStuck + kBroken + kGood, {m, "--out", "{dir}/r.csv"}, {}, 1,
       "vordex batch: 1 of 3 rows failed and 1 did not converge (see the error and converged columns)\n"},
      {"bad shard", kHeader + kGood, {m, "--shard", "0/3"}, {}, 2,
       "vordex batch: --shard: '0/3' is not I/N with 1 <= I <= N (for example 2/8), nor auto\n"},
      {"auto shard outside an array job", kHeader + kGood, {m, "--shard", "auto"}, {}, 2,
       "vordex batch: --shard auto: SLURM_ARRAY_TASK_ID is not set; auto is for the tasks of a Slurm array job "
       "(sbatch --array)\n"},
      {"auto shard of a task outside the array", kHeader + kGood, {m, "--shard", "auto"},
       {{"SLURM_ARRAY_TASK_ID", "9"}, {"SLURM_ARRAY_TASK_MIN", "1"}, {"SLURM_ARRAY_TASK_COUNT", "3"}}, 2,
       "vordex batch: --shard auto: task 9 is not one of 3 tasks from 1 in steps of 1; give --shard I/N for an "
       "array of other ids\n"},
      {"cores of a Slurm task that are no number", kHeader + kGood, {m}, {{"SLURM_CPUS_PER_TASK", "two"}}, 2,
       "vordex batch: SLURM_CPUS_PER_TASK is 'two', not a number of cores; give --jobs N\n"},
      {"no jobs", kHeader + kGood, {m, "--jobs", "0"}, {}, 2, "vordex batch: --jobs: 0 is not a positive number\n"},
      {"resume to standard output", kHeader + kGood, {m, "--resume"}, {}, 2,
       "vordex batch: --resume needs the results in files: give --out FILE (and --json FILE)\n"},
      {"both on standard output", kHeader + kGood, {m, "--out", "-", "--json", "-"}, {}, 2,
       "vordex batch: --out and --json cannot both be standard output\n"},
      {"no manifest", "", {"{dir}/none.csv"}, {}, 2, "vordex batch: cannot read the manifest {dir}/none.csv: the file does not exist\n"},
      {"overwriting the manifest", kHeader + kGood, {m, "--out", m}, {}, 2,
       "vordex batch: --out {dir}/m.csv would overwrite the manifest\n"},
      {"a dashed and an underscored column", "id,from,to,to-anchors,to_anchors\n", {m}, {}, 2,
       "vordex batch: the manifest has 1 problem; nothing was run:\n  {dir}/m.csv:1: column 'to_anchors' "
       "appears twice\n"},
      {"progress", kHeader + kGood, {m, "--progress", "sometimes"}, {}, 2,
       "vordex batch: --progress: 'sometimes' is not auto, always or never\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InProcessStudy s;
    s.env = c.env;
    if (!c.manifest.empty()) s.write("m.csv", c.manifest);
    const Called r = s.call(c.args);
    std::string err = c.err;
    for (std::size_t at; (at = err.find("{dir}")) != std::string::npos;) err.replace(at, 5, s.dir.path().string());
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, err);
  }
}

// A method that does not converge: its lines are written with converged false, the batch goes on
// with the next rows, and the exit status is 1.
TEST(BatchPolicy, ARowThatDoesNotConvergeIsWrittenAndFailsTheStatus) {
  InProcessStudy s;
  s.write("m.csv", kHeader + kStuck + kGood);
  const Called r = s.call({s.path("m.csv"), "--out", s.path("r.csv"), "--json", s.path("r.jsonl")});
  EXPECT_EQ(r.status, 1);
  const std::vector<link::CsvRecord> rows = link::parse_csv(s.file("r.csv"));
  ASSERT_EQ(rows.size(), 4u);  // header, stuck MS, good MM and SL
  EXPECT_EQ(rows[1].fields[0], "stuck");
  EXPECT_EQ(rows[1].fields[1], "MS");
  EXPECT_EQ(rows[1].fields[8], "FALSE");
  EXPECT_EQ(rows[1].fields[26], "");  // not an error
  EXPECT_EQ(rows[3].fields[0], "good");
  EXPECT_EQ(rows[3].fields[8], "TRUE");
  const std::string jsonl = s.file("r.jsonl");
  const nlohmann::json first = nlohmann::json::parse(jsonl.substr(0, jsonl.find('\n')));
  EXPECT_FALSE(first["converged"].get<bool>());
}

// A resume counts the rows both files hold: a JSON file deleted or lagging behind the CSV has its
// rows linked again, and both files end as those of an uninterrupted run.
TEST(BatchResume, TheRowsKeptAreThoseBothFilesHold) {
  InProcessStudy s;
  std::string m = kHeader;
  for (int i = 1; i <= 4; ++i) m += "r" + std::to_string(i) + kGood.substr(4);
  s.write("m.csv", m);
  const std::vector<std::string> args = {s.path("m.csv"), "--out", s.path("r.csv"), "--json", s.path("r.jsonl"),
                                         "--resume"};
  ASSERT_EQ(s.call(args).status, 0);
  const std::string csv = s.file("r.csv"), json = s.file("r.jsonl");
  ASSERT_EQ(std::count(json.begin(), json.end(), '\n'), 8);
  const auto json_lines = [&](int n) {
    std::size_t at = 0;
    for (int i = 0; i < n; ++i) at = json.find('\n', at) + 1;
    return json.substr(0, at);
  };
  for (int kept_json : {-1, 0, 2, 5}) {  // -1: the JSON file deleted; 5 lines: row 3 cut short
    SCOPED_TRACE(kept_json);
    s.write("r.csv", csv);
    if (kept_json < 0)
      fs::remove(s.dir / "r.jsonl");
    else
      s.write("r.jsonl", json_lines(kept_json));
    const Called r = s.call(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(csv_without_seconds(s.file("r.csv")), csv_without_seconds(csv));
    // The rows linked again have new seconds; the kept ones are the very bytes.
    const std::string again = s.file("r.jsonl");
    EXPECT_EQ(std::count(again.begin(), again.end(), '\n'), 8);
    const int whole_rows = kept_json < 0 ? 0 : kept_json / 2;
    EXPECT_EQ(again.substr(0, json_lines(2 * whole_rows).size()), json_lines(2 * whole_rows));
  }
}

// Kept rows that failed or did not converge make the resumed batch exit 1, as the first run did.
TEST(BatchResume, KeptFailedOrUnconvergedRowsFailTheStatus) {
  struct Case {
    std::string row;
    std::string err;
  };
  const Case cases[] = {
      {kBroken, "vordex batch: 1 of 2 rows failed (see the error column)\n"},
      {kStuck, "vordex batch: 1 of 2 rows did not converge (see the converged column)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    InProcessStudy s;
    s.write("m.csv", kHeader + c.row + kGood);
    const std::vector<std::string> args = {s.path("m.csv"), "--out", s.path("r.csv"), "--resume"};
    Called r = s.call(args);
    EXPECT_EQ(r.status, 1);
    const std::string whole = s.file("r.csv");
    s.write("r.csv", whole.substr(0, whole.find('\n', whole.find('\n') + 1) + 1));  // header and the first row
    r = s.call(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(csv_without_seconds(s.file("r.csv")), csv_without_seconds(whole));
    const std::string finished = s.file("r.csv");
    r = s.call(args);  // nothing left to do
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(s.file("r.csv"), finished);
  }
}

// Rows on a mixed test whose anchors leave default methods out: all nominal anchors, or the others
// excluded, give mean/mean and Haebara alone, two lines where the request lists four.
std::string mixed_manifest() {
  const std::string anchors = "\"2,5,6,7,8,10,12,15,17,18,20,24,28,30\",\"18,16,12,7,6,30,10,21,11,22,23,28,19,14\"";
  return "id,from,to,model,anchors,to_anchors,exclude_model\n"
         "r1,forms/x.csv,forms/y.csv,3pl,\"3,6,9,12\",,\n"
         "nominal,forms/mf.csv,forms/mt.csv,,\"8,10,12\",\"6,30,10\",\n"
         "excluded,forms/mf.csv,forms/mt.csv,," + anchors + ",\"3pl,graded\"\n"
         "mixed,forms/mf.csv,forms/mt.csv,," + anchors + ",\n"
         "r5,forms/x.csv,forms/y.csv,3pl,\"3,6,9,12\",,\n";
}

struct MixedStudy : InProcessStudy {
  MixedStudy() {
    const fs::path mixed = fs::path(VORDEX_SOURCE_DIR) / "tests/link/data/mixed/3pl-graded-nominal";
    fs::copy_file(mixed / "from.csv", dir / "forms/mf.csv");
    fs::copy_file(mixed / "to.csv", dir / "forms/mt.csv");
    write("m.csv", mixed_manifest());
  }
};

// A resume of the results cut at any line, or inside one, keeps the rows whole and ends with the
// uninterrupted run's, whatever number of lines each row gave.
TEST(BatchResume, RowsThatGiveFewerLinesThanTheirMethodsAreKeptWhole) {
  MixedStudy s;
  const std::vector<std::string> args = {s.path("m.csv"), "--out", s.path("r.csv"), "--json", s.path("r.jsonl"),
                                         "--resume"};
  const Called first = s.call(args);
  ASSERT_EQ(first.status, 0) << first.err;
  const std::string csv = s.file("r.csv"), json = s.file("r.jsonl");
  const std::vector<link::CsvRecord> records = link::parse_csv(csv);
  std::map<std::string, std::size_t> per_row;
  for (std::size_t r = 1; r < records.size(); ++r) {
    ++per_row[records[r].fields[0]];
    EXPECT_EQ(records[r].fields[27], records[r].fields[0] == "nominal" || records[r].fields[0] == "excluded" ? "2" : "4");
  }
  EXPECT_EQ(per_row, (std::map<std::string, std::size_t>{{"r1", 4}, {"nominal", 2}, {"excluded", 2}, {"mixed", 4},
                                                         {"r5", 4}}));
  for (std::size_t cut = csv.find('\n') + 1; cut < csv.size(); cut = csv.find('\n', cut) + 1) {
    for (std::size_t into : {0, 9}) {  // at a line's end, or inside the next
      SCOPED_TRACE("cut at " + std::to_string(cut + into));
      s.write("r.csv", csv.substr(0, cut + into));
      s.write("r.jsonl", json);
      const Called r = s.call(args);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(csv_without_seconds(s.file("r.csv")), csv_without_seconds(csv));
      EXPECT_EQ(json_without_seconds(s.file("r.jsonl")), json_without_seconds(json));
    }
  }
  // The JSON lines cut alike, at the end of the nominal row's first line.
  s.write("r.csv", csv);
  const std::size_t nominal_first = json.find('\n', json.find("\"id\":\"nominal\"")) + 1;
  s.write("r.jsonl", json.substr(0, nominal_first));
  const Called r = s.call(args);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string again = s.file("r.jsonl");
  EXPECT_EQ(json_without_seconds(again), json_without_seconds(json));
  EXPECT_EQ(csv_without_seconds(s.file("r.csv")), csv_without_seconds(csv));
}

// Shards holding such rows merge into the single run; one cut inside such a row is refused.
TEST(BatchResume, ShardsWithRowsOfFewerLinesMerge) {
  MixedStudy s;
  ASSERT_EQ(s.call({s.path("m.csv"), "--out", s.path("all.csv")}).status, 0);
  for (const char* n : {"1", "2"})
    ASSERT_EQ(s.call({s.path("m.csv"), "--shard", std::string(n) + "/2", "--out", s.path(std::string("s") + n + ".csv"),
                      "--json", s.path(std::string("s") + n + ".jsonl")})
                  .status,
              0);
  Called m = s.call({s.path("m.csv"), "--merge", s.path("s2.csv"), s.path("s1.csv"), s.path("s1.jsonl"),
                     s.path("s2.jsonl"), "--out", s.path("merged.csv"), "--json", s.path("merged.jsonl")});
  ASSERT_EQ(m.status, 0) << m.err;
  EXPECT_EQ(csv_without_seconds(s.file("merged.csv")), csv_without_seconds(s.file("all.csv")));
  // Shard 2 holds nominal (2 lines) and mixed (4): cut after nominal's first line.
  const std::string two = s.file("s2.csv");
  s.write("s2.csv", two.substr(0, two.find('\n', two.find("\nnominal,") + 1) + 1));
  m = s.call({s.path("m.csv"), "--merge", s.path("s1.csv"), s.path("s2.csv"), "--out", s.path("cut.csv")});
  EXPECT_EQ(m.status, 1);
  EXPECT_EQ(m.err, "vordex batch: " + s.path("s2.csv") + ":2: row 'nominal' has 1 of its 2 result lines; the "
                   "batch that wrote it was cut off: finish it with --resume, then merge\n");
  EXPECT_FALSE(fs::exists(s.dir / "cut.csv"));
}

// A results file of an earlier version, without the manifest digest, is refused and left as it is.
TEST(BatchResume, AFileOfAnEarlierVersionIsRefusedAndKept) {
  InProcessStudy s;
  s.write("m.csv", kHeader + kGood);
  const std::string earlier =
      "id,method,symmetric,A,K,criterion,iterations,gradient_norm,converged,se_A,se_K,ci_A_low,ci_A_high,ci_K_low,"
      "ci_K_high,flagged,seconds,error\ngood,MM,false,1.1,-0.5,,0,,true,,,,,,,,0.004,\n";
  s.write("r.csv", earlier);
  const Called r = s.call({s.path("m.csv"), "--out", s.path("r.csv"), "--resume"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "vordex batch: " + s.path("r.csv") + " was written by an earlier version of vordex, without the "
                   "manifest digest; --resume cannot go on with it: start the run afresh (without --resume) or give "
                   "another --out; the file is left as it is\n");
  EXPECT_EQ(s.file("r.csv"), earlier);
  const Called m = s.call({s.path("m.csv"), "--merge", s.path("r.csv")});
  EXPECT_EQ(m.status, 1);
  EXPECT_EQ(m.err, "vordex batch: " + s.path("r.csv") + " was written by an earlier version of vordex, without the "
                   "manifest digest; run its shard again with this version, then merge\n");
}

// Results written to standard output reach it group by group, each as its row finishes: a batch
// killed halfway through a pipe keeps every finished row. The stream records what it holds at
// every flush; each row's last line must have been flushed before the next row's first.
TEST(BatchStream, EachRowsGroupIsFlushedAsItFinishes) {
  struct FlushLog : std::stringbuf {
    std::vector<std::string> flushed;
    int sync() override {
      flushed.push_back(str());
      return 0;
    }
  };
  InProcessStudy study;
  std::string manifest = kHeader;
  for (const char* id : {"r1", "r2", "r3"}) manifest += id + kGood.substr(kGood.find(','));
  study.write("m.csv", manifest);
  FlushLog log;
  std::ostream out(&log);
  std::ostringstream err;
  ASSERT_EQ(study.call_into({"{dir}/m.csv", "--out", "-", "--jobs", "1"}, out, err), 0) << err.str();
  const std::string all = log.str();
  for (const char* id : {"r1", "r2", "r3"}) {
    SCOPED_TRACE(id);
    const std::size_t last = all.rfind(std::string("\n") + id + ",");
    ASSERT_NE(last, std::string::npos) << all;
    const std::string upto = all.substr(0, all.find('\n', last + 1) + 1);
    EXPECT_NE(std::find(log.flushed.begin(), log.flushed.end(), upto), log.flushed.end())
        << "no flush right after row " << id;
  }
}

}  // namespace
}  // namespace vordex::testing
