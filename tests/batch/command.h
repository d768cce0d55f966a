// Test helpers: run the built program with arguments in a directory, to its end or until killed.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/contract.h"
#include "support/scratch.h"

namespace vordex::testing {

namespace fs = std::filesystem;

using test_support::read_file;
using test_support::ScratchDir;
using test_support::write_file;

struct Outcome {
  int status = -1;  // exit status; -1 when killed by a signal
  std::string out, err;
};

// Starts argv[0] with the arguments in dir, standard output and error to files there; returns the pid.
inline pid_t start(const std::vector<std::string>& argv, const fs::path& dir, const std::string& tag = "run") {
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open((tag + ".stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open((tag + ".stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    alarm(300);  // a run caught in a loop ends with SIGALRM
    execv(args[0], args.data());
    _exit(127);
  }
  return pid;
}

inline Outcome finish(pid_t pid, const fs::path& dir, const std::string& tag = "run") {
  int ws = 0;
  waitpid(pid, &ws, 0);
  Outcome o;
  o.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
  o.out = read_file(dir / (tag + ".stdout"));
  o.err = read_file(dir / (tag + ".stderr"));
  return o;
}

// Runs the command to its end in dir.
inline Outcome run(const std::vector<std::string>& argv, const fs::path& dir) {
  Outcome o = finish(start(argv, dir), dir);
  test_support::check_machine_outputs(std::vector<std::string>(argv.begin() + (argv.empty() ? 0 : 1), argv.end()), dir,
                                      o.out, o.status);
  return o;
}

// A study folder, study/ in a scratch directory; the program runs from the scratch directory, so
// that a manifest's relative paths are what is tested.
struct StudyDir {
  ScratchDir scratch;
  fs::path dir = scratch / "study";
  // `vordex batch study/manifest.csv` and the arguments.
  Outcome batch(std::vector<std::string> args) {
    args.insert(args.begin(), {VORDEX_BINARY, "batch", "study/manifest.csv"});
    return run(args, scratch.path());
  }
  std::string file(const std::string& name) { return read_file(scratch / name); }
};

}  // namespace vordex::testing
