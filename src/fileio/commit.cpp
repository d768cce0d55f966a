// Committing output files: temporaries by mkstemp beside each destination, renames under blocked
// signals, devices and FIFOs written in place.
#include "fileio/commit.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "fileio/errors.h"

namespace vordex::fileio {

namespace fs = std::filesystem;

namespace {

// The signals whose default action ends the process and that a user or the system sends to stop a
// run (SIGKILL and SIGSTOP cannot be blocked; SIGSEGV and its kind come from the program itself).
constexpr int kTerminating[] = {SIGINT, SIGTERM, SIGHUP,  SIGQUIT,   SIGPIPE, SIGALRM,
                                SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};

[[noreturn]] void fail(const OutputFile& o, const char* what) {
  throw IoError(o.label + ": " + what + " (" + std::strerror(errno) + ")");
}

void write_all(int fd, std::string_view text, const OutputFile& o) {
  std::size_t at = 0;
  while (at < text.size()) {
    const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      fail(o, "cannot be written");
    }
    at += static_cast<std::size_t>(n);
  }
}

// The mode a new file gets: 0666 less the umask (read without changing it for good; the commit
// runs when the program has no other thread).
mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Where one output goes and how.
struct Plan {
  const OutputFile* output = nullptr;
  bool in_place = false;        // a character device or a FIFO
  fs::path dest;                // the file renamed over (links resolved)
  std::optional<struct stat> replaced;  // the regular file that is there now
  std::string tmp;              // the temporary, once made
};

Plan plan_for(const OutputFile& o) {
  Plan p;
  p.output = &o;
  struct stat st {};
  if (::stat(o.path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) throw IoError(o.label + ": is a folder, not a file");
    if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
      p.in_place = true;
      p.dest = o.path;
      return p;
    }
    if (!S_ISREG(st.st_mode))
      throw IoError(o.label + ": is a block device or a socket, which vordex does not write to");
    p.replaced = st;
    std::error_code ec;
    p.dest = fs::canonical(o.path, ec);  // through any link, so that the link stays
    if (ec) p.dest = o.path;
    return p;
  }
  if (errno != ENOENT) fail(o, "cannot be written");
  // Not there (or a link to nothing): a new file where the link points, or under this name.
  std::error_code ec;
  struct stat lst {};
  p.dest = ::lstat(o.path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode) ? fs::weakly_canonical(o.path, ec) : o.path;
  if (ec) p.dest = o.path;
  return p;
}

void write_in_place(const Plan& p) {
  const OutputFile& o = *p.output;
  const int fd = ::open(p.dest.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) fail(o, "cannot be opened for writing");
  try {
    write_all(fd, o.text, o);
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (::close(fd) != 0) fail(o, "cannot be written");
}

// The temporary beside p.dest, written whole and closed; its name is kept in p.tmp.
void write_temporary(Plan& p, mode_t fresh_mode) {
  const OutputFile& o = *p.output;
  const fs::path folder = p.dest.has_parent_path() ? p.dest.parent_path() : fs::path(".");
  std::string name = (folder / p.dest.filename()).string() + ".tmp-XXXXXX";
  const int fd = ::mkstemp(name.data());
  if (fd < 0) fail(o, "cannot be written: no temporary file beside it");
  p.tmp = name;
  bool ok = true;
  if (p.replaced) {
    // The file it replaces keeps its owner where the system allows it; a change of owner that is
    // refused leaves the writer's own, as a new file would have (so its failure is not an error;
    // tested rather than cast away, which compilers that warn on unused results do not accept).
    if ((p.replaced->st_uid != ::geteuid() || p.replaced->st_gid != ::getegid()) &&
        ::fchown(fd, p.replaced->st_uid, p.replaced->st_gid) != 0) {
    }
    ok = ::fchmod(fd, p.replaced->st_mode & 07777) == 0;
  } else {
    ok = ::fchmod(fd, fresh_mode) == 0;
  }
  try {
    if (!ok) fail(o, "cannot be written");
    write_all(fd, o.text, o);
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (::close(fd) != 0) fail(o, "cannot be written");
}

}  // namespace

TerminatingSignalsBlocked::TerminatingSignalsBlocked() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kTerminating) sigaddset(&set, s);
  pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

TerminatingSignalsBlocked::~TerminatingSignalsBlocked() {
  pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

void commit_outputs(const std::vector<OutputFile>& outputs) {
  std::vector<Plan> plans;
  for (const OutputFile& o : outputs) plans.push_back(plan_for(o));
  // Devices and FIFOs first: they cannot be undone, and a FIFO may wait for its reader, which must
  // not happen while the signals are held back.
  for (const Plan& p : plans)
    if (p.in_place) write_in_place(p);
  const mode_t fresh_mode = new_file_mode();
  TerminatingSignalsBlocked hold;
  auto discard = [&] {
    for (Plan& p : plans)
      if (!p.tmp.empty()) {
        ::unlink(p.tmp.c_str());
        p.tmp.clear();
      }
  };
  try {
    for (Plan& p : plans)
      if (!p.in_place) write_temporary(p, fresh_mode);
    for (Plan& p : plans) {
      if (p.in_place) continue;
      if (::rename(p.tmp.c_str(), p.dest.c_str()) != 0) fail(*p.output, "cannot be written");
      p.tmp.clear();
    }
  } catch (...) {
    discard();
    throw;
  }
}

}  // namespace vordex::fileio
