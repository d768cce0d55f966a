// The run-time library: units and files, output statements, the console, stop, pause, the
// report of a failed statement and the warnings of the mathematical functions.
#include "fmtio/runtime.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <limits>
#include <ostream>

#include "fmtio/edit_output.h"

extern char** environ;

namespace vordex::fmtio {

namespace {

constexpr int kMaxUnit = 255;
// Magnitude from which the exponential leaves the range of a stored real.
constexpr long double kExpLimit = 88.72283935546875L;
// The longest command line a pause accepts; a longer one is refused, never cut and run.
constexpr std::size_t kMaxCommand = 4096;
constexpr char kCtrlZ = 26;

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

// Creates the file (or empties it) at the first write on its unit.
void open_for_writing(Unit& u) {
  if (u.writing) return;
  if (u.opened) throw FmtioError{err::kWrongDirection};
  // A name with a NUL in it would silently create a file of another name.
  if (u.name.find('\0') != std::string::npos) throw FmtioError{err::kNoSuchFile};
  const int fd = ::open(u.name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw FmtioError{err::kNoSuchFile};
  u.fd = fd;
  u.opened = true;
  u.writing = true;
}

}  // namespace

// The edit sink of one output statement: builds the record and hands each finished record
// to the console or the unit's file.
class OutputStatement final : public EditSink {
 public:
  OutputStatement(Runtime& rt, Unit* unit, const std::source_location& loc)
      : rt_(rt), unit_(unit), loc_(loc), rec_(rt.record_), field_(rt.field_) {
    rec_.clear();
  }

  void literal(std::string_view text) override { put(text); }
  void move_right(int n) override { move(long(pos_) + n); }
  void move_left(int n) override { move(std::max(0L, long(pos_) - n)); }
  void move_to(int n) override { move(long(n) - 1); }
  void next_record() override {
    if (unit_)
      rt_.file_record(*unit_, rec_, loc_);
    else
      rt_.console_record(rec_);
    rec_.clear();
    pos_ = 0;
  }
  void set_sign(SignMode mode) override { modes_.sign = mode; }
  void set_scale(int k) override { modes_.scale = k; }
  void set_blank_zero(bool) override {}  // no effect on output

  void item(const OutItem& item, const DataEdit& edit) {
    if (pos_ == rec_.size()) {  // the usual case: the field goes at the end of the record
      edit_output(rec_, item, edit, modes_);
      if (rec_.size() > std::size_t(kMaxOutputRecord)) throw FmtioError{err::kFmtRecordTooLong};
      pos_ = rec_.size();
      return;
    }
    field_.clear();
    edit_output(field_, item, edit, modes_);
    put(field_);
  }

 private:
  // Writes text at the position; positions passed over and never written hold blanks.
  void put(std::string_view text) {
    if (pos_ + text.size() > std::size_t(kMaxOutputRecord)) throw FmtioError{err::kFmtRecordTooLong};
    if (pos_ > rec_.size()) rec_.append(pos_ - rec_.size(), ' ');
    rec_.replace(pos_, std::min(text.size(), rec_.size() - pos_), text);
    pos_ += text.size();
  }
  void move(long to) {
    if (to > kMaxOutputRecord) throw FmtioError{err::kFmtRecordTooLong};
    pos_ = std::size_t(to);
  }

  Runtime& rt_;
  Unit* unit_;  // null for the console
  const std::source_location& loc_;
  std::string& rec_;    // the record so far: up to its last written position
  std::string& field_;  // scratch for a field written inside the record
  std::size_t pos_ = 0; // next position, 0-based
  OutputModes modes_;
};

Runtime::Runtime(std::istream& in, std::ostream& out, std::ostream& err) : in_(in), out_(out), err_(err) {
  frames_.reserve(32);
}

Runtime::~Runtime() {
  for (auto& [number, u] : units_)
    if (u.fd >= 0) ::close(u.fd);
}

Unit* Runtime::unit(int number) {
  const auto it = units_.find(number);
  return it == units_.end() ? nullptr : &it->second;
}

void Runtime::open(int unit, std::string_view name, std::source_location loc) {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  if (unit < 0 || unit > kMaxUnit) throw failure(err::kBadUnit, loc, std::string(name));
  close(unit);  // connecting a connected unit ends its previous connection first
  Unit u;
  u.name.assign(name);
  struct stat st {};
  u.existed = u.name.find('\0') == std::string::npos && ::stat(u.name.c_str(), &st) == 0;
  units_[unit] = std::move(u);
}

bool Runtime::close(int unit) {
  const auto it = units_.find(unit);
  if (it == units_.end()) return true;  // closing a unit that is not connected does nothing
  bool ok = true;
  if (it->second.fd >= 0) ok = ::close(it->second.fd) == 0;
  units_.erase(it);
  return ok;
}

const ParsedFormat& Runtime::parsed(const Fmt& fmt) {
  const auto it = formats_.find(fmt.text);
  if (it != formats_.end()) return *it->second;
  auto format = std::make_unique<ParsedFormat>(parse_format(fmt.text));
  const ParsedFormat& ref = *format;
  formats_.emplace(std::string(fmt.text), std::move(format));
  return ref;
}

void Runtime::write(int unit, const Fmt& fmt, std::span<const OutItem> items) {
  Unit* u = nullptr;
  if (unit != kConsole) {
    u = this->unit(unit);
    if (!u) throw failure(unit < 0 || unit > kMaxUnit ? err::kBadUnit : err::kNotConnected, fmt.loc);
  }
  try {
    if (u) open_for_writing(*u);
    const ParsedFormat& format = parsed(fmt);
    OutputStatement statement(*this, u, fmt.loc);
    FormatWalker walker(format);
    for (const OutItem& item : items) statement.item(item, walker.next(statement));
    walker.finish(statement);
    statement.next_record();  // the statement ends its last record
  } catch (const FmtioError& e) {
    throw failure(e.number, fmt.loc, u ? u->name : std::string());
  }
}

void Runtime::file_record(Unit& u, std::string_view record, const std::source_location&) {
  // One system call per record: the characters, then carriage return and line feed.
  static constexpr char kLineEnd[] = "\r\n";
  iovec iov[2] = {{const_cast<char*>(record.data()), record.size()},
                  {const_cast<char*>(kLineEnd), 2}};
  iovec* p = iov;
  int count = 2;
  while (count > 0) {
    const ssize_t n = ::writev(u.fd, p, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FmtioError{err::kWriteFailed};
    }
    std::size_t done = std::size_t(n);
    while (count > 0 && done >= p->iov_len) {
      done -= p->iov_len;
      ++p;
      --count;
    }
    if (count > 0) {
      p->iov_base = static_cast<char*>(p->iov_base) + done;
      p->iov_len -= done;
    }
  }
}

void Runtime::console_record(std::string_view record) {
  if (record.empty()) {
    out_.put('\n');
    console_line_open_ = false;
    return;
  }
  const char control = record[0];  // carriage control: not shown
  switch (control) {
    case '0': out_.write("\n\n", 2); break;
    case '1': out_.write("\f\r", 2); break;
    case '+': out_.put('\r'); break;
    default: out_.put('\n'); break;  // blank and any other character
  }
  const std::string_view rest = record.substr(1);
  out_.write(rest.data(), std::streamsize(rest.size()));
  if (!rest.empty())
    console_line_open_ = true;
  else if (control != '+')
    console_line_open_ = false;  // "+" alone returns to the start of a line still shown
}

void Runtime::end_console_line() {
  if (console_line_open_) out_.put('\n');
  console_line_open_ = false;
  out_.flush();
}

void Runtime::stop(int code) { throw StopRun{code}; }

void Runtime::pause(std::string_view message) {
  out_.flush();
  err_ << "\nExecution suspended : " << message << "\n";
  err_.flush();
  for (;;) {
    // One line up to the line feed, a carriage return before it dropped; a line beginning
    // with Ctrl-Z is the console's end of input.
    std::string line;
    bool too_long = false;
    int c = 0;
    while ((c = in_.get()) != std::char_traits<char>::eof() && c != '\n') {
      if (line.size() < kMaxCommand + 1)
        line.push_back(char(c));
      else
        too_long = true;
    }
    const bool at_end = (c == std::char_traits<char>::eof());
    if (!line.empty() && line.back() == '\r' && !too_long) line.pop_back();
    if (line.empty() || line[0] == kCtrlZ) return;  // resume
    if (too_long || line.size() > kMaxCommand) {
      err_ << "The command is longer than " << kMaxCommand << " characters and was not run.\n";
    } else {
      run_command(line);
    }
    if (at_end) return;
  }
}

void Runtime::run_command(const std::string& line) {
  if (line.find('\0') != std::string::npos) {  // it would run cut short at the NUL
    err_ << "The command contains a NUL character and was not run.\n";
    return;
  }
  const char* comspec = std::getenv("COMSPEC");
  std::string interpreter = (comspec && *comspec) ? comspec : "/bin/sh";
  out_.flush();
  err_.flush();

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
    err_ << "The command interpreter " << interpreter << " could not be started: " << std::strerror(rc)
         << "\n";
    err_.flush();
  }
}

Runtime::Frame::Frame(Runtime& rt, const char* name, std::source_location loc) : rt_(rt) {
  rt_.frames_.push_back(ActiveFrame{name, int(loc.line())});
}
Runtime::Frame::~Frame() { rt_.frames_.pop_back(); }

IoFailure Runtime::failure(int number, const std::source_location& loc, std::string file) const {
  IoFailure f;
  f.number = number;
  f.routine = frames_.empty() ? "" : frames_.back().name;
  f.line = int(loc.line());
  f.file = std::move(file);
  f.chain.reserve(frames_.size());
  for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) f.chain.push_back(ChainEntry{it->name, it->line});
  return f;
}

int Runtime::conclude(const StopRun& stop) {
  end_console_line();
  err_ << "\nExecution terminated : " << stop.code << "\n";
  err_.flush();
  return stop.code;
}

int Runtime::conclude(const IoFailure& failure) {
  end_console_line();
  err_ << "\nError at line " << failure.line << " in " << name8(failure.routine) << "  Error number "
       << failure.number << "\n      " << message_text(failure.number, failure.file) << "\n";
  for (const ChainEntry& entry : failure.chain) write_chain_line(err_, entry.routine.c_str(), entry.line);
  err_.flush();
  return 255;
}

void Runtime::warn(int number, const char* routine) {
  out_.flush();
  err_ << "\nError in " << name8(routine) << "  Error number " << number << "\n      "
       << message_text(number, std::string()) << "\n";
  for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) write_chain_line(err_, it->name, it->line);
  err_.flush();
}

long double Runtime::sqrt(long double x) {
  if (x == 0) return 0.0L;  // either sign of zero
  if (std::isnan(x) || x < 0 || std::isinf(x)) {
    warn(err::kMathSqrt, frames_.empty() ? "" : frames_.back().name);
    return x > 0 ? x : sqrtl(x);  // +inf stays +inf; the rest give a not-a-number
  }
  return sqrtl(x);
}

long double Runtime::exp(long double x) {
  if (std::isnan(x)) {
    warn(err::kMathExp, frames_.empty() ? "" : frames_.back().name);
    return x;
  }
  if (std::fabs(x) >= kExpLimit) {
    warn(err::kMathExp, frames_.empty() ? "" : frames_.back().name);
    return x > 0 ? std::numeric_limits<long double>::infinity() : 0.0L;
  }
  return expl(x);
}

}  // namespace vordex::fmtio
