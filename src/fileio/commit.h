// Writing a set of output files all at once: each regular file through a temporary of its own
// beside it, renamed over it only when every one was written, with the terminating signals held
// back meanwhile; character devices and FIFOs written in place.
#pragma once

#include <signal.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vordex::fileio {

// One output file: where it goes, its bytes, and how messages name it ("--out o.csv").
struct OutputFile {
  std::filesystem::path path;
  std::string_view text;
  std::string label;
};

// Writes every output. Destinations are taken as they are now:
// - a regular file, or a symbolic link to one: the text goes to a temporary made with mkstemp in
//   the folder of the file the link names, with the mode (and, where allowed, the owner) of the
//   file it replaces, and is renamed over that file; a link stays a link;
// - a name not in use: the same, the new file getting the usual mode (0666 less the umask);
// - a character device or a FIFO (or a link to one): written in place, before any rename, since it
//   cannot be replaced (a rename would put a regular file where the device was);
// - a folder, a block device, a socket: refused before anything is written.
// The terminating signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT, ...) are blocked from the first
// temporary to the last rename, so a signal ends the run either before any file was replaced or
// after all were; every temporary is removed on every other way out. Throws IoError naming the
// output's label; when a write fails no regular destination has been touched.
void commit_outputs(const std::vector<OutputFile>& outputs);

// While it lives, the signals that end a process by default are held back for this thread; they
// are delivered when it goes. Only the thread that runs the commit should be alive to take them.
class TerminatingSignalsBlocked {
 public:
  TerminatingSignalsBlocked();
  ~TerminatingSignalsBlocked();
  TerminatingSignalsBlocked(const TerminatingSignalsBlocked&) = delete;
  TerminatingSignalsBlocked& operator=(const TerminatingSignalsBlocked&) = delete;

 private:
  sigset_t saved_;  // the signal mask before
};

}  // namespace vordex::fileio
