// Placeholder run-time library so the program links; the real one replaces this file.
#include "fmtio/runtime.h"

#include <cmath>
#include <iostream>

namespace vordex::fmtio {

std::string message_text(int number, const std::string& file) {
  (void)file;
  return "run-time error " + std::to_string(number);
}

Runtime::Runtime(std::istream& in, std::ostream& out, std::ostream& err) : in_(in), out_(out), err_(err) {}
Runtime::~Runtime() = default;

void Runtime::open(int, std::string_view, std::source_location) {}
bool Runtime::close(int) { return true; }
void Runtime::write(int, const Fmt&, std::span<const OutItem>) {}
void Runtime::stop(int code) { throw StopRun{code}; }
void Runtime::pause(std::string_view) {}
long double Runtime::sqrt(long double x) { return sqrtl(x); }
long double Runtime::exp(long double x) { return expl(x); }

Runtime::Frame::Frame(Runtime& rt, const char* name, std::source_location loc) : rt_(rt) {
  rt_.frames_.push_back({name, int(loc.line())});
}
Runtime::Frame::~Frame() { rt_.frames_.pop_back(); }

int Runtime::conclude(const StopRun& stop) {
  err_ << "\nExecution terminated : " << stop.code << "\n";
  return stop.code;
}
int Runtime::conclude(const IoFailure& failure) {
  err_ << "\nError number " << failure.number << "\n";
  return 255;
}
void Runtime::end_console_line() {}

}  // namespace vordex::fmtio
