// What keeps a batch within bounds: the size of the manifest, of a results file merged and of a
// line a resume reads back, one batch per results file (a lock, tried by a second process), and the worker count.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "batch/kept.h"
#include "batch/results.h"
#include "batch/resume.h"
#include "batch/sink.h"
#include "command.h"
#include "in_process.h"

namespace vordex::testing {
namespace {

const std::string kRow = ",forms/x.csv,forms/y.csv,3pl,\"3,6,9,12,15,18\",mm\n";
const std::string kHeader = "id,from,to,model,anchors,method\n";

std::string rows(int n, const std::string& row = kRow) {
  std::string m = kHeader;
  for (int i = 1; i <= n; ++i) m += "r" + std::to_string(i) + row;
  return m;
}

void sparse(const fs::path& p, std::size_t size) {
  test_support::write_file(p, "");
  fs::resize_file(p, size);
}

TEST(BatchLimits, AManifestOrResultsFileBeyondItsLimitIsRefusedUnread) {
  InProcessStudy s;
  const std::string dir = s.dir.path().string();
  sparse(s.dir / "big.csv", batch::kMaxManifestBytes + 1);
  Called r = s.call({s.path("big.csv"), "--out", s.path("r.csv")});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "vordex batch: the manifest " + dir +
                       "/big.csv is larger than the 64 MiB a manifest may have; split it into several manifests\n");
  EXPECT_FALSE(fs::exists(s.dir / "r.csv"));

  // A pipe has no size to ask: its bytes are counted as they come.
  ASSERT_EQ(mkfifo((s.dir / "pipe.csv").c_str(), 0600), 0);
  const std::string feed = "(head -c " + std::to_string(batch::kMaxManifestBytes + 4096) + " /dev/zero > '" +
                           s.path("pipe.csv") + "' 2>/dev/null &)";
  ASSERT_EQ(std::system(feed.c_str()), 0);
  r = s.call({s.path("pipe.csv"), "--out", s.path("r.csv")});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "vordex batch: the manifest " + dir +
                       "/pipe.csv is larger than the 64 MiB a manifest may have; split it into several manifests\n");

  // A resume reads a results file in pieces and has no bound on its size: one beyond the 1 GiB
  // --merge reads is refused by what it holds, a first line that is no header, and left as it is.
  s.write("m.csv", rows(2));
  sparse(s.dir / "r.csv", batch::kMaxResultsBytes + 1);
  r = s.call({s.path("m.csv"), "--out", s.path("r.csv"), "--resume"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "vordex batch: " + dir + "/r.csv does not start with the results header; --resume would lose it\n");
  EXPECT_EQ(fs::file_size(s.dir / "r.csv"), batch::kMaxResultsBytes + 1);
}

// A line longer than any line a batch writes stops the resume as soon as it is read that far (a
// file of one line without end holds no more than the bound in memory); a line of the bound is
// read, and refused as no result.
TEST(BatchLimits, AResultsLineBeyondItsLimitIsRefused) {
  const std::string bound = "64 MiB a results line read back may have; it is not the results of this batch\n";
  struct Case {
    const char* file;
    std::string before;      // the bytes before the long line
    std::size_t length;      // the long line's, without a line feed
    const char* after;       // what follows it
    std::string message;
  };
  const Case cases[] = {
      {"r.jsonl", "", batch::kMaxResultLineBytes + 1, "", "r.jsonl:1: longer than the " + bound},
      {"r.jsonl", "", batch::kMaxResultLineBytes + 1, "\n", "r.jsonl:1: longer than the " + bound},
      {"r.csv", batch::csv_header(), batch::kMaxResultLineBytes + 1, "\n", "r.csv:2: longer than the " + bound},
      {"r.csv", batch::csv_header(), batch::kMaxResultLineBytes, "\n", "r.csv:2: not a result row\n"},
      {"r.csv", "", batch::kMaxResultLineBytes + 1, "",
       "r.csv does not start with the results header; --resume would lose it\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    InProcessStudy s;
    s.write("m.csv", rows(2));
    // The long line: zero bytes of a sparse file, after `before` and before `after`.
    test_support::write_file(s.dir / c.file, c.before);
    fs::resize_file(s.dir / c.file, c.before.size() + c.length);
    {
      std::ofstream tail(s.dir / c.file, std::ios::binary | std::ios::app);
      tail << c.after;
    }
    const std::uintmax_t size = fs::file_size(s.dir / c.file);
    std::vector<std::string> args = {s.path("m.csv"), "--out", s.path("r.csv"), "--resume"};
    if (std::string(c.file) == "r.jsonl") args.insert(args.end(), {"--json", s.path("r.jsonl")});
    const Called r = s.call(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "vordex batch: " + s.path(c.message));
    EXPECT_EQ(fs::file_size(s.dir / c.file), size);
  }
}

TEST(BatchLimits, ABoundedReadStopsAtTheLimitOnAPipe) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  ASSERT_EQ(write(p[1], "0123456789", 10), 10);
  close(p[1]);
  std::string text;
  EXPECT_FALSE(batch::read_at_most(p[0], 9, text));
  EXPECT_LE(text.size(), 9u);
  close(p[0]);
  ASSERT_EQ(pipe(p), 0);
  ASSERT_EQ(write(p[1], "0123456789", 10), 10);
  close(p[1]);
  EXPECT_TRUE(batch::read_at_most(p[0], 10, text));
  EXPECT_EQ(text, "0123456789");
  close(p[0]);
}

// Another process holding a results file's lock: the batch stops at once, says so, and leaves
// the file as it was.
TEST(BatchLock, AResultsFileInUseStopsASecondBatch) {
  for (const char* locked : {"r.csv", "r.jsonl"}) {
    SCOPED_TRACE(locked);
    InProcessStudy s;
    s.write("m.csv", rows(3));
    s.write(locked, "kept as it is\n");
    const int fd = open(s.path(locked).c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    const Outcome o = run({VORDEX_BINARY, "batch", "m.csv", "--out", "r.csv", "--json", "r.jsonl", "--resume"},
                          s.dir.path());
    close(fd);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, std::string("vordex batch: ") + locked +
                         " is in use by another batch (it holds the file's lock); wait for that batch to end or "
                         "write the results elsewhere\n");
    EXPECT_EQ(s.file(locked), "kept as it is\n");
  }
}

// Two batches on the same files, the second started while the first runs: the second stops at
// once, and the first ends with the results of a batch that ran alone.
TEST(BatchLock, TwoBatchesOnOneFileDoNotMix) {
  InProcessStudy s;
  s.write("m.csv", "id,from,to,model,anchors,method,se,bootstrap,seed\n" + [] {
    std::string m;
    for (int i = 1; i <= 30; ++i)
      m += "r" + std::to_string(i) + ",forms/x.csv,forms/y.csv,3pl,\"3,6,9,12,15,18\",sl,bootstrap,400," +
           std::to_string(i) + "\n";
    return m;
  }());
  const std::vector<std::string> args = {VORDEX_BINARY, "batch", "m.csv", "--jobs", "1", "--out", "r.csv",
                                         "--json", "r.jsonl", "--resume"};
  const pid_t first = start(args, s.dir.path(), "first");
  for (int waited = 0; waited < 10000 && s.file("r.csv").find('\n') == std::string::npos; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const Outcome second = run(args, s.dir.path());
  int ws = 0;
  const bool first_still_running = waitpid(first, &ws, WNOHANG) == 0;
  const Outcome one = first_still_running ? finish(first, s.dir.path(), "first") : Outcome{};
  ASSERT_TRUE(first_still_running) << "the first batch ended before the second started";
  EXPECT_EQ(second.status, 2);
  EXPECT_EQ(second.err, "vordex batch: r.csv is in use by another batch (it holds the file's lock); wait for that "
                        "batch to end or write the results elsewhere\n");
  EXPECT_EQ(one.status, 0) << one.err;
  const Outcome alone = run({VORDEX_BINARY, "batch", "m.csv", "--jobs", "3", "--out", "alone.csv"}, s.dir.path());
  ASSERT_EQ(alone.status, 0);
  EXPECT_EQ(csv_without_seconds(s.file("r.csv")), csv_without_seconds(s.file("alone.csv")));
  const std::string jsonl = s.file("r.jsonl");
  EXPECT_EQ(std::count(jsonl.begin(), jsonl.end(), '\n'), 30);
}

// Results that go to a device or a pipe (/dev/null, bash's >(...)) are written on as they are:
// nothing to cut back, nothing to lock, so two batches may both write to /dev/null; a device
// that takes no bytes is a failed write.
TEST(BatchLock, ResultsToADeviceOrAPipeAreWrittenUnlocked) {
  InProcessStudy s;
  s.write("m.csv", rows(3));
  const Outcome alone = run({VORDEX_BINARY, "batch", "m.csv", "--out", "r.csv"}, s.dir.path());
  ASSERT_EQ(alone.status, 0) << alone.err;
  // Another process holding /dev/null's lock does not stop the batch.
  const int fd = open("/dev/null", O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  const Outcome null = run({VORDEX_BINARY, "batch", "m.csv", "--out", "/dev/null", "--json", "r.jsonl"}, s.dir.path());
  close(fd);
  EXPECT_EQ(null.status, 0) << null.err;
  EXPECT_EQ(null.err, "");
  const std::string jsonl = s.file("r.jsonl");
  EXPECT_EQ(std::count(jsonl.begin(), jsonl.end(), '\n'), 3);
  // A pipe with a reader gets every line, as a file does.
  ASSERT_EQ(mkfifo((s.dir / "pipe.csv").c_str(), 0600), 0);
  const std::string drain = "(cat '" + s.path("pipe.csv") + "' > '" + s.path("drained.csv") + "' &)";
  ASSERT_EQ(std::system(drain.c_str()), 0);
  const Outcome piped = run({VORDEX_BINARY, "batch", "m.csv", "--out", "pipe.csv"}, s.dir.path());
  EXPECT_EQ(piped.status, 0) << piped.err;
  for (int waited = 0; waited < 5000 && s.file("drained.csv").size() < s.file("r.csv").size(); ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(csv_without_seconds(s.file("drained.csv")), csv_without_seconds(s.file("r.csv")));
  const Outcome full = run({VORDEX_BINARY, "batch", "m.csv", "--out", "/dev/full"}, s.dir.path());
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "vordex batch: cannot write the results to /dev/full: No space left on device\n");
}

// A worker count beyond the rows or beyond kMostWorkers is lowered with a note, and the batch runs.
TEST(BatchWorkers, AWorkerCountBeyondTheRowsOrTheLimitIsLowered) {
  struct Case {
    int rows;
    std::vector<std::string> jobs;
    std::string note;
  };
  const Case cases[] = {
      {3, {"--jobs", "100000"}, "vordex batch: note: --jobs 100000 lowered to 3, the rows to link\n"},
      {3, {"--jobs", "3"}, ""},
      {3, {}, ""},  // the default: lowered without a word
      {300, {"--jobs", "100000"}, "vordex batch: note: --jobs 100000 lowered to 256, the most workers a batch starts\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    InProcessStudy s;
    s.write("m.csv", rows(c.rows));
    std::vector<std::string> args = {s.path("m.csv"), "--out", s.path("r.csv")};
    args.insert(args.end(), c.jobs.begin(), c.jobs.end());
    const Called r = s.call(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, c.note);
    const std::string out = s.file("r.csv");
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), c.rows + 1);
  }
}

}  // namespace
}  // namespace vordex::testing
