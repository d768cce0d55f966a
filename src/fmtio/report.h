// The call chain of the active routines, and the reports written to standard error at the end of
// a run (a stop, a failed statement) and at a warning of a mathematical function.
#pragma once

#include <iosfwd>
#include <source_location>
#include <string>
#include <vector>

#include "fmtio/errors.h"

namespace vordex::fmtio {

// The active routines, outermost first: each one's name (a literal) and the line where it was
// entered.
class CallChain {
 public:
  CallChain() { frames_.reserve(32); }
  void push(const char* name, int line) { frames_.push_back(Frame{name, line}); }
  void pop() { frames_.pop_back(); }
  // The innermost routine's name ("" when none is active).
  const char* innermost() const { return frames_.empty() ? "" : frames_.back().name; }

  // The failure of the statement at loc, in the innermost routine, with the chain.
  IoFailure failure(int number, const std::source_location& loc, std::string file) const;
  // One "Called at" line per active routine, innermost first.
  void write(std::ostream& err) const;

 private:
  struct Frame {
    const char* name;
    int line;
  };
  std::vector<Frame> frames_;
};

// The stop message; returns the exit status (the stop code).
int report_stop(std::ostream& err, const StopRun& stop);
// The report of a failed statement; returns the exit status.
int report_failure(std::ostream& err, const IoFailure& failure);
// A warning of a mathematical function in the innermost routine; the run goes on.
void report_warning(std::ostream& err, int number, const CallChain& chain);

}  // namespace vordex::fmtio
