// Shards merged back into the whole manifest's results, in manifest order, and every refusal of a
// merge: a row missing or twice, a row of another manifest, a torn or cut-short last row.
#include <gtest/gtest.h>

#include <cstdio>

#include "batch/digest.h"
#include "in_process.h"

namespace vordex::testing {
namespace {

// Seven rows of other methods, one failing, one with a jackknife.
std::string study_manifest() {
  std::string m = "id,from,to,model,anchors,method,se\n";
  const char* methods[] = {"mm", "\"mm,sl\"", "\"ms,hb\"", "sl"};
  // Since i % 4 starts at 1, r1 gets "mm,sl", r2 "ms,hb", r3 sl and r4 mm alone, and r5 to r7 go
  // round again. The tests lean on this: r2 must give two result lines, r4 one, and r5 must fail
  // for its missing form, so a change here shifts the line numbers in the expected messages.
  for (int i = 1; i <= 7; ++i)
    m += "r" + std::to_string(i) + (i == 5 ? ",forms/none.csv" : ",forms/x.csv") +
         ",forms/y.csv,3pl,\"3,6,9,12,15,18\"," + methods[i % 4] + "," + (i == 3 ? "jackknife" : "") + "\n";
  return m;
}

// Cuts from the seconds key up to the comma after its value and keeps that comma, so
// "seconds":0.25,"error":null becomes ,"error":null. Each line must hold the field with another
// after it: without it both finds give npos and the second substr throws.
std::string json_without_seconds(const std::string& jsonl) {
  std::string out;
  std::istringstream in(jsonl);
  for (std::string line; std::getline(in, line);) {
    const std::size_t at = line.find("\"seconds\":");
    out += line.substr(0, at) + line.substr(line.find(',', at)) + "\n";
  }
  return out;
}

// Each test builds its own copy, so it may overwrite or damage the shard files freely. The
// manifest is written first because the whole run and the three shard runs all read it. Row i goes
// to shard (i - 1) % 3 + 1: r1, r4, r7, then r2, r5, then r3, r6.
struct ShardedStudy : InProcessStudy {
  ShardedStudy() {
    write("m.csv", study_manifest());
    whole = call({path("m.csv"), "--out", path("all.csv"), "--json", path("all.jsonl")});
    for (int i = 1; i <= 3; ++i) {
      const std::string n = std::to_string(i);
      shards.push_back(call({path("m.csv"), "--shard", n + "/3", "--out", path("s" + n + ".csv"), "--json",
                             path("s" + n + ".jsonl")}));
    }
  }
  // File names are taken relative to the scratch folder, but the extra arguments are passed on as
  // they are, so callers must wrap output names in path() themselves.
  Called merge(std::vector<std::string> files, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {path("m.csv"), "--merge"};
    for (const std::string& f : files) args.push_back(path(f));
    args.insert(args.end(), more.begin(), more.end());
    return call(args);
  }
  Called whole;
  std::vector<Called> shards;
};

TEST(BatchMerge, ShardsMergeIntoTheSingleRunInManifestOrder) {
  ShardedStudy s;
  ASSERT_EQ(s.whole.status, 1);  // r5 fails
  // Files in any order, CSV and JSON lines together.
  const Called m = s.merge({"s3.csv", "s1.jsonl", "s1.csv", "s2.csv", "s3.jsonl", "s2.jsonl"},
                           {"--out", s.path("merged.csv"), "--json", s.path("merged.jsonl")});
  // The failed r5 comes in with shard 2's results, so the merge ends with the status of the
  // unsharded run.
  EXPECT_EQ(m.status, 1);
  EXPECT_EQ(m.err, "vordex batch: 1 of 7 rows failed (see the error column)\n");
  // The time a row took differs from run to run, so it is taken out of both sides before they are
  // compared.
  EXPECT_EQ(csv_without_seconds(s.file("merged.csv")), csv_without_seconds(s.file("all.csv")));
  EXPECT_EQ(json_without_seconds(s.file("merged.jsonl")), json_without_seconds(s.file("all.jsonl")));
  // Without --out the merged CSV goes to standard output.
  const Called out = s.merge({"s1.csv", "s2.csv", "s3.csv"});
  EXPECT_EQ(csv_without_seconds(out.out), csv_without_seconds(s.file("all.csv")));
}

// A shard cut off and finished with --resume merges as one that ran through.
TEST(BatchMerge, AResumedShardMergesAsOneThatRanThrough) {
  ShardedStudy s;
  const std::string two = s.file("s2.csv");
  // The cut falls in the last line, which is r5's: the merge must refuse the file as it stands,
  // while the resume can keep r2's two whole lines and has r5 to do again.
  s.write("s2.csv", two.substr(0, two.size() - 7));
  EXPECT_NE(s.merge({"s1.csv", "s2.csv", "s3.csv"}).status, 0);
  const Called resumed = s.call({s.path("m.csv"), "--shard", "2/3", "--out", s.path("s2.csv"), "--resume"});
  EXPECT_EQ(resumed.status, 1) << resumed.err;  // its rows include the failed r5
  const Called m = s.merge({"s1.csv", "s2.csv", "s3.csv"}, {"--out", s.path("merged.csv")});
  EXPECT_EQ(m.status, 1);
  EXPECT_EQ(csv_without_seconds(s.file("merged.csv")), csv_without_seconds(s.file("all.csv")));
}

TEST(BatchMerge, EachRefusalNamesWhatIsWrong) {
  ShardedStudy s;
  const std::string d = batch::manifest_digest(study_manifest());
  const std::string one = s.file("s1.csv"), two = s.file("s2.csv");
  // The results of another manifest: the same rows, one cell changed.
  std::string other = study_manifest();
  // The first "mm" in the text is in r1's method cell, so only r1 changes, to "ms,sl". Shard 1 of
  // this manifest holds r1, r4 and r7 without the failing r5, hence the status 0 below.
  other.replace(other.find("mm"), 2, "ms");
  s.write("other.csv", other);
  ASSERT_EQ(s.call({s.path("other.csv"), "--shard", "1/3", "--out", s.path("o1.csv")}).status, 0);
  const std::string od = batch::manifest_digest(other);
  // Dropping the final line feed with the four bytes before it leaves the last line torn. The
  // short and gap files below end in a whole line instead, so only the line count each row carries
  // can give them away.
  s.write("torn.csv", one.substr(0, one.size() - 5));
  s.write("short.csv", two.substr(0, two.find('\n', two.find('\n') + 1) + 1));  // r2's first line of two
  // r2's second line gone, r5 after its first.
  const std::size_t r2_second = two.find('\n', two.find('\n') + 1) + 1;
  s.write("gap.csv", two.substr(0, r2_second) + two.substr(two.find('\n', r2_second) + 1));
  s.write("plain.csv", "hello\n");
  // A row the manifest does not hold: r2's lines under another id.
  std::string stranger = two;
  // The line feed in the pattern ties the match to the start of a line, and the header ensures
  // that even the first row has one before it. The new id has the same length, so the positions
  // stay valid.
  for (std::size_t at = stranger.find("\nr2,"); at != std::string::npos; at = stranger.find("\nr2,", at + 1))
    stranger.replace(at + 1, 2, "r9");
  s.write("stranger.csv", stranger);
  // A row's lines that disagree with their count: r2's second line says 3, r4 (mm alone) says 2.
  const auto recount = [&](std::string text, const std::string& id, std::size_t nth, const std::string& to) {
    // Here at is the line feed before the wanted line of the row. From the line's end, the first
    // comma back stands before the digest and the second before the count, whose single digit is
    // replaced; a count of two digits would not fit this.
    std::size_t at = text.find("\n" + id + ",");
    for (std::size_t i = 1; i < nth; ++i) at = text.find("\n" + id + ",", at + 1);
    const std::size_t cell = text.rfind(",", text.rfind(",", text.find('\n', at + 1) - 1) - 1);
    return text.replace(cell + 1, 1, to);
  };
  s.write("recount2.csv", recount(two, "r2", 2, "3"));
  s.write("recount1.csv", recount(one, "r4", 1, "2"));
  struct Case {
    std::vector<std::string> files;
    int status;
    std::string err;
  };
  const std::string m = s.path("m.csv"), dir = s.dir.path().string() + "/";
  const Case cases[] = {
      {{"s1.csv", "s3.csv"}, 1,
       "vordex batch: 2 of the 7 rows of " + m + " are in none of the CSV files: r2, r5\n"},
      {{"s1.csv", "s2.csv", "s3.csv", "s2.csv"}, 1,
       "vordex batch: row 'r2' is there twice: " + dir + "s2.csv:2 and " + dir + "s2.csv:2\n"},
      {{"s1.csv", "s2.csv", "s3.csv", "all.csv"}, 1,
       "vordex batch: row 'r1' is there twice: " + dir + "s1.csv:2 and " + dir + "all.csv:2\n"},
      {{"o1.csv", "s2.csv", "s3.csv"}, 1,
       "vordex batch: " + dir + "o1.csv:2: the results of another manifest (its digest is '" + od + "', " + m +
           "'s is '" + d + "')\n"},
      {{"torn.csv", "s2.csv", "s3.csv"}, 1,
       "vordex batch: " + dir + "torn.csv ends in a torn line (line " +
           std::to_string(std::count(one.begin(), one.end(), '\n')) +
           "): the batch that wrote it was cut off; finish it with --resume, then merge\n"},
      {{"s1.csv", "short.csv", "s3.csv"}, 1,
       "vordex batch: " + dir + "short.csv:2: row 'r2' has 1 of its 2 result lines; the batch that wrote it "
       "was cut off: finish it with --resume, then merge\n"},
      {{"s1.csv", "gap.csv", "s3.csv"}, 1,
       "vordex batch: " + dir + "gap.csv:2: row 'r2' has 1 of its 2 result lines; the batch that wrote it "
       "was cut off: finish it with --resume, then merge\n"},
      {{"s1.csv", "recount2.csv", "s3.csv"}, 1,
       "vordex batch: " + dir + "recount2.csv:3: row 'r2' says it has 3 result lines, where line 2 says 2\n"},
      {{"recount1.csv", "s2.csv", "s3.csv"}, 1,
       "vordex batch: " + dir + "recount1.csv:4: row 'r4' says it has 2 result lines, more than it can give "
       "(1)\n"},
      {{"s1.csv", "stranger.csv", "s3.csv"}, 1,
       "vordex batch: " + dir + "stranger.csv:2: id 'r9' is not a row of " + m + "\n"},
      {{"plain.csv"}, 1,
       "vordex batch: " + dir + "plain.csv is not a results file of vordex batch (neither its CSV header nor JSON "
       "lines)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.files.size());
    const Called r = s.merge(c.files, {"--out", s.path("merged.csv")});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    // The cases share one output name, so a refusal that left a merged file behind would also fail
    // the cases after it.
    EXPECT_FALSE(fs::exists(s.dir / "merged.csv"));
  }
  // A resume checks the digest too: a manifest changed under its results is refused.
  const Called r = s.call({s.path("other.csv"), "--shard", "2/3", "--out", s.path("s2.csv"), "--resume"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "vordex batch: " + dir + "s2.csv:2: the results of another manifest (its digest is '" + d +
                       "', this manifest's '" + od + "'); --resume would lose them\n");
  EXPECT_EQ(s.file("s2.csv"), two);
}

// The digest is the manifest's SHA-256 as sha256sum prints it, at every length around a block.
TEST(BatchMerge, TheDigestIsTheManifestsSha256) {
  test_support::ScratchDir dir;
  // SHA-256 pads with one byte and an eight-byte length to blocks of 64. So 55 bytes just fill one
  // block (55 + 9 = 64) and 56 need a second; 119 just fill two (119 + 9 = 128) and 120 need a
  // third.
  for (std::size_t n : {0, 1, 55, 56, 63, 64, 65, 119, 120, 1000}) {
    std::string bytes;
    for (std::size_t i = 0; i < n; ++i) bytes += static_cast<char>('a' + (i * 7 + n) % 26);
    test_support::write_file(dir / "f", bytes);
    const std::string cmd = "sha256sum '" + (dir / "f").string() + "'";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char out[65] = {};
    // sha256sum prints the 64 hex digits first and the file name after them, so reading 64 bytes
    // takes the digest alone.
    ASSERT_EQ(std::fread(out, 1, 64, p), 64u);
    pclose(p);
    EXPECT_EQ(batch::sha256_hex(bytes), std::string(out, 64)) << n;
    EXPECT_EQ(batch::manifest_digest(bytes), std::string(out, batch::kDigestDigits));
  }
}

// --shard auto and the default of --jobs in a Slurm array job.
TEST(BatchMerge, SlurmArrayTasksPickTheirShardAndCores) {
  struct Case {
    std::map<std::string, std::string> env;
    std::size_t index, count;
  };
  // The shard is (id - min) / step + 1, with a step of 1 when none is set: task 14 from 10 gives
  // 5, and task 7 from 1 in steps of 2 gives (7 - 1) / 2 + 1 = 4.
  const Case cases[] = {
      {{{"SLURM_ARRAY_TASK_ID", "1"}, {"SLURM_ARRAY_TASK_MIN", "1"}, {"SLURM_ARRAY_TASK_COUNT", "3"}}, 1, 3},
      {{{"SLURM_ARRAY_TASK_ID", "3"}, {"SLURM_ARRAY_TASK_MIN", "1"}, {"SLURM_ARRAY_TASK_COUNT", "3"}}, 3, 3},
      {{{"SLURM_ARRAY_TASK_ID", "0"}, {"SLURM_ARRAY_TASK_MIN", "0"}, {"SLURM_ARRAY_TASK_COUNT", "20"}}, 1, 20},
      {{{"SLURM_ARRAY_TASK_ID", "14"}, {"SLURM_ARRAY_TASK_MIN", "10"}, {"SLURM_ARRAY_TASK_COUNT", "5"}}, 5, 5},
      {{{"SLURM_ARRAY_TASK_ID", "7"},
        {"SLURM_ARRAY_TASK_MIN", "1"},
        {"SLURM_ARRAY_TASK_COUNT", "4"},
        {"SLURM_ARRAY_TASK_STEP", "2"}},
       4,
       4},
  };
  for (const Case& c : cases) {
    // The variables are looked up through a function, so the cases need not change the environment
    // of the test process, and an unset one is nullopt.
    const batch::Shard s = batch::slurm_shard([&](const std::string& n) -> std::optional<std::string> {
      return c.env.contains(n) ? std::optional(c.env.at(n)) : std::nullopt;
    });
    EXPECT_EQ(s.index, c.index);
    EXPECT_EQ(s.count, c.count);
  }
  const auto none = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
  EXPECT_EQ(batch::default_jobs([](const std::string& n) -> std::optional<std::string> {
              return n == "SLURM_CPUS_PER_TASK" ? std::optional<std::string>("6") : std::nullopt;
            }),
            6);
  // Without the Slurm variable the machine's thread count is used; hardware_concurrency may return
  // 0 when it is unknown, so at least 1 is expected.
  EXPECT_EQ(batch::default_jobs(none), static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
}

}  // namespace
}  // namespace vordex::testing
