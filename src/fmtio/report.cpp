// The call chain of the active routines, and the reports written to standard error at the end of
// a run (a stop, a failed statement) and at a warning of a mathematical function.
#include "fmtio/report.h"

#include <cstdio>
#include <ostream>
#include <string_view>

namespace vordex::fmtio {

namespace {

// A routine name as the report shows it: eight characters, blank-padded.
std::string name8(std::string_view name) {
  std::string s(name.substr(0, 8));
  s.resize(8, ' ');
  return s;
}

void write_chain_line(std::ostream& err, const char* name, int line) {
  char hex[24];
  std::snprintf(hex, sizeof hex, "%x", unsigned(line));
  err << "Called at " << name8(name) << " + 0x" << hex << "\n";
}

}  // namespace

IoFailure CallChain::failure(int number, const std::source_location& loc, std::string file) const {
  IoFailure f;
  f.number = number;
  f.routine = innermost();
  f.line = int(loc.line());
  f.file = std::move(file);
  f.chain.reserve(frames_.size());
  for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) f.chain.push_back(ChainEntry{it->name, it->line});
  return f;
}

void CallChain::write(std::ostream& err) const {
  for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) write_chain_line(err, it->name, it->line);
}

int report_stop(std::ostream& err, const StopRun& stop) {
  err << "\nExecution terminated : " << stop.code << "\n";
  err.flush();
  return stop.code;
}

int report_failure(std::ostream& err, const IoFailure& failure) {
  err << "\nError at line " << failure.line << " in " << name8(failure.routine) << "  Error number "
      << failure.number << "\n      " << failure_text(failure) << "\n";
  for (const ChainEntry& entry : failure.chain) write_chain_line(err, entry.routine.c_str(), entry.line);
  err.flush();
  return kFailureStatus;
}

void report_warning(std::ostream& err, int number, const CallChain& chain) {
  err << "\nError in " << name8(chain.innermost()) << "  Error number " << number << "\n      "
      << message_text(number, std::string()) << "\n";
  chain.write(err);
  err.flush();
}

}  // namespace vordex::fmtio
