// Stop and pause: the end of a run on its own terms, and the pause that runs the commands typed
// at it.
#pragma once

#include <iosfwd>
#include <string_view>

namespace vordex::fmtio {

// Ends the run with the code: throws StopRun, which the top level turns into the stop message
// and the exit status.
[[noreturn]] void stop_run(int code);

// Shows the message on err and reads lines from in: an empty line, one beginning with Ctrl-Z or
// the end of input resumes the run; any other line is a command, run by the command interpreter
// ($COMSPEC, else /bin/sh). out is flushed before anything is shown.
void pause_run(std::istream& in, std::ostream& out, std::ostream& err, std::string_view message);

}  // namespace vordex::fmtio
