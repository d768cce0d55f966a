// The run-time library as the routines see it: numbered units, formatted statements, the
// console, stop, pause, the failed-statement report and the warnings of the mathematical
// functions. Each of these lives in a file pair of its own; Runtime ties them to one run.
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <memory>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "fmtio/console.h"
#include "fmtio/errors.h"
#include "fmtio/format.h"
#include "fmtio/items.h"
#include "fmtio/output.h"
#include "fmtio/report.h"
#include "fmtio/units.h"

namespace vordex::fmtio {

class Runtime {
 public:
  Runtime(std::istream& in, std::ostream& out, std::ostream& err);
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Units. Open with status "UNKNOWN": classifies the file as old or new, touches nothing.
  void open(int unit, std::string_view name, std::source_location loc = std::source_location::current());
  // Close with status "KEEP". Returns false when the close failed (callers ignore it).
  bool close(int unit);

  // A formatted output statement.
  void write(int unit, const Fmt& fmt, std::span<const OutItem> items);
  template <class... T>
  void write(int unit, const Fmt& fmt, const T&... items) {
    if constexpr (sizeof...(T) == 0) {
      write(unit, fmt, std::span<const OutItem>());
    } else {
      const OutItem list[] = {OutItem(items)...};
      write(unit, fmt, std::span<const OutItem>(list, sizeof...(T)));
    }
  }

  // A formatted input statement.
  void read(int unit, const Fmt& fmt, std::span<const InItem> items);
  template <class... T>
  void read(int unit, const Fmt& fmt, T&... items) {
    if constexpr (sizeof...(T) == 0) {
      read(unit, fmt, std::span<const InItem>());
    } else {
      const InItem list[] = {InItem(items)...};
      read(unit, fmt, std::span<const InItem>(list, sizeof...(T)));
    }
  }

  // Stop: throws StopRun; the top level writes the message (conclude) and exits.
  [[noreturn]] void stop(int code);
  // Writes the line (with its items) to the unit (the listing) and then to the console, and
  // stops with code.
  template <class... T>
  [[noreturn]] void stop_with(int code, int unit, const Fmt& line, const T&... items) {
    write(unit, line, items...);
    write(kConsole, line, items...);
    stop(code);
  }
  // Pause with a message; an empty line or end of input resumes, other lines are commands.
  void pause(std::string_view message);

  // Mathematical functions with the library's warnings (err::kMathSqrt, err::kMathExp); the
  // run goes on.
  long double sqrt(long double x);
  long double exp(long double x);

  // The call chain. Each routine opens a frame for its whole body.
  class Frame {
   public:
    Frame(Runtime& rt, const char* name, std::source_location loc = std::source_location::current());
    ~Frame();
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

   private:
    Runtime& rt_;
  };

  // Ends the run: writes the stop message, or the failed-statement report, and returns the
  // process exit status (the stop code, or kFailureStatus).
  int conclude(const StopRun& stop);
  int conclude(const IoFailure& failure);

  // Ends an open console line (before the process exits).
  void end_console_line();

  // The parsed form of a format text, parsed at its first use and kept.
  const ParsedFormat& parsed(const Fmt& fmt);

  std::istream& in() { return console_.in(); }
  std::ostream& out() { return console_.out(); }
  std::ostream& err() { return err_; }

  // Builds the failure of the statement at loc (routine from the innermost frame).
  IoFailure failure(int number, const std::source_location& loc, std::string file = {}) const;

 private:
  void warn(int number);

  // Format texts are looked up by their characters without building a key string.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  Console console_;
  std::ostream& err_;
  UnitTable units_;
  std::unordered_map<std::string, std::unique_ptr<ParsedFormat>, TextHash, std::equal_to<>> formats_;
  CallChain chain_;
  OutputBuffers buffers_;
};

}  // namespace vordex::fmtio
