// Committing outputs: regular files replaced whole through temporaries of their own (mode, links
// kept), devices and FIFOs written in place, refusals before any write, no temporary left behind,
// and no signal taken between the renames.
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "fileio/commit.h"
#include "fileio/errors.h"
#include "support/scratch.h"

namespace vordex::fileio {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::ScratchDir;
using test_support::write_file;

std::string error_of(const std::vector<OutputFile>& outputs) {
  try {
    commit_outputs(outputs);
  } catch (const IoError& e) {
    return e.what();
  }
  return "(no error)";
}

// The names in the folder, sorted.
std::vector<std::string> names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode;
}

void make_node(const fs::path& p, mode_t type, int major, int minor) {
  ASSERT_EQ(::mknod(p.c_str(), type | 0644, makedev(major, minor)), 0) << "mknod needs root: " << p;
}

TEST(Commit, NewAndReplacedFilesLinksKeptModesKept) {
  ScratchDir dir;
  write_file(dir / "old.csv", "old");
  ::chmod((dir / "old.csv").c_str(), 0640);
  write_file(dir / "target.csv", "old");
  fs::create_symlink("target.csv", dir / "link.csv");
  commit_outputs({{dir / "new.csv", "one", "--csv new.csv"},
                  {dir / "old.csv", "two", "--out old.csv"},
                  {dir / "link.csv", "three", "--json link.csv"}});
  EXPECT_EQ(read_file(dir / "new.csv"), "one");
  EXPECT_EQ(read_file(dir / "old.csv"), "two");
  EXPECT_EQ(mode_of(dir / "old.csv") & 07777, 0640u) << "the replaced file's mode";
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(mode_of(dir / "new.csv") & 07777, 0666u & ~mask) << "a new file's mode, not mkstemp's 0600";
  EXPECT_TRUE(S_ISLNK(mode_of(dir / "link.csv"))) << "a link stays a link";
  EXPECT_EQ(read_file(dir / "target.csv"), "three");
  EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"link.csv", "new.csv", "old.csv", "target.csv"}));
}

// A rename over a device puts a regular file in its place: devices and FIFOs are written in place,
// and a device that refuses the bytes is an error, the regular outputs untouched.
TEST(Commit, DevicesAreWrittenInPlaceAndTheirFailureStopsEverything) {
  ScratchDir dir;
  make_node(dir / "null", S_IFCHR, 1, 3);
  make_node(dir / "full", S_IFCHR, 1, 7);
  fs::create_symlink("full", dir / "full-link");
  write_file(dir / "kept.csv", "before");
  commit_outputs({{dir / "null", "text", "--out null"}});
  EXPECT_TRUE(S_ISCHR(mode_of(dir / "null")));

  EXPECT_EQ(error_of({{dir / "kept.csv", "after", "--csv kept.csv"}, {dir / "full-link", "text", "--out full-link"}}),
            "--out full-link: cannot be written (No space left on device)");
  EXPECT_TRUE(S_ISCHR(mode_of(dir / "full")));
  EXPECT_TRUE(S_ISLNK(mode_of(dir / "full-link")));
  EXPECT_EQ(read_file(dir / "kept.csv"), "before");
  EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"full", "full-link", "kept.csv", "null"}));
}

TEST(Commit, FoldersBlockDevicesAndUnwritableFoldersAreRefusedWithNothingLeft) {
  ScratchDir dir;
  fs::create_directory(dir / "sub");
  make_node(dir / "blk", S_IFBLK, 7, 200);
  write_file(dir / "kept.csv", "before");
  const std::vector<OutputFile> first{{dir / "kept.csv", "after", "--csv kept.csv"}};
  auto with = [&](OutputFile o) {
    std::vector<OutputFile> v = first;
    v.push_back(o);
    return v;
  };
  EXPECT_EQ(error_of(with({dir / "sub", "x", "--out sub"})), "--out sub: is a folder, not a file");
  EXPECT_EQ(error_of(with({dir / "blk", "x", "--out blk"})),
            "--out blk: is a block device or a socket, which vordex does not write to");
  EXPECT_EQ(error_of(with({dir / "none" / "o.csv", "x", "--out none/o.csv"})),
            "--out none/o.csv: cannot be written: no temporary file beside it (No such file or directory)");
  EXPECT_TRUE(S_ISBLK(mode_of(dir / "blk")));
  EXPECT_EQ(read_file(dir / "kept.csv"), "before");
  EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"blk", "kept.csv", "sub"})) << "no temporary left";
}

// A temporary named by the process id alone is another run's temporary when the ids agree (two
// pid namespaces): the commit's own temporaries never take a name already there.
TEST(Commit, TemporariesNeverTakeANameInUse) {
  ScratchDir dir;
  const std::string foreign = "o.csv.tmp-" + std::to_string(::getpid());
  write_file(dir / foreign, "another run's bytes");
  commit_outputs({{dir / "o.csv", "mine", "--out o.csv"}});
  EXPECT_EQ(read_file(dir / foreign), "another run's bytes");
  EXPECT_EQ(read_file(dir / "o.csv"), "mine");
}

// Between the first and the last rename no terminating signal is taken: a handler that looks at
// the files whenever a signal comes never sees some replaced and others not. A fast timer sends
// the signals (every 200 microseconds: a faster timer leaves a loaded machine nothing but the
// handler to run); without the blocking, a few hundred commits show a mixed set.
std::atomic<int> g_mixed{0}, g_signals{0};
const char* g_paths[8];

void look(int) {
  ++g_signals;
  struct stat first {}, st {};
  if (::stat(g_paths[0], &first) != 0) return;
  for (const char* p : g_paths)
    if (::stat(p, &st) != 0 || st.st_size != first.st_size) ++g_mixed;
}

TEST(Commit, NoSignalIsTakenBetweenTheRenames) {
  ScratchDir dir;
  std::vector<std::string> paths;
  for (int i = 0; i < 8; ++i) paths.push_back((dir / ("out" + std::to_string(i) + ".csv")).string());
  for (int i = 0; i < 8; ++i) {
    g_paths[i] = paths[std::size_t(i)].c_str();
    write_file(paths[std::size_t(i)], "0");
  }
  struct sigaction sa {}, old {};
  sa.sa_handler = look;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  ASSERT_EQ(::sigaction(SIGALRM, &sa, &old), 0);
  itimerval every{{0, 200}, {0, 200}}, off{};
  ::setitimer(ITIMER_REAL, &every, nullptr);
  const std::string texts[2] = {"short", "a longer text"};
  for (int round = 0; round < 150 && g_mixed == 0; ++round) {
    std::vector<OutputFile> outs;
    for (const std::string& p : paths) outs.push_back({p, texts[round % 2], p});
    commit_outputs(outs);
  }
  ::setitimer(ITIMER_REAL, &off, nullptr);
  ::sigaction(SIGALRM, &old, nullptr);
  EXPECT_GT(g_signals.load(), 0) << "the timer sent no signal";
  EXPECT_EQ(g_mixed.load(), 0) << "a signal came between two renames";
  EXPECT_EQ(names(dir.path()).size(), 8u) << "no temporary left";
}

TEST(Commit, HeldSignalsAreDeliveredWhenTheHoldEnds) {
  static std::atomic<int> taken{0};
  struct sigaction sa {}, old {};
  sa.sa_handler = [](int) { ++taken; };
  sigemptyset(&sa.sa_mask);
  ASSERT_EQ(::sigaction(SIGTERM, &sa, &old), 0);
  {
    TerminatingSignalsBlocked hold;
    ::raise(SIGTERM);
    EXPECT_EQ(taken.load(), 0);
  }
  EXPECT_EQ(taken.load(), 1);
  ::sigaction(SIGTERM, &old, nullptr);
}

}  // namespace
}  // namespace vordex::fileio
