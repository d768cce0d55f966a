// The run-time library as the routines see it: each statement or service handed to the file
// pair that carries it out, with the failure of a statement named by its place and call chain.
#include "fmtio/runtime.h"

#include <ostream>

#include "fmtio/input.h"
#include "fmtio/limits.h"
#include "fmtio/mathfn.h"
#include "fmtio/stop.h"

namespace vordex::fmtio {

namespace {

// The records of a statement on the console.
class ConsoleSink final : public RecordSink {
 public:
  explicit ConsoleSink(Console& console) : console_(console) {}
  void record(std::string_view record) override { console_.record(record); }

 private:
  Console& console_;
};

// The records of a statement on a unit's file.
class UnitSink final : public RecordSink {
 public:
  explicit UnitSink(Unit& unit) : unit_(unit) {}
  void record(std::string_view record) override { write_record(unit_, record); }

 private:
  Unit& unit_;
};

}  // namespace

Runtime::Runtime(std::istream& in, std::ostream& out, std::ostream& err) : console_(in, out), err_(err) {}

void Runtime::open(int unit, std::string_view name, std::source_location loc) {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  // The range is checked before the table is touched, so a rejected number leaves existing
  // connections as they were. A valid number that is already connected loses its old connection in
  // connect.
  if (unit < 0 || unit > kMaxUnit) throw failure(err::kBadUnit, loc, std::string(name));
  units_.connect(unit, name);
}

bool Runtime::close(int unit) { return units_.close(unit); }

const ParsedFormat& Runtime::parsed(const Fmt& fmt) {
  const auto it = formats_.find(fmt.text);
  if (it != formats_.end()) return *it->second;
  auto format = std::make_unique<ParsedFormat>(parse_format(fmt.text));
  // The reference is taken before the move empties the pointer. The parsed format sits in its own
  // allocation, so the reference stays good while the table grows.
  const ParsedFormat& ref = *format;
  formats_.emplace(std::string(fmt.text), std::move(format));
  return ref;
}

void Runtime::write(int unit, const Fmt& fmt, std::span<const OutItem> items) {
  // Stays null for the console, which later selects the sink and leaves the file name in a failure
  // empty.
  Unit* u = nullptr;
  if (unit != kConsole) {
    u = units_.find(unit);
    if (!u) throw failure(unit < 0 || unit > kMaxUnit ? err::kBadUnit : err::kNotConnected, fmt.loc);
  }
  try {
    if (u) {
      // The file is created or emptied before the format is parsed, so a statement that fails on
      // its format has already emptied it.
      open_for_writing(*u);
      UnitSink sink(*u);
      run_output(parsed(fmt), items, buffers_, sink);
    } else {
      ConsoleSink sink(console_);
      run_output(parsed(fmt), items, buffers_, sink);
    }
  } catch (const FmtioError& e) {
    throw failure(e.number, fmt.loc, u ? u->name : std::string());
  }
}

void Runtime::read(int unit, const Fmt& fmt, std::span<const InItem> items) {
  std::string file;  // named in the report of a failure on a file unit
  const Unit* u = nullptr;
  try {
    if (unit == kConsole) {
      read_console(parsed(fmt), items, console_);
      return;
    }
    // Thrown inside the try, so that the handler below adds the reading mark and the format text
    // to this failure too.
    if (unit < 0 || unit > kMaxUnit) throw FmtioError{err::kBadUnit};
    Unit* connected = units_.find(unit);
    if (!connected) throw FmtioError{err::kNotConnected};
    u = connected;
    file = connected->name;
    if (connected->opened && connected->writing) throw FmtioError{err::kWrongDirection};
    // Only the first read opens the file; later ones go on from the position kept in the unit.
    if (!connected->opened && !open_for_reading(*connected)) {
      FmtioError e{err::kNoSuchFile};
      e.system_error = connected->open_error;
      throw e;
    }
    read_file(parsed(fmt), items, *connected);
  } catch (const FmtioError& e) {
    IoFailure f = failure(e.number, fmt.loc, file);
    f.reading = true;
    f.format = std::string(fmt.text);
    // A record number set by the thrower wins. Otherwise a field error takes the count of records
    // already read: with three taken, the bad field is in record 3. Without a field or a file unit
    // it is 0.
    f.record = e.record != 0 ? e.record : (e.has_field && u != nullptr ? u->records : 0);
    f.has_field = e.has_field;
    f.field = e.field;
    f.descriptor = e.descriptor;
    f.system_error = e.system_error;
    throw f;
  }
}

void Runtime::end_console_line() { console_.end_line(); }

void Runtime::stop(int code) { stop_run(code); }

void Runtime::pause(std::string_view message) { pause_run(console_.in(), console_.out(), err_, message); }

Runtime::Frame::Frame(Runtime& rt, const char* name, std::source_location loc) : rt_(rt) {
  rt_.chain_.push(name, int(loc.line()));
}
// Also runs while a stop or failure unwinds the routines, so failure() has to copy the chain
// before the throw.
Runtime::Frame::~Frame() { rt_.chain_.pop(); }

IoFailure Runtime::failure(int number, const std::source_location& loc, std::string file) const {
  return chain_.failure(number, loc, std::move(file));
}

int Runtime::conclude(const StopRun& stop) {
  // The open console line is ended first, so the report does not start in the middle of it.
  end_console_line();
  return report_stop(err_, stop);
}

int Runtime::conclude(const IoFailure& failure) {
  end_console_line();
  return report_failure(err_, failure);
}

void Runtime::warn(int number) {
  // Console output still buffered goes out before the warning, which keeps the two in order on a
  // shared terminal.
  console_.out().flush();
  report_warning(err_, number, chain_);
}

long double Runtime::sqrt(long double x) {
  const MathResult r = checked_sqrt(x);
  if (r.warns) warn(err::kMathSqrt);
  return r.value;
}

long double Runtime::exp(long double x) {
  const MathResult r = checked_exp(x);
  // The warning does not replace the result: the caller still gets the value from checked_exp.
  if (r.warns) warn(err::kMathExp);
  return r.value;
}

}  // namespace vordex::fmtio
