// End-to-end helpers: run the built program on scripted answers in a fresh scratch directory,
// capture what it shows and writes, and read its files back.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <sstream>
#include <stdexcept>
#include <string>
#include <memory>
#include <utility>
#include <vector>

#include "support/contract.h"
#include "support/scratch.h"

namespace vordex::e2e {

namespace fs = std::filesystem;

using test_support::read_file;
using test_support::write_file;

// A file of the repository's test data: tests/e2e/data/<rel>.
inline fs::path data_path(const std::string& rel) {
  return fs::path(VORDEX_SOURCE_DIR) / "tests" / "e2e" / "data" / rel;
}

// Console answers, one per line, each ended by a line feed as typed.
inline std::string answers(std::initializer_list<std::string> lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

// Splits a file's text into its records at CR LF (a final record without one is kept).
inline std::vector<std::string> records(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      out.push_back(text.substr(start));
      break;
    }
    out.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return out;
}

// Replaces the clock-dependent lines of a listing (the date, the start and end times) by
// fixed text, keeping everything else byte for byte.
inline std::string mask_clock(const std::string& listing) {
  static const std::pair<const char*, const char*> kStamps[] = {
      {" DATE: ", " DATE: <masked>"},
      {" START TIME= ", " START TIME= <masked>"},
      {"       END TIME= ", "       END TIME= <masked>"},
  };
  std::string out;
  std::size_t start = 0;
  while (start < listing.size()) {
    std::size_t end = listing.find('\n', start);
    std::size_t next = end == std::string::npos ? listing.size() : end + 1;
    std::string line = listing.substr(start, next - start);
    for (const auto& [prefix, masked] : kStamps) {
      if (line.rfind(prefix, 0) == 0) {
        std::string ending = line.size() >= 2 && line.ends_with("\r\n") ? "\r\n"
                             : line.ends_with("\n")                    ? "\n"
                                                                       : "";
        line = std::string(masked) + ending;
        break;
      }
    }
    out += line;
    start = next;
  }
  return out;
}

// The text up to and including the first line that begins with prefix (the whole text when
// there is none).
inline std::string up_to_line(const std::string& text, const std::string& prefix) {
  std::size_t pos = text.rfind(prefix, 0) == 0 ? 0 : text.find("\n" + prefix);
  if (pos == std::string::npos) return text;
  std::size_t end = text.find('\n', pos == 0 ? 0 : pos + 1);
  return end == std::string::npos ? text : text.substr(0, end + 1);
}

// One run of the program and what it left behind.
struct RunResult {
  int status = -1;   // exit status (-1 when it did not exit normally)
  std::string out;   // standard output: the console transcript
  std::string err;   // standard error: stop, pause and error messages
  fs::path dir;      // the working directory of the run (kept until the result is destroyed)
  std::unique_ptr<test_support::ScratchDir> scratch;  // holds dir

  std::string file(const std::string& name) const { return read_file(dir / name); }
  bool exists(const std::string& name) const { return fs::exists(dir / name); }
  // The listing with its clock lines masked.
  std::string listing() const { return mask_clock(file("VORDEXNP.OUT")); }

  RunResult() = default;
  RunResult(RunResult&&) noexcept = default;
  ~RunResult() {
    if (scratch && std::getenv("VORDEX_E2E_KEEP") != nullptr) scratch->keep();  // set it to keep the files
  }
};

// Runs VORDEX_BINARY (or the program named by binary) in a fresh directory holding the given
// files (name in the run directory, source path), with standard input read from stdin_path and
// the given command-line arguments. A run that outlives the time limit is killed and reported
// with status -1.
inline RunResult run_vordex_reading(const fs::path& stdin_path,
                                    const std::vector<std::pair<std::string, fs::path>>& files = {},
                                    int time_limit_seconds = 120, const std::string& binary = VORDEX_BINARY,
                                    const std::vector<std::string>& args = {}) {
  RunResult run;
  run.scratch = std::make_unique<test_support::ScratchDir>("vordex-e2e");
  const fs::path base = run.scratch->path();
  run.dir = base / "run";
  fs::create_directory(run.dir);
  for (const auto& [name, source] : files) {
    fs::create_directories((run.dir / name).parent_path());
    fs::copy_file(source, run.dir / name, fs::copy_options::overwrite_existing);
  }

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (chdir(run.dir.c_str()) != 0) _exit(127);
    if (!freopen(stdin_path.c_str(), "rb", stdin) || !freopen((base / "stdout").c_str(), "wb", stdout) ||
        !freopen((base / "stderr").c_str(), "wb", stderr)) {
      _exit(127);
    }
    alarm(unsigned(time_limit_seconds));  // a run caught in a loop ends with SIGALRM
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  run.out = read_file(base / "stdout");
  run.err = read_file(base / "stderr");
  test_support::check_machine_outputs(args, run.dir, run.out, run.status);
  return run;
}

// As run_vordex_reading, with the answers given as text.
inline RunResult run_vordex(const std::string& stdin_text,
                            const std::vector<std::pair<std::string, fs::path>>& files = {},
                            int time_limit_seconds = 120, const std::string& binary = VORDEX_BINARY,
                            const std::vector<std::string>& args = {}) {
  test_support::ScratchDir answers("vordex-answers");
  write_file(answers.path() / "stdin", stdin_text);
  return run_vordex_reading(answers.path() / "stdin", files, time_limit_seconds, binary, args);
}

}  // namespace vordex::e2e
