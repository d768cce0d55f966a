// Stop and pause: the end of a run on its own terms, and the pause that runs the commands typed
// at it.
#include "fmtio/stop.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <ostream>
#include <string>

#include "fmtio/errors.h"
#include "fmtio/limits.h"

extern char** environ;

namespace vordex::fmtio {

namespace {

// The longest command line a pause accepts; a longer one is refused, never cut and run.
constexpr std::size_t kMaxCommand = 4096;

// Runs one command typed at a pause and waits for it.
void run_command(const std::string& line, std::ostream& out, std::ostream& err) {
  if (line.find('\0') != std::string::npos) {  // it would run cut short at the NUL
    err << "The command contains a NUL character and was not run.\n";
    return;
  }
  const char* comspec = std::getenv("COMSPEC");
  std::string interpreter = (comspec && *comspec) ? comspec : "/bin/sh";
  out.flush();
  err.flush();

  // While the command runs, the interrupt and quit keys reach it and not this run (as the
  // C library's system() does); the command starts with the dispositions this run had.
  struct sigaction ignore {}, old_int {}, old_quit {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  if (old_int.sa_handler != SIG_IGN) sigaddset(&defaults, SIGINT);
  if (old_quit.sa_handler != SIG_IGN) sigaddset(&defaults, SIGQUIT);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

  std::string dash_c = "-c";
  std::string command = line;
  char* argv[] = {interpreter.data(), dash_c.data(), command.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, interpreter.c_str(), nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  if (rc == 0) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  if (rc != 0) {
    err << "The command interpreter " << interpreter << " could not be started: " << std::strerror(rc)
         << "\n";
    err.flush();
  }
}

}  // namespace

void stop_run(int code) { throw StopRun{code}; }

void pause_run(std::istream& in, std::ostream& out, std::ostream& err, std::string_view message) {
  out.flush();
  err << "\nExecution suspended : " << message << "\n";
  err.flush();
  for (;;) {
    // One line up to the line feed, a carriage return before it dropped; a line beginning
    // with Ctrl-Z is the console's end of input.
    std::string line;
    bool too_long = false;
    int c = 0;
    while ((c = in.get()) != std::char_traits<char>::eof() && c != '\n') {
      if (line.size() < kMaxCommand + 1)
        line.push_back(char(c));
      else
        too_long = true;
    }
    const bool at_end = (c == std::char_traits<char>::eof());
    if (!line.empty() && line.back() == '\r' && !too_long) line.pop_back();
    if (line.empty() || line[0] == kCtrlZ) return;  // resume
    if (too_long || line.size() > kMaxCommand) {
      err << "The command is longer than " << kMaxCommand << " characters and was not run.\n";
    } else {
      run_command(line, out, err);
    }
    if (at_end) return;
  }
}

}  // namespace vordex::fmtio
