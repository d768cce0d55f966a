// The run-time library: numbered units, formatted statements, the console, stop, pause,
// the failed-statement report and the warnings of the mathematical functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fmtio/errors.h"
#include "fmtio/format.h"
#include "fmtio/items.h"

namespace vordex::fmtio {

// A connected unit.
struct Unit {
  std::string name;          // file name, trailing blanks removed
  bool existed = false;      // the file existed when the unit was connected
  bool opened = false;       // physically opened (first transfer done)
  bool writing = false;      // opened by a write (created/emptied)
  int fd = -1;               // file descriptor while open (written, or not yet read to its end)
  std::string data;          // input: bytes read ahead from the file, in chunks as records are needed
  std::size_t pos = 0;       // input: offset of the next record in data
};

class Runtime {
 public:
  Runtime(std::istream& in, std::ostream& out, std::ostream& err);
  ~Runtime();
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
  // Pause with a message; an empty line or end of input resumes, other lines are commands.
  void pause(std::string_view message);

  // Mathematical functions with the library's warnings (1024, 1008); the run goes on.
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
  // process exit status (the stop code, or 255).
  int conclude(const StopRun& stop);
  int conclude(const IoFailure& failure);

  // Ends an open console line (before the process exits).
  void end_console_line();

  // The parsed form of a format text, parsed at its first use and kept.
  const ParsedFormat& parsed(const Fmt& fmt);

  std::istream& in() { return in_; }
  std::ostream& out() { return out_; }
  std::ostream& err() { return err_; }

  // Builds the failure of the statement at loc (routine from the innermost frame).
  IoFailure failure(int number, const std::source_location& loc, std::string file = {}) const;

 private:
  friend class Frame;
  friend class OutputStatement;
  void console_record(std::string_view record);   // carriage control, open-line tracking
  void file_record(Unit& unit, std::string_view record, const std::source_location& loc);
  Unit* unit(int number);
  std::string read_console_line(bool& eof);
  void warn(int number, const char* routine);
  void run_command(const std::string& line);     // a command typed at a pause

  // Format texts are looked up by their characters without building a key string.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  // An active routine: its name (a literal) and the line where it was entered.
  struct ActiveFrame {
    const char* name;
    int line;
  };

  std::istream& in_;
  std::ostream& out_;
  std::ostream& err_;
  bool console_line_open_ = false;
  std::map<int, Unit> units_;
  std::unordered_map<std::string, std::unique_ptr<ParsedFormat>, TextHash, std::equal_to<>> formats_;
  std::vector<ActiveFrame> frames_;  // outermost first
  std::string record_;               // the output record under construction (reused)
  std::string field_;                // one edited field (reused)
};

}  // namespace vordex::fmtio
