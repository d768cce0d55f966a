// The answers file read on standard input is a file the run uses: no file the run writes may be
// it, under any name (a hard link, an absolute path); the listing's own name ends the run before
// anything is written.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "e2e/e2e_util.h"

namespace vordex::e2e {
namespace {

const fs::path kKb04 = fs::path(VORDEX_SOURCE_DIR) / "examples" / "kb04-3pl-normal";

// Runs the dialog in dir with standard input read from the file `answers` there.
int run_in(const fs::path& dir, const std::string& answers) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    const int in = open(answers.c_str(), O_RDONLY);
    const int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(127);
    alarm(60);
    execl(VORDEX_BINARY, VORDEX_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  int ws = 0;
  waitpid(pid, &ws, 0);
  return WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
}

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

TEST(AnswersFile, NoOutputMayReplaceTheAnswersFile) {
  test_support::ScratchDir dir("vordex-answers-file");
  for (const char* f : {"formx.dat", "formy.dat", "thetas.dat"}) fs::copy_file(kKb04 / f, dir / f);
  const std::string self = (dir / "self.txt").string();
  // The example's answers, each output first named as the answers file itself (by its absolute
  // path, then by a hard link), then by its own name: only the refused question is asked again.
  std::string text = read_file(kKb04 / "answers.txt");
  auto insert_before = [&](const std::string& line, const std::string& names) {
    const std::size_t at = text.find("\n" + line + "\n");
    ASSERT_NE(at, std::string::npos) << line;
    text.insert(at + 1, names);
  };
  insert_before("formx-on-y.dat", self + "\nhard.txt\n");
  insert_before("thetas-on-y.dat", "hard.txt\n" + self + "\n");
  write_file(dir / "self.txt", text);
  fs::create_hard_link(dir / "self.txt", dir / "hard.txt");

  EXPECT_EQ(run_in(dir.path(), "self.txt"), 0) << read_file(dir / "stdout.txt");
  EXPECT_EQ(read_file(dir / "self.txt"), text);
  const std::string console = read_file(dir / "stdout.txt");
  EXPECT_EQ(count(console, "FILE " + self + " IS ALREADY USED AS THE ANSWERS FILE"), 2);
  EXPECT_EQ(count(console, "FILE hard.txt IS ALREADY USED AS THE ANSWERS FILE"), 2);
  EXPECT_TRUE(fs::exists(dir / "formx-on-y.dat"));
  EXPECT_TRUE(fs::exists(dir / "thetas-on-y.dat"));

  // Answers read from the listing's own name: the run ends before the listing is written.
  fs::rename(dir / "self.txt", dir / "VORDEXNP.OUT");
  EXPECT_EQ(run_in(dir.path(), "VORDEXNP.OUT"), 1);
  EXPECT_EQ(read_file(dir / "VORDEXNP.OUT"), text);
  EXPECT_NE(read_file(dir / "stdout.txt").find("FILE VORDEXNP.OUT IS ALREADY USED AS THE ANSWERS FILE"),
            std::string::npos);
}

}  // namespace
}  // namespace vordex::e2e
