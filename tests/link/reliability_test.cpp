// `vordex link` and `vordex batch` against hostile inputs and destinations, as a user meets them:
// devices, FIFOs and huge files as inputs, devices and links as outputs, a full standard output,
// two spellings of one file, another run's temporary, absurd item parameters, and limits.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "chain/plan.h"
#include "engine/score_forms.h"
#include "link/request.h"
#include "support/scratch.h"

namespace vordex::link {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::ScratchDir;
using test_support::write_file;

fs::path data(const std::string& rel) { return fs::path(VORDEX_SOURCE_DIR) / "tests" / "link" / "data" / rel; }
const std::string kKbAnchors = "3,6,9,12,15,18,21,24,27,30,33,36";

struct Outcome {
  int status = -1;
  std::string err;
};

// Runs the program with the arguments in dir, standard output to stdout_path (relative to dir).
Outcome run(const fs::path& dir, std::vector<std::string> args, const std::string& stdout_path = "stdout.txt",
            const std::vector<std::string>& before = {}) {
  std::vector<std::string> argv = before;
  argv.push_back(VORDEX_BINARY);
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    const int out = open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
    alarm(60);
    std::vector<char*> a;
    for (std::string& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    execvp(a[0], a.data());
    _exit(127);
  }
  int ws = 0;
  waitpid(pid, &ws, 0);
  return {WIFEXITED(ws) ? WEXITSTATUS(ws) : -1, read_file(dir / "stderr.txt")};
}

// A scratch folder holding the KB04 3PL test files.
struct Kb04 {
  Kb04() {
    fs::copy_file(data("kb04-3pl/from.csv"), dir / "from.csv");
    fs::copy_file(data("kb04-3pl/to.csv"), dir / "to.csv");
  }
  std::vector<std::string> link(std::vector<std::string> more) const {
    std::vector<std::string> a = {"link", "from.csv", "to.csv", "--model", "3pl", "--anchors", kKbAnchors};
    a.insert(a.end(), more.begin(), more.end());
    return a;
  }
  void node(const std::string& name, mode_t type, int major, int minor) const {
    ASSERT_EQ(::mknod((dir / name).c_str(), type | 0644, makedev(major, minor)), 0) << "mknod needs root";
  }
  mode_t mode(const std::string& name) const {
    struct stat st {};
    ::lstat((dir / name).c_str(), &st);
    return st.st_mode;
  }
  bool any_temporary() const {
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.path().filename().string().find(".tmp-") != std::string::npos) return true;
    return false;
  }
  ScratchDir dir;
};

// The size a device or FIFO reports is no bound: the bytes are counted as they are read.
TEST(Reliability, InputsThatNeverEndStopAtTheInputLimit) {
  Kb04 k;
  k.node("zero", S_IFCHR, 1, 5);
  const std::string limit = "holds more than 256 MiB, the most an input file may hold";
  Outcome item = run(k.dir.path(), {"link", "zero", "to.csv", "--model", "3pl", "--anchors", "1-36"});
  EXPECT_EQ(item.status, 1);
  EXPECT_EQ(item.err, "vordex link: zero: " + limit + "\n");

  fs::copy_file(data("graded/from.csv"), k.dir / "g.csv");
  Outcome cats = run(k.dir.path(), {"link", "g.csv", "g.csv", "--model", "graded", "--anchors", "1",
                                    "--from-format", "(4F10.5)", "--categories", "zero"});
  EXPECT_EQ(cats.status, 1);
  EXPECT_EQ(cats.err, "vordex link: zero: " + limit + "\n");

  write_file(k.dir / "m.csv", "id,from,to,model,anchors\nr1,zero,to.csv,3pl,1-36\n");
  Outcome batch = run(k.dir.path(), {"batch", "m.csv", "--out", "r.csv"});
  EXPECT_EQ(batch.status, 1);
  EXPECT_NE(read_file(k.dir / "r.csv").find("zero: " + limit), std::string::npos) << read_file(k.dir / "r.csv");

  // A FIFO fed without end, as <(yes ...) is.
  ASSERT_EQ(::mkfifo((k.dir / "fifo").c_str(), 0600), 0);
  const pid_t writer = fork();
  if (writer == 0) {
    std::signal(SIGPIPE, SIG_DFL);
    const int fd = open((k.dir / "fifo").c_str(), O_WRONLY);
    std::string block = "item,a,b,c\n";
    while (block.size() < 65536) block += "1,1.0,0.0,0.1\n";
    while (write(fd, block.data(), block.size()) > 0) {
    }
    _exit(0);
  }
  Outcome fifo = run(k.dir.path(), {"link", "fifo", "to.csv", "--model", "3pl", "--anchors", "1-36"});
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);
  EXPECT_EQ(fifo.status, 1);
  EXPECT_EQ(fifo.err, "vordex link: fifo: " + limit + "\n");
}

// Counting the records of a formatted file never keeps a line: a 2 GiB sparse file is one line.
TEST(Reliability, CountingRecordsStopsAtTheRecordLengthLimit) {
  Kb04 k;
  {
    const int fd = open((k.dir / "s.csv").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t(2) << 30), 0);
    close(fd);
  }
  Outcome o = run(k.dir.path(), {"link", "s.csv", "to.csv", "--model", "3pl", "--anchors", "1-36",
                                 "--from-format", "(3F10.5)"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "vordex link: s.csv: record 1 is longer than 1024 characters (error 3024)\n");
}

// A rename over a device would put a regular file in its place: devices are written in place,
// block devices refused, and a replaced file keeps its mode and its link.
TEST(Reliability, DestinationsThatAreNotRegularFilesStayWhatTheyAre) {
  Kb04 k;
  k.node("full", S_IFCHR, 1, 7);
  k.node("null", S_IFCHR, 1, 3);
  k.node("disk", S_IFBLK, 7, 200);
  fs::create_symlink("full", k.dir / "full-link");
  Outcome full = run(k.dir.path(), k.link({"--out", "full-link", "--csv", "r.csv"}));
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "vordex link: --out full-link: cannot be written (No space left on device)\n");
  EXPECT_TRUE(S_ISCHR(k.mode("full")));
  EXPECT_TRUE(S_ISLNK(k.mode("full-link")));
  EXPECT_FALSE(fs::exists(k.dir / "r.csv")) << "nothing written when one output fails";

  EXPECT_EQ(run(k.dir.path(), k.link({"--out", "null"})).status, 0);
  EXPECT_TRUE(S_ISCHR(k.mode("null")));

  Outcome disk = run(k.dir.path(), k.link({"--json", "disk"}));
  EXPECT_EQ(disk.status, 1);
  EXPECT_EQ(disk.err, "vordex link: --json disk: is a block device or a socket, which vordex does not write to\n");
  EXPECT_TRUE(S_ISBLK(k.mode("disk")));

  write_file(k.dir / "kept.csv", "old");
  chmod((k.dir / "kept.csv").c_str(), 0640);
  fs::create_symlink("kept.csv", k.dir / "kept-link.csv");
  EXPECT_EQ(run(k.dir.path(), k.link({"--csv", "kept-link.csv"})).status, 0);
  EXPECT_EQ(k.mode("kept.csv") & 07777, 0640u);
  EXPECT_TRUE(S_ISLNK(k.mode("kept-link.csv")));
  EXPECT_EQ(read_file(k.dir / "kept.csv").rfind("method,", 0), 0u);
  EXPECT_FALSE(k.any_temporary());
}

// A failed write of standard output is a failed run, for the table and for machine output alike.
TEST(Reliability, AFullStandardOutputIsAnError) {
  Kb04 k;
  for (std::vector<std::string> more : {std::vector<std::string>{}, {"--json", "-"}, {"--csv", "-"}}) {
    Outcome o = run(k.dir.path(), k.link(more), "/dev/full");
    EXPECT_EQ(o.status, 1) << (more.empty() ? "the table" : more[0]);
    EXPECT_EQ(o.err, "vordex link: standard output: cannot be written (No space left on device)\n");
  }
}

// Two spellings of one file are one file, for outputs against outputs and against inputs; the
// clash is refused before any work, so nothing is written.
TEST(Reliability, OneFileUnderTwoSpellingsIsRefusedBeforeAnyWork) {
  Kb04 k;
  fs::create_directory(k.dir / "sub");
  fs::copy_file(data("graded/from.csv"), k.dir / "g.csv");
  fs::copy_file(data("categories/graded.csv"), k.dir / "cats.csv");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {k.link({"--out", "o.csv", "--csv", "./o.csv"}), "vordex link: --out and --csv name the same file o.csv\n"},
      {k.link({"--json", "sub/../o.json", "--plot", "o.json"}),
       "vordex link: --plot and --json name the same file o.json\n"},
      {k.link({"--csv", "./sub/../from.csv"}), "vordex link: --csv ./sub/../from.csv would overwrite an item file\n"},
      {{"link", "g.csv", "g.csv", "--model", "graded", "--anchors", "1", "--from-format", "(4F10.5)",
        "--categories", "cats.csv", "--json", "./cats.csv"},
       "vordex link: --json ./cats.csv would overwrite the categories file\n"},
  };
  for (const Case& c : cases) {
    Outcome o = run(k.dir.path(), c.args);
    EXPECT_EQ(o.status, 2) << c.err;
    EXPECT_EQ(o.err, c.err);
  }
  EXPECT_FALSE(fs::exists(k.dir / "o.csv"));
  EXPECT_FALSE(fs::exists(k.dir / "o.json"));

  write_file(k.dir / "m.csv", "id,from,to,model,anchors\nr1,from.csv,to.csv,3pl,\"" + kKbAnchors + "\"\n");
  Outcome batch = run(k.dir.path(), {"batch", "m.csv", "--out", "rr.csv", "--json", "./rr.csv"});
  EXPECT_EQ(batch.status, 2);
  EXPECT_EQ(batch.err, "vordex batch: --out and --json name the same file rr.csv\n");
  EXPECT_FALSE(fs::exists(k.dir / "rr.csv"));
}

// Two runs in two pid namespaces have the same process id: a temporary named by it is another
// run's temporary. Here a run with pid 1 finds "o.csv.tmp-1" already there and leaves it alone.
TEST(Reliability, ATemporaryOfAnotherRunWithTheSamePidIsLeftAlone) {
  Kb04 k;
  if (run(k.dir.path(), {"--version"}, "stdout.txt", {"unshare", "--pid", "--fork"}).status != 0)
    GTEST_SKIP() << "no pid namespace here (unshare --pid needs root)";
  write_file(k.dir / "o.csv.tmp-1", "another run's bytes");
  Outcome o = run(k.dir.path(), k.link({"--csv", "o.csv"}), "stdout.txt", {"unshare", "--pid", "--fork"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(read_file(k.dir / "o.csv.tmp-1"), "another run's bytes");
  EXPECT_EQ(read_file(k.dir / "o.csv").rfind("method,", 0), 0u);
}

// Parameters far outside what a calibration gives are data errors naming the file, row and
// column: 1e308 once gave "converged" coefficients of 1e307.
TEST(Reliability, AbsurdItemParametersAreDataErrors) {
  Kb04 k;
  std::string from = read_file(k.dir / "from.csv");
  auto with_row4 = [&](const std::string& row) {
    std::size_t start = 0;
    for (int i = 0; i < 3; ++i) start = from.find('\n', start) + 1;
    std::size_t end = from.find('\n', start);
    return from.substr(0, start) + row + from.substr(end);
  };
  struct Case {
    std::string row, err;
  };
  const std::vector<Case> cases = {
      {"3,1e308,-0.71010,0.20870", "bad.csv:4: column 2 (a): '1e308': a slope lies in [1e-08, 1000]"},
      {"3,1000.5,-0.71010,0.20870", "bad.csv:4: column 2 (a): '1000.5': a slope lies in [1e-08, 1000]"},
      // Held away from 0 too: a subnormal slope gave MM a "converged" A of 5e-324.
      {"3,5e-324,-0.71010,0.20870", "bad.csv:4: column 2 (a): '5e-324': a slope lies in [1e-08, 1000]"},
      {"3,9.9e-9,-0.71010,0.20870", "bad.csv:4: column 2 (a): '9.9e-9': a slope lies in [1e-08, 1000]"},
      {"3,1.2,1e308,0.20870",
       "bad.csv:4: column 3 (b): '1e308': a location (difficulty, threshold or intercept) lies in [-1000, 1000]"},
      {"3,1.2,-1000.001,0.20870",
       "bad.csv:4: column 3 (b): '-1000.001': a location (difficulty, threshold or intercept) lies in [-1000, 1000]"},
  };
  for (const Case& c : cases) {
    write_file(k.dir / "bad.csv", with_row4(c.row));
    Outcome o = run(k.dir.path(), {"link", "bad.csv", "to.csv", "--model", "3pl", "--anchors", kKbAnchors});
    EXPECT_EQ(o.status, 1) << c.row;
    EXPECT_EQ(o.err, "vordex link: " + c.err + "\n");
  }
  // At the limits themselves the items are read (the linking may then not converge).
  write_file(k.dir / "edge.csv", with_row4("3,1000,-1000,0.2"));
  Outcome edge = run(k.dir.path(), {"link", "edge.csv", "to.csv", "--model", "3pl", "--anchors", kKbAnchors});
  EXPECT_EQ(edge.err.find("edge.csv"), std::string::npos) << edge.err;

  // A file read with a format is held to the same limits, naming the item.
  write_file(k.dir / "f.dat", "5000.00000   0.00000   0.20000\n");
  Outcome fmt = run(k.dir.path(), {"link", "f.dat", "to.csv", "--model", "3pl", "--anchors", "1", "--from-format",
                                   "(3F10.5)"});
  EXPECT_EQ(fmt.status, 1);
  EXPECT_EQ(fmt.err, "vordex link: f.dat: item 1 (read with (3F10.5)): the slope 5000 lies outside [1e-08, 1000]\n");
}

// The scaling constant lies in a stated range, and D times each slope within the slope limits:
// --D 10000 made HB and SL stop at their start after 0 iterations, 1e308 gave MM a NaN, and equate
// with --to-D 1e300 a step-shaped conversion, each with exit 0.
TEST(Reliability, TheScalingConstantAndItsSlopesAreHeldWithinLimits) {
  Kb04 k;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {k.link({"--D", "10000"}), 2, "vordex link: --D '10000': D lies in [0.001, 1000]"},
      {k.link({"--D", "1e308", "--method", "mm"}), 2, "vordex link: --D '1e308': D lies in [0.001, 1000]"},
      {k.link({"--from-D", "1e-4"}), 2, "vordex link: --from-D '1e-4': D lies in [0.001, 1000]"},
      {{"equate", "from.csv", "to.csv", "--model", "3pl", "--anchors", kKbAnchors, "--to-D", "1e300"}, 2,
       "vordex equate: --to-D '1e300': D lies in [0.001, 1000]"},
      // Within its range, D times a slope of the file (item 4's is 1.4443) still passes the limit.
      {k.link({"--D", "1000"}), 1,
       "vordex link: from.csv: item 4: D 1000 times the slope 1.4443 is 1444.3, beyond the slope limit [1e-08, 1000]"},
  };
  for (const Case& c : cases) {
    Outcome o = run(k.dir.path(), c.args);
    EXPECT_EQ(o.status, c.status) << c.err;
    EXPECT_EQ(o.err, c.err + "\n");
  }
  // A mixed file's own scaling cell is held to the same range, and its D times the row's slope.
  write_file(k.dir / "mixed.csv", "item,model,scaling,a,b\ng1,2pl,1e300,1,0\ng2,2pl,900,1.2,0\n");
  Outcome cell = run(k.dir.path(), {"link", "mixed.csv", "mixed.csv", "--anchors", "1"});
  EXPECT_EQ(cell.status, 1);
  EXPECT_EQ(cell.err, "vordex link: mixed.csv:2: column 3 (scaling): '1e300': D lies in [0.001, 1000]\n");
  write_file(k.dir / "mixed.csv", "item,model,scaling,a,b\ng1,2pl,1,1,0\ng2,2pl,900,1.2,0\n");
  Outcome product = run(k.dir.path(), {"link", "mixed.csv", "mixed.csv", "--anchors", "1"});
  EXPECT_EQ(product.status, 1);
  EXPECT_EQ(product.err,
            "vordex link: mixed.csv: item g2: D 900 times the slope 1.2 is 1080, beyond the slope limit [1e-08, 1000]\n");
}

TEST(Reliability, TheBootstrapSampleCountHasALimitTheHelpStates) {
  Kb04 k;
  const std::string most = std::to_string(kMaxBootstrapSamples);
  Outcome over = run(k.dir.path(), k.link({"--se", "bootstrap", "--bootstrap", std::to_string(kMaxBootstrapSamples + 1)}));
  EXPECT_EQ(over.status, 2);
  EXPECT_EQ(over.err, "vordex link: --bootstrap '" + std::to_string(kMaxBootstrapSamples + 1) +
                          "': expected a whole number of bootstrap samples from 2 to " + most + "\n");
  EXPECT_EQ(run(k.dir.path(), {"link", "--help"}).status, 0);
  EXPECT_NE(read_file(k.dir / "stdout.txt").find("(default 1000, at most " + most + ")"), std::string::npos);
}

// Item, form and file names are bytes; one that is not UTF-8 used to stop the JSON output
// with an internal error (exit 1, nothing written). Now each command writes its JSON with the byte
// replaced by U+FFFD, and the table with the name as read.
TEST(Reliability, NamesThatAreNotUtf8AreWrittenToJsonWithAReplacementCharacter) {
  ScratchDir dir("vordex-utf8");
  write_file(dir / "x.csv", "item,a,b,c\n\xff" "1,1.2,-1,0.2\n2,0.8,0,0.1\n3,1.5,1,0.15\n4,1,0.5,0\n");
  write_file(dir / "y.csv", "item,a,b,c\n\xff" "1,1,-0.8,0.2\n2,0.7,0.3,0.1\n3,1.3,1.2,0.15\n4,0.9,0.6,0\n");
  write_file(dir / "\xfd.csv", read_file(dir / "x.csv"));
  write_file(dir / "plan.csv", "from,to,from_file,to_file,model\n\xfeX,Y,x.csv,y.csv,3pl\n");
  const std::vector<std::vector<std::string>> cases = {
      {"link", "x.csv", "y.csv", "--model", "3pl", "--anchors", "1-4", "--json", "-"},
      {"equate", "\xfd.csv", "y.csv", "--model", "3pl", "--A", "1.1", "--K", "0.2", "--json", "-"},
      {"chain", "plan.csv", "--method", "mm,hb,haberman", "--json", "-"},
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(args[0]);
    Outcome o = run(dir.path(), args);
    EXPECT_EQ(o.status, 0) << o.err;
    const std::string out = read_file(dir / "stdout.txt");
    EXPECT_NE(out.find("\xef\xbf\xbd"), std::string::npos) << out.substr(0, 200);
    EXPECT_EQ(out.find('\xff'), std::string::npos);
    EXPECT_EQ(out.find('\xfe'), std::string::npos);
    EXPECT_EQ(out.find('\xfd'), std::string::npos);
  }
}

// A typed format carries the models the dialog reads. Every other model is refused by every
// reader before any work (an mcm file read with a format once ended in a segfault, and gpcm
// dropped a column and wrote records its format no longer matched); for the models it carries no
// reader crashes, whatever the file holds.
TEST(Reliability, EveryModelReadWithATypedFormatIsReadOrRefused) {
  ScratchDir dir("vordex-format-models");
  write_file(dir / "f.txt", " 1.0  0.5  0.1\n 1.2 -0.3  0.2\n 0.8  0.1  0.1\n 1.1  0.9  0.1\n");
  write_file(dir / "t.txt", read_file(dir / "f.txt"));
  const std::vector<std::string> fmt = {"--from-format", "(3F5.1)", "--to-format", "(3F5.1)", "--from-items", "4",
                                        "--to-items", "4", "--anchors", "1-4"};
  for (int m = 0; m <= int(Model::Mcm); ++m) {
    const std::string model(model_name(Model(m)));
    const bool carried = format_carries(Model(m));
    write_file(dir / "m.csv", "id,from,to,model,method,from_format,to_format,from_items,to_items,anchors\n"
                              "r1,f.txt,t.txt," + model + ",hb,(3F5.1),(3F5.1),4,4,1-4\n");
    write_file(dir / "plan.csv", "from,to,from_file,to_file,model,from_format,to_format,from_items,to_items,anchors\n"
                                 "X,Y,f.txt,t.txt," + model + ",(3F5.1),(3F5.1),4,4,1-4\n");
    struct Reader {
      std::vector<std::string> args;
      int refused;  // the exit status of a refusal
      const char* report;  // where the refusal is written: standard error, or this file
    };
    std::vector<Reader> readers = {
        {{"link", "f.txt", "t.txt", "--model", model, "--method", "hb", "--out", "out.txt"}, 2, nullptr},
        {{"equate", "f.txt", "t.txt", "--model", model, "--link-method", "hb", "--csv", "out.txt"}, 2, nullptr},
        {{"batch", "m.csv", "--out", "rows.csv"}, 1, "rows.csv"},
        {{"chain", "plan.csv", "--method", "hb", "--csv", "out.txt"}, 2, nullptr},
    };
    for (Reader& r : readers) {
      if (r.args[0] == "link" || r.args[0] == "equate") r.args.insert(r.args.end(), fmt.begin(), fmt.end());
      SCOPED_TRACE(model + " " + r.args[0]);
      fs::remove(dir / "out.txt");
      const Outcome o = run(dir.path(), r.args);
      const std::string said = r.report ? read_file(dir / r.report) : o.err;
      const std::string refusal = "f.txt: --model " + model + ": a typed format carries 1pl, 2pl, 3pl, graded or nominal";
      EXPECT_NE(o.status, -1) << "killed by a signal";
      if (carried) {
        EXPECT_EQ(said.find(refusal), std::string::npos) << said;
      } else {
        EXPECT_EQ(o.status, r.refused) << said;
        EXPECT_NE(said.find(refusal), std::string::npos) << said;
        EXPECT_FALSE(fs::exists(dir / "out.txt"));
      }
    }
  }
}

// A file saved as UTF-16 (a spreadsheet's "Unicode text") holds NUL bytes: every reader says so,
// naming the file, where a plan once said "unknown column '\xff\xfef'".
TEST(Reliability, EveryReaderRefusesAFileWithNulBytes) {
  Kb04 k;
  auto utf16 = [](const std::string& text) {
    std::string out = "\xff\xfe";
    for (char c : text) out += std::string(1, c) + '\0';
    return out;
  };
  fs::copy_file(data("graded/from.csv"), k.dir / "g.csv");
  write_file(k.dir / "items.csv", utf16(read_file(k.dir / "from.csv")));
  write_file(k.dir / "pairs.csv", utf16("from,to\n3,3\n"));
  write_file(k.dir / "pop.csv", utf16("theta,weight\n0,1\n"));
  write_file(k.dir / "cats.csv", utf16("test,item,categories\nfrom,1,4\n"));
  write_file(k.dir / "cov.csv", utf16("param,3:a\n3:a,0.01\n"));
  write_file(k.dir / "plan.csv", utf16("from,to,from_file,to_file,model\nX,Y,from.csv,to.csv,3pl\n"));
  write_file(k.dir / "m.csv", utf16("id,from,to,model\nr1,from.csv,to.csv,3pl\n"));
  struct Case {
    std::vector<std::string> args;
    std::string file;
    int status;
  };
  const std::vector<Case> cases = {
      {{"link", "items.csv", "to.csv", "--model", "3pl"}, "items.csv", 1},
      {{"link", "from.csv", "to.csv", "--model", "3pl", "--pairs", "pairs.csv"}, "pairs.csv", 1},
      {{"equate", "from.csv", "to.csv", "--model", "3pl", "--anchors", kKbAnchors, "--pop1", "pop.csv"}, "pop.csv", 1},
      {{"link", "g.csv", "g.csv", "--model", "graded", "--anchors", "1", "--from-format", "(4F10.5)", "--categories",
        "cats.csv"},
       "cats.csv", 1},
      {k.link({"--se", "delta", "--from-cov", "cov.csv"}), "cov.csv", 1},
      {{"chain", "plan.csv"}, "plan.csv", 2},
      {{"batch", "m.csv", "--out", "r.csv"}, "m.csv", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Outcome o = run(k.dir.path(), c.args);
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_NE(o.err.find(c.file + ":1: the file holds NUL bytes: it is not a text file (saved as UTF-16, say"),
              std::string::npos)
        << o.err;
  }
}

// Every size has a stated limit, said in --help and in the message that refuses beyond it: the
// forms of a chain, the paths from a form to the base, the bytes of a chain's forms, the items and
// score points of an equated form. At the limit the work is done.
TEST(Reliability, SizeLimitsAreStatedInTheHelpAndRefusedBeyond) {
  ScratchDir dir("vordex-limits");
  // Six items of one name set: every pair of forms links on the names both hold.
  const std::string form = "item,a,b,c\nI1,1.1,-1.2,0.2\nI2,0.8,-0.4,0.1\nI3,1.3,0.1,0.15\nI4,0.9,0.6,0.2\n"
                           "I5,1.2,1.1,0.1\nI6,0.7,1.6,0.25\n";
  write_file(dir / "f.csv", form);
  // One file may be named for one form only, so the line's forms each get a copy.
  auto line_files = [&](std::size_t forms) {
    std::string plan = "from,to,from_file,to_file,model\n";
    for (std::size_t k = 0; k < forms; ++k)
      if (!fs::exists(dir / ("f" + std::to_string(k) + ".csv"))) write_file(dir / ("f" + std::to_string(k) + ".csv"), form);
    for (std::size_t k = 1; k < forms; ++k)
      plan += "F" + std::to_string(k) + ",F" + std::to_string(k - 1) + ",f" + std::to_string(k) + ".csv,f" +
              std::to_string(k - 1) + ".csv,3pl\n";
    return plan;
  };
  write_file(dir / "over.csv", line_files(chain::kMostForms + 1));
  Outcome over = run(dir.path(), {"chain", "over.csv", "--method", "mm", "--csv", "r.csv"});
  EXPECT_EQ(over.status, 2);
  EXPECT_EQ(over.err, "vordex chain: over.csv: the plan names 1001 forms; a chain links at most 1000\n");
  write_file(dir / "at.csv", line_files(chain::kMostForms));
  Outcome at = run(dir.path(), {"chain", "at.csv", "--method", "mm", "--csv", "r.csv"});
  EXPECT_EQ(at.status, 0) << at.err;

  // Fourteen diamonds in a row: 2^14 paths from the far end to the base.
  std::string diamonds = "from,to,from_file,to_file,model\n";
  for (int d = 0; d < 14; ++d) {
    const std::string top = "A" + std::to_string(d), next = "A" + std::to_string(d + 1);
    for (const char* side : {"L", "R"}) {
      const std::string mid = std::string(side) + std::to_string(d);
      diamonds += next + "," + mid + ",f" + std::to_string(3 * d + 3) + ".csv,f" + std::to_string(3 * d + (side[0] == 'L' ? 1 : 2)) + ".csv,3pl\n";
      diamonds += mid + "," + top + ",f" + std::to_string(3 * d + (side[0] == 'L' ? 1 : 2)) + ".csv,f" + std::to_string(3 * d) + ".csv,3pl\n";
    }
  }
  write_file(dir / "paths.csv", diamonds);
  Outcome paths = run(dir.path(), {"chain", "paths.csv", "--method", "mm", "--paths", "average", "--csv", "r.csv"});
  EXPECT_EQ(paths.status, 1);
  EXPECT_NE(paths.err.find("more than 10000 paths from one form to the base"), std::string::npos) << paths.err;

  // Two sparse forms of 600 MiB each: refused by their sizes, before either is read.
  for (const char* big : {"big1.csv", "big2.csv"}) {
    const int fd = open((dir / big).c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t(600) << 20), 0);
    close(fd);
  }
  write_file(dir / "big.csv", "from,to,from_file,to_file,model\nX,Y,big1.csv,big2.csv,3pl\n");
  Outcome bytes = run(dir.path(), {"chain", "big.csv", "--method", "mm"});
  EXPECT_EQ(bytes.status, 1);
  EXPECT_EQ(bytes.err, "vordex chain: big.csv: the forms' item files hold 1200 MiB together; a chain reads at most 1024 MiB\n");

  // An equated form of one item more than the limit.
  std::string many = "item,a,b,c\n";
  for (std::size_t i = 0; i <= link::kMostScoredItems; ++i) many += "I" + std::to_string(i) + ",1,0,0.2\n";
  write_file(dir / "many.csv", many);
  Outcome items = run(dir.path(), {"equate", "many.csv", "f.csv", "--model", "3pl", "--A", "1", "--K", "0"});
  EXPECT_EQ(items.status, 1);
  EXPECT_EQ(items.err, "vordex equate: the FROM form scores 10001 items; an equating scores at most 10000 items per form\n");

  EXPECT_EQ(run(dir.path(), {"chain", "--help"}).status, 0);
  EXPECT_NE(read_file(dir / "stdout.txt").find("Limits: at most 1000 forms, 10000 paths from a form to the base, 1024 MiB "
                                                "of item files together (each at most 256 MiB)."),
            std::string::npos);
  EXPECT_EQ(run(dir.path(), {"equate", "--help"}).status, 0);
  EXPECT_NE(read_file(dir / "stdout.txt").find("Limits: at most 10000 scored items and 20001 score points per form."),
            std::string::npos);
}

}  // namespace
}  // namespace vordex::link
