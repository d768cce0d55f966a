// Benchmark helper: runs a program to its end as a whole process, its output thrown away.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

namespace vordex::bench {

// True when the program started and exited with status 0; `cpu`, when given, receives the
// process's processor time (user and system) in seconds, which a shared machine disturbs less
// than the wall time.
inline bool run_quiet(std::vector<std::string> args, double* cpu = nullptr) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const bool started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage use{};
  if (started) wait4(pid, &status, 0, &use);
  if (cpu)
    *cpu = double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) + 1e-6 * double(use.ru_utime.tv_usec + use.ru_stime.tv_usec);
  return started && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace vordex::bench
