// Where the outputs of every command may go, as a user meets it: no input of any kind is replaced
// by an output (by its name, another spelling, a hard link, or as standard input), and standard
// output is never written under two names. Each clash is refused before any work, with exit 2,
// every file as it was and no output made.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/scratch.h"

namespace vordex::cli {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::ScratchDir;
using test_support::write_file;

const fs::path kKb04 = fs::path(VORDEX_SOURCE_DIR) / "tests" / "link" / "data" / "kb04-3pl";
const std::string kAnchors = "3,6,9,12,15,18,21,24,27,30,33,36";

struct Outcome {
  int status = -1;
  std::string err;
};

// How standard input and output are connected: a file of the folder (appended to with >>), or the
// test's own (stdin) and a file of its own (stdout).
struct Streams {
  std::string in, out = "stdout.txt";
  bool append = false;
};

Outcome run(const fs::path& dir, const std::vector<std::string>& args, const Streams& s = {}) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    const int out = open(s.out.c_str(), O_WRONLY | O_CREAT | (s.append ? O_APPEND : O_TRUNC), 0644);
    const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
    if (!s.in.empty()) {
      const int in = open(s.in.c_str(), O_RDONLY);
      if (in < 0 || dup2(in, 0) < 0) _exit(127);
    }
    alarm(60);
    std::vector<char*> argv{const_cast<char*>(VORDEX_BINARY)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(VORDEX_BINARY, argv.data());
    _exit(127);
  }
  int ws = 0;
  waitpid(pid, &ws, 0);
  return {WIFEXITED(ws) ? WEXITSTATUS(ws) : -1, read_file(dir / "stderr.txt")};
}

// Every input file a command can be given, each a copy of something it reads (the clash is refused
// before anything is read), and the commands around them.
struct Inputs {
  Inputs() {
    fs::copy_file(kKb04 / "from.csv", dir / "from.csv");
    fs::copy_file(kKb04 / "to.csv", dir / "to.csv");
    fs::create_hard_link(dir / "from.csv", dir / "from-link.csv");
    write_file(dir / "pairs.csv", "from,to\n3,3\n6,6\n9,9\n");
    write_file(dir / "pop.csv", "theta,weight\n-1,0.5\n1,0.5\n");
    write_file(dir / "cats.csv", "test,item,categories,high\nfrom,1,4,4\n");
    write_file(dir / "cov.csv", "param,3:a\n3:a,0.01\n");
    write_file(dir / "plan.csv", "from,to,from_file,to_file,pairs\nX,Y,from.csv,to.csv,pairs.csv\n");
    write_file(dir / "m.csv", "id,from,to,pairs,equate,pop1\nr1,from.csv,to.csv,pairs.csv,ose,pop.csv\n");
    for (const char* f : {"from.csv", "to.csv", "pairs.csv", "pop.csv", "cats.csv", "cov.csv", "plan.csv", "m.csv"})
      before[f] = read_file(dir / f);
  }
  static std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& more) {
    a.insert(a.end(), more.begin(), more.end());
    return a;
  }
  std::vector<std::string> link(const std::vector<std::string>& more) const {
    return with({"link", "from.csv", "to.csv", "--model", "3pl", "--anchors", kAnchors}, more);
  }
  std::vector<std::string> equate(const std::vector<std::string>& more) const {
    return with({"equate", "from.csv", "to.csv", "--model", "3pl", "--anchors", kAnchors}, more);
  }
  // Every input as it was, and no file but the inputs and the streams.
  void unchanged() const {
    for (const auto& [f, text] : before) EXPECT_EQ(read_file(dir / f), text) << f;
    for (const auto& e : fs::directory_iterator(dir.path())) {
      const std::string name = e.path().filename().string();
      EXPECT_TRUE(before.contains(name) || name == "from-link.csv" || name == "stdout.txt" || name == "stderr.txt")
          << name << " was written";
    }
  }
  ScratchDir dir{"vordex-targets"};
  std::map<std::string, std::string> before;
};

TEST(Targets, NoOutputOfAnyCommandReplacesAnyInput) {
  Inputs in;
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      // Population files, every output of equate.
      {in.equate({"--pop1", "pop.csv", "--csv", "pop.csv"}), "--csv pop.csv would overwrite a population file"},
      {in.equate({"--pop1", "pop.csv", "--json", "./pop.csv"}), "--json ./pop.csv would overwrite a population file"},
      {in.equate({"--pop2", "pop.csv", "--plot", "pop.csv"}), "--plot pop.csv would overwrite a population file"},
      // The pairs file, in link, equate and a chain plan's pairs column.
      {{"link", "from.csv", "to.csv", "--model", "3pl", "--pairs", "pairs.csv", "--out", "pairs.csv"},
       "--out pairs.csv would overwrite the pairs file"},
      {{"link", "from.csv", "to.csv", "--model", "3pl", "--pairs", "pairs.csv", "--csv", "pairs.csv"},
       "--csv pairs.csv would overwrite the pairs file"},
      {{"equate", "from.csv", "to.csv", "--model", "3pl", "--pairs", "pairs.csv", "--csv", "pairs.csv"},
       "--csv pairs.csv would overwrite the pairs file"},
      {{"chain", "plan.csv", "--model", "3pl", "--csv", "pairs.csv"},
       "--csv pairs.csv would overwrite the pairs file of plan row 1"},
      {{"chain", "plan.csv", "--model", "3pl", "--json", "plan.csv"}, "--json plan.csv would overwrite the plan"},
      // Covariance and categories files.
      {in.link({"--se", "delta", "--from-cov", "cov.csv", "--json", "cov.csv"}),
       "--json cov.csv would overwrite a covariance file"},
      {in.equate({"--to-cov", "cov.csv", "--csv", "cov.csv"}), "--csv cov.csv would overwrite a covariance file"},
      {in.link({"--from-format", "(4F10.5)", "--categories", "cats.csv", "--plot", "cats.csv"}),
       "--plot cats.csv would overwrite the categories file"},
      // A batch row's files, and the manifest.
      {{"batch", "m.csv", "--out", "pop.csv", "--equate-out", "e.csv"},
       "--out pop.csv would overwrite a population file of row r1"},
      {{"batch", "m.csv", "--json", "pairs.csv", "--equate-out", "e.csv"},
       "--json pairs.csv would overwrite the pairs file of row r1"},
      {{"batch", "m.csv", "--out", "r.csv", "--equate-out", "m.csv"}, "--equate-out m.csv would overwrite the manifest"},
      // An item file under a hard link of its own: one file by device and inode.
      {in.link({"--csv", "from-link.csv"}), "--csv from-link.csv would overwrite an item file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + ": " + c.err);
    const Outcome o = run(in.dir.path(), c.args);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "vordex " + c.args[0] + ": " + c.err + "\n");
    in.unchanged();
  }
}

// Standard input is a file a command reads when an input is "-", and standard output is written
// under one name only: --csv - beside --json /dev/stdout once lost the CSV (exit 0), and
// batch --out - beside --equate-out /dev/stdout tore its lines.
TEST(Targets, StandardInputAndOutputAreFilesUnderEveryName) {
  Inputs in;
  struct Case {
    std::vector<std::string> args;
    Streams streams;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"link", "-", "to.csv", "--model", "3pl", "--anchors", kAnchors, "--out", "from-link.csv"}, {"from.csv"},
       "--out from-link.csv would overwrite an item file (standard input)"},
      {{"equate", "from.csv", "to.csv", "--model", "3pl", "--anchors", kAnchors, "--pop1", "-", "--csv", "pop.csv"},
       {"pop.csv"}, "--csv pop.csv would overwrite a population file (standard input)"},
      {in.link({"--csv", "-", "--json", "/dev/stdout"}), {},
       "--json /dev/stdout is standard output, which --csv - is written to: name one of them only"},
      {in.link({"--json", "out.txt"}), {"", "out.txt"},
       "--json out.txt is standard output, which the table is written to: name one of them only"},
      {{"batch", "m.csv", "--out", "-", "--equate-out", "/dev/stdout"}, {},
       "--equate-out /dev/stdout is standard output, which --out - is written to: name one of them only"},
      {{"chain", "plan.csv", "--model", "3pl", "--csv", "/dev/stdout"}, {},
       "--csv /dev/stdout is standard output, which the table is written to: name one of them only"},
      {in.link({}), {"", "from.csv", true}, "standard output is from.csv, an item file: the table would be written into it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const std::string out_before = c.streams.out == "stdout.txt" ? "" : read_file(in.dir / c.streams.out);
    const Outcome o = run(in.dir.path(), c.args, c.streams);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "vordex " + c.args[0] + ": " + c.err + "\n");
    if (c.streams.out == "stdout.txt") EXPECT_EQ(read_file(in.dir / "stdout.txt"), "");
    if (c.streams.out == "out.txt") fs::remove(in.dir / "out.txt");
    in.unchanged();
  }
  // The null device keeps nothing to lose: standard output and an output may both be it.
  const Outcome null = run(in.dir.path(), in.link({"--csv", "/dev/null"}), {"", "/dev/null"});
  EXPECT_EQ(null.status, 0) << null.err;
}

// A file name with a line break (or a tab, a quote) is quoted in every message, so that each
// message stays one line: the name was printed raw.
TEST(Targets, NamesWithLineBreaksAreQuotedInMessages) {
  Inputs in;
  write_file(in.dir / "bad\nname.csv", "item,a,b,c\n1,x,0,0.2\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"link", "bad\nname.csv", "to.csv", "--model", "3pl"}, 1,
       "vordex link: 'bad\\nname.csv':2: column 2 (a): 'x' is not a number"},
      {{"link", "gone\n.csv", "to.csv", "--model", "3pl"}, 1,
       "vordex link: 'gone\\n.csv': cannot be opened: the file does not exist"},
      {in.link({"--csv", "two\tparts's.csv", "--out", "two\tparts's.csv"}), 2,
       "vordex link: --out and --csv name the same file 'two\\tparts\\'s.csv'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const Outcome o = run(in.dir.path(), c.args);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.err.rfind(c.err, 0), 0u) << o.err;
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "one line: " << o.err;
  }
}

}  // namespace
}  // namespace vordex::cli
