// Entry points shared by the libFuzzer targets and the regression test: each takes one input,
// drives one input path of the program and accepts only the program's normal outcomes. Any other
// outcome (a foreign exception, a malformed result, a walk that never ends, a file written
// outside the scratch directory, a torn record) is raised as a Finding.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fmtio/errors.h"
#include "fmtio/format.h"
#include "fmtio/runtime.h"
#include "items/anchors.h"
#include "core/chars.h"
#include "core/context.h"
#include "run/driver.h"

namespace vordex::fuzz {

// An outcome the program must never have. The fuzzer aborts on it; the test reports it.
struct Finding {
  std::string what;
};

[[noreturn]] inline void finding(std::string what) { throw Finding{std::move(what)}; }

// ---------------------------------------------------------------------------------------------
// Small helpers

// Splits at '\n'; the pieces keep any '\r'. A trailing '\n' does not add an empty piece.
inline std::vector<std::string_view> split_lines(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t nl = s.find('\n', start);
    if (nl == std::string_view::npos) {
      out.push_back(s.substr(start));
      break;
    }
    out.push_back(s.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

// Takes the first line (without its '\n') off the front of s.
inline std::string_view take_line(std::string_view& s) {
  std::size_t nl = s.find('\n');
  std::string_view line = s.substr(0, nl);
  s = nl == std::string_view::npos ? std::string_view() : s.substr(nl + 1);
  return line;
}

inline std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), std::streamsize(bytes.size()));
  if (!f) finding("harness: cannot write " + path);
}

inline std::vector<std::string> list_dir(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) finding("harness: cannot list " + dir);
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// A file the program finished writing holds whole records only: nothing, or CR LF at its end.
inline void check_whole_records(const std::string& path, const std::string& label) {
  std::string bytes = read_file(path);
  if (!bytes.empty() && (bytes.size() < 2 || bytes.compare(bytes.size() - 2, 2, "\r\n") != 0))
    finding(label + ": file " + path + " does not end with a whole record");
}

// ---------------------------------------------------------------------------------------------
// The scratch directory: <tmp>/vordex-fuzz-XXXXXX/run. Runs happen inside run/; its parent must
// never gain a file. Removed again when the process ends normally.
class Scratch {
 public:
  Scratch() {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vordex-fuzz-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) finding("harness: mkdtemp failed: " + std::string(std::strerror(errno)));
    parent_ = buf.data();
    dir_ = parent_ + "/run";
    if (mkdir(dir_.c_str(), 0700) != 0) finding("harness: cannot create " + dir_);
  }
  ~Scratch() {
    for (const std::string& n : list_dir_quiet(dir_)) unlink((dir_ + "/" + n).c_str());
    rmdir(dir_.c_str());
    for (const std::string& n : list_dir_quiet(parent_)) unlink((parent_ + "/" + n).c_str());
    rmdir(parent_.c_str());
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const std::string& dir() const { return dir_; }
  std::string path(std::string_view name) const { return dir_ + "/" + std::string(name); }

  // Before a run: run/ is empty, whatever an earlier input left there.
  void wipe() {
    for (const std::string& n : list_dir_quiet(dir_)) {
      std::string p = dir_ + "/" + n;
      if (unlink(p.c_str()) != 0) rmdir(p.c_str());
    }
  }

  // After a run: the parent still holds only run/, and run/ only regular files. Then empties run/.
  void check_and_clean(const std::string& label) {
    std::vector<std::string> up = list_dir(parent_);
    if (up.size() != 1 || up[0] != "run") {
      std::string names;
      for (const std::string& n : up) {
        if (n != "run") {
          names += " " + n;
          unlink((parent_ + "/" + n).c_str());
        }
      }
      finding(label + ": file written outside the scratch directory:" + names);
    }
    std::string bad;
    for (const std::string& n : list_dir(dir_)) {
      std::string p = dir_ + "/" + n;
      struct stat st {};
      if (lstat(p.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        bad += " " + n;
        rmdir(p.c_str());
      }
      unlink(p.c_str());
    }
    if (!bad.empty()) finding(label + ": the run made something other than a file:" + bad);
  }

 private:
  static std::vector<std::string> list_dir_quiet(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
      }
      closedir(d);
    }
    return names;
  }
  std::string parent_;
  std::string dir_;
};

// Runs a body inside the scratch directory and comes back to the old working directory.
class InDir {
 public:
  explicit InDir(const std::string& dir) {
    char buf[4096];
    if (getcwd(buf, sizeof buf) == nullptr) finding("harness: getcwd failed");
    old_ = buf;
    if (chdir(dir.c_str()) != 0) finding("harness: cannot enter " + dir);
  }
  ~InDir() {
    if (chdir(old_.c_str()) != 0) std::abort();
  }
  InDir(const InDir&) = delete;
  InDir& operator=(const InDir&) = delete;

 private:
  std::string old_;
};

// A command typed at a pause goes to the program COMSPEC names; make that a harmless one.
inline void disarm_command_interpreter() { setenv("COMSPEC", "/bin/true", 1); }

// ---------------------------------------------------------------------------------------------
// Error numbers each path may report.

inline bool is_format_error(int n) { return n >= 2511 && n <= 2548; }

inline void check_number(int n, bool input, const std::string& label) {
  namespace err = fmtio::err;
  if (is_format_error(n)) return;
  if (n == err::kNoSuchFile) return;  // a file that cannot be created (output) or opened (input)
  if (!input && n == 3021) return;     // the system refused to write a record
  if (input && (n == err::kEndOfFile || n == err::kInvalidChar || n == err::kIntTooLarge ||
                n == err::kNoLineEnd || n == err::kRecordTooLong))
    return;
  finding(label + ": unexpected error number " + std::to_string(n));
}

// A stream buffer that keeps what is written, up to a cap; past the cap it throws Spent, which
// an ostream with exceptions(badbit) lets through to the harness. It bounds the work of inputs
// whose cost is legitimate but unbounded in practice: a format that asks for millions of records
// (a repeat count of 32767 on a slash, nested), or a run on degenerate item data, where the
// criterion is a not-a-number and the minimizer runs to both of its iteration limits with a
// warning for every exponential. What such an input would do past the cap is more of the same.
class CappedText : public std::streambuf {
 public:
  struct Spent {};
  explicit CappedText(std::size_t limit) : left_(limit) {}
  const std::string& text() const { return text_; }

 protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      char ch = traits_type::to_char_type(c);
      xsputn(&ch, 1);
    }
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (std::size_t(n) > left_) throw Spent{};
    left_ -= std::size_t(n);
    text_.append(s, std::size_t(n));
    return n;
  }

 private:
  std::size_t left_;
  std::string text_;
};

// An ostream over a CappedText that lets Spent through.
class CappedStream : public std::ostream {
 public:
  explicit CappedStream(std::size_t limit) : std::ostream(nullptr), buf_(limit) {
    rdbuf(&buf_);
    exceptions(std::ios::badbit);
  }
  const std::string& text() const { return buf_.text(); }

 private:
  CappedText buf_;
};

// ---------------------------------------------------------------------------------------------
// Target 1: format text -> parse_format, then a bounded walk.

// Counts the control edits a walker carries out; gives up after a budget per input.
class RecordingSink final : public fmtio::EditSink {
 public:
  static constexpr std::uint64_t kBudget = 1u << 15;
  struct Exhausted {};

  std::uint64_t events_in_call = 0;
  std::uint64_t records = 0;

  void literal(std::string_view) override { note(); }
  void move_right(int) override { note(); }
  void move_left(int) override { note(); }
  void move_to(int) override { note(); }
  void next_record() override {
    ++records;
    note();
  }
  void set_sign(fmtio::SignMode) override { note(); }
  void set_scale(int) override { note(); }
  void set_blank_zero(bool) override { note(); }

 private:
  void note() {
    ++events_in_call;
    if (++total_ > kBudget) throw Exhausted{};
  }
  std::uint64_t total_ = 0;
};

// The shape the header promises: an outer group, matched parentheses properly nested, the
// reversion point on a group opening, has_data exactly when a data edit exists, known letters.
inline void check_structure(const fmtio::ParsedFormat& f, const std::string& label) {
  using K = fmtio::FormatNode::Kind;
  const auto& v = f.nodes;
  const int n = int(v.size());
  if (n < 2 || v[0].kind != K::GroupOpen || v[n - 1].kind != K::GroupClose || v[0].match != n - 1 ||
      v[n - 1].match != 0)
    finding(label + ": parsed format lacks its outer group");
  std::vector<int> open;
  bool data = false;
  for (int i = 0; i < n; ++i) {
    const fmtio::FormatNode& x = v[i];
    if (x.kind == K::GroupOpen) {
      open.push_back(i);
    } else if (x.kind == K::GroupClose) {
      if (open.empty() || x.match != open.back() || v[open.back()].match != i)
        finding(label + ": parsed format has mismatched groups at node " + std::to_string(i));
      open.pop_back();
      if (open.empty() && i != n - 1) finding(label + ": parsed format continues after its outer group");
    } else if (x.kind == K::Data) {
      data = true;
      if (x.edit.letter == 0 || std::string_view("IFEDGLAZ").find(x.edit.letter) == std::string_view::npos)
        finding(label + ": parsed format has data edit letter " + std::to_string(int(x.edit.letter)));
    }
  }
  if (!open.empty()) finding(label + ": parsed format has an unclosed group");
  if (f.reversion < 0 || f.reversion >= n || v[f.reversion].kind != K::GroupOpen)
    finding(label + ": reversion point is not a group opening");
  if (data != f.has_data) finding(label + ": has_data disagrees with the nodes");
}

inline std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) { return a + b < a ? UINT64_MAX : a + b; }
inline std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
  return a * b;
}

// The number of control edits one complete pass over nodes [from, to) carries out.
inline std::uint64_t control_edits(const fmtio::ParsedFormat& f, int from, int to) {
  using K = fmtio::FormatNode::Kind;
  std::uint64_t total = 0;
  for (int i = from; i < to; ++i) {
    const fmtio::FormatNode& x = f.nodes[std::size_t(i)];
    switch (x.kind) {
      case K::GroupOpen: {
        std::uint64_t inner = control_edits(f, i + 1, x.match);
        total = sat_add(total, sat_mul(std::uint64_t(std::max(x.repeat, 1)), inner));
        i = x.match;
        break;
      }
      case K::Data:
      case K::Colon:
      case K::GroupClose:
        break;
      default:
        total = sat_add(total, 1);
    }
  }
  return total;
}

inline void format_target(std::string_view data) {
  const std::string label = "format";
  fmtio::ParsedFormat f;
  try {
    f = fmtio::parse_format(data);
  } catch (const fmtio::FmtioError& e) {
    if (!is_format_error(e.number)) finding(label + ": parse_format raised " + std::to_string(e.number));
    return;
  }
  check_structure(f, label);

  // One call of next() may finish the format (one pass), revert (one record) and run on to the
  // first data edit after the reversion point (less than another pass). More means it loops.
  const std::uint64_t pass = control_edits(f, 1, int(f.nodes.size()) - 1);
  const std::uint64_t limit = sat_add(sat_mul(pass, 2), 2);

  fmtio::FormatWalker walker(f);
  RecordingSink sink;
  constexpr int kItems = 40;
  try {
    if (f.has_data) {
      for (int k = 0; k < kItems; ++k) {
        sink.events_in_call = 0;
        const fmtio::DataEdit& e = walker.next(sink);
        if (std::string_view("IFEDGLAZ").find(e.letter) == std::string_view::npos || e.letter == 0)
          finding(label + ": walker handed out data edit letter " + std::to_string(int(e.letter)));
        if (sink.events_in_call > limit) break;
      }
    }
    sink.events_in_call = 0;
    walker.finish(sink);
  } catch (const RecordingSink::Exhausted&) {
    // The budget ran out; legitimate only if the format itself asks for that many edits.
  } catch (const fmtio::FmtioError& e) {
    if (!is_format_error(e.number)) finding(label + ": walker raised " + std::to_string(e.number));
    return;
  }
  if (sink.events_in_call > limit)
    finding(label + ": walker carried out " + std::to_string(sink.events_in_call) +
            " control edits without reaching a data edit (one pass has " + std::to_string(pass) + ")");
}

// ---------------------------------------------------------------------------------------------
// Target 2: a format and a value list -> an output statement on the console and on a file.
//
// Input: the first line is the format; every further line is one value, by its first letter:
// i (32-bit integer), h (16-bit integer), f (real, as text: nan, inf, 1e39 ...), x (real, as 8
// hexadecimal digits of its bits), l (logical), s (the rest of the line as a character value).

struct OutList {
  std::deque<std::string> strings;  // keeps the character values alive
  std::vector<fmtio::OutItem> items;
};

inline OutList parse_out_items(std::string_view rest) {
  OutList list;
  constexpr std::size_t kMaxItems = 64;
  for (std::string_view line : split_lines(rest)) {
    if (list.items.size() >= kMaxItems) break;
    if (line.empty()) continue;
    std::string v(line.substr(1));
    switch (line[0]) {
      case 'i': list.items.emplace_back(int32_t(std::strtoll(v.c_str(), nullptr, 10))); break;
      case 'h': list.items.emplace_back(int16_t(std::strtol(v.c_str(), nullptr, 10))); break;
      case 'f': list.items.emplace_back(std::strtof(v.c_str(), nullptr)); break;
      case 'x': {
        uint32_t bits = uint32_t(std::strtoul(v.c_str(), nullptr, 16));
        float r;
        std::memcpy(&r, &bits, sizeof r);
        list.items.emplace_back(r);
        break;
      }
      case 'l': list.items.push_back(fmtio::OutItem::logical(int32_t(std::strtoll(v.c_str(), nullptr, 10)))); break;
      case 's':
        list.strings.push_back(v);
        list.items.emplace_back(std::string_view(list.strings.back()));
        break;
      default: break;
    }
  }
  return list;
}

// What the console shows for the records of a file: each record's first character is carriage
// control (two line ends for "0", a form feed and a carriage return for "1", a carriage return
// for "+", a line end for any other), and an empty record is one line end.
inline std::string as_console(std::string_view file) {
  std::string shown;
  for (std::size_t start = 0; start < file.size();) {
    std::size_t end = file.find("\r\n", start);
    if (end == std::string_view::npos) end = file.size();
    std::string_view r = file.substr(start, end - start);
    start = end + 2;
    if (r.empty()) {
      shown += '\n';
      continue;
    }
    switch (r[0]) {
      case '0': shown += "\n\n"; break;
      case '1': shown += "\f\r"; break;
      case '+': shown += '\r'; break;
      default: shown += '\n'; break;
    }
    shown += r.substr(1);
  }
  return shown;
}

// The console output of one statement the output target repeats on a file (each file record is
// a system call: 16384 empty records take a few milliseconds).
inline constexpr std::size_t kOutputBudget = std::size_t(1) << 14;

inline void output_target(std::string_view data, Scratch& scratch) {
  const std::string label = "output";
  scratch.wipe();
  std::string_view rest = data;
  std::string format(take_line(rest));
  OutList list = parse_out_items(rest);
  std::span<const fmtio::OutItem> items(list.items.data(), list.items.size());
  // A record that itself holds a carriage return cannot be told apart in the file.
  bool comparable = format.find('\r') == std::string::npos;
  for (const std::string& s : list.strings) comparable = comparable && s.find('\r') == std::string::npos;

  std::istringstream in;
  CappedStream out(kOutputBudget);
  std::ostringstream err;
  fmtio::Runtime rt(in, out, err);
  fmtio::Runtime::Frame frame(rt, "FUZZOUT");
  const fmtio::Fmt fmt{std::string_view(format)};
  auto statement = [&](int unit) {
    try {
      rt.write(unit, fmt, items);
    } catch (const fmtio::IoFailure& f) {
      check_number(f.number, false, label);
      return f.number;
    }
    return 0;
  };

  // The same statement on the console and on a file: the same outcome, the same records. A
  // statement that shows more than the console's cap is not repeated on the file.
  int on_console = 0;
  try {
    on_console = statement(fmtio::kConsole);
  } catch (const CappedText::Spent&) {
    scratch.check_and_clean(label);
    return;
  }
  constexpr int kUnit = 13;
  const std::string path = scratch.path("out.dat");
  rt.open(kUnit, path);
  const int on_file = statement(kUnit);
  if (on_console != on_file)
    finding(label + ": the statement ends with " + std::to_string(on_console) + " on the console but " +
            std::to_string(on_file) + " on a file");
  // Records reach the file at once, before the unit is closed.
  const std::string once = read_file(path);
  check_whole_records(path, label);
  if (comparable && as_console(once) != out.text())
    finding(label + ": the console does not show the file's records under carriage control");
  // A second statement continues the file.
  if (on_file == 0) {
    statement(kUnit);
    if (read_file(path) != once + once) finding(label + ": a second statement does not append the same records");
  }
  rt.close(kUnit);
  scratch.check_and_clean(label);
}

// ---------------------------------------------------------------------------------------------
// Target 3: a format, a variable list and record bytes -> input statements.
//
// Input: line 1 the format; line 2 the variables, one letter each: f real, i integer, l logical,
// c one character, s 64 characters, a 72 one-character elements (as "(72A1)" reads them); "|"
// starts the next statement on the same unit; a leading C reads the console instead of a file.
// The remaining bytes are the file (or the console input), unchanged.

// The variables of the statements an input's variable line describes, and the bytes they hold afterwards.
struct InVars {
  std::deque<float> reals;  // deques keep addresses stable
  std::deque<int32_t> ints;
  std::deque<char> chars;
  std::deque<Chars<64>> names;
  std::vector<std::vector<fmtio::InItem>> statements{1};

  explicit InVars(std::string_view layout) {
    for (char c : layout) {
      auto& list = statements.back();
      switch (c) {
        case 'f': list.emplace_back(reals.emplace_back(0.0f)); break;
        case 'i': list.emplace_back(ints.emplace_back(0)); break;
        case 'l': list.push_back(fmtio::InItem::logical(ints.emplace_back(0))); break;
        case 'c': list.emplace_back(chars.emplace_back('\0')); break;
        case 's': list.emplace_back(names.emplace_back()); break;
        case 'a':
          for (int k = 0; k < 72; ++k) list.emplace_back(chars.emplace_back('\0'));
          break;
        case '|':
          if (statements.size() < 8) statements.emplace_back();
          break;
        default: break;
      }
    }
  }
  InVars(const InVars&) = delete;
  InVars& operator=(const InVars&) = delete;

  // Every variable's bytes, reals bit for bit (a not-a-number included).
  std::string snapshot() const {
    std::string b;
    for (float r : reals) b.append(reinterpret_cast<const char*>(&r), sizeof r);
    for (int32_t i : ints) b.append(reinterpret_cast<const char*>(&i), sizeof i);
    for (char c : chars) b += c;
    for (const Chars<64>& n : names) b.append(n.view());
    return b;
  }
};

// Records that both the file reader and the console reader take the same way: every line ends
// with CR LF, no other CR or LF, no Ctrl-Z, none longer than 1024 characters.
inline bool plain_records(std::string_view bytes) {
  if (bytes.find('\x1a') != std::string_view::npos) return false;
  for (std::size_t start = 0; start < bytes.size();) {
    std::size_t end = bytes.find("\r\n", start);
    if (end == std::string_view::npos) return false;
    std::string_view r = bytes.substr(start, end - start);
    if (r.size() > 1024 || r.find_first_of("\r\n") != std::string_view::npos) return false;
    start = end + 2;
  }
  return true;
}

inline void input_target(std::string_view data, Scratch& scratch) {
  const std::string label = "input";
  scratch.wipe();
  std::string_view rest = data;
  const std::string format(take_line(rest));
  std::string layout(take_line(rest).substr(0, 200));
  const bool console_first = !layout.empty() && layout[0] == 'C';
  if (console_first) layout.erase(0, 1);
  const std::string bytes(rest);
  const fmtio::Fmt fmt{std::string_view(format)};

  // Runs every statement on one unit; returns the error number (0: none) and the variables.
  auto read_all = [&](bool console, std::string& values) {
    InVars vars(layout);
    std::istringstream in(console ? bytes : std::string());
    std::ostringstream out, err;
    fmtio::Runtime rt(in, out, err);
    fmtio::Runtime::Frame frame(rt, "FUZZIN");
    constexpr int kUnit = 12;
    const std::string path = scratch.path("in.dat");
    int unit = fmtio::kConsole;
    if (!console) {
      write_file(path, bytes);
      rt.open(kUnit, path);
      unit = kUnit;
    }
    int number = 0;
    try {
      for (const auto& list : vars.statements)
        rt.read(unit, fmt, std::span<const fmtio::InItem>(list.data(), list.size()));
    } catch (const fmtio::IoFailure& f) {
      check_number(f.number, true, label);
      number = f.number;
    }
    if (!console) rt.close(kUnit);
    values = vars.snapshot();
    return number;
  };

  std::string first_values;
  const int first = read_all(console_first, first_values);
  // Plain CR LF records read the same from a file and from the console.
  if (plain_records(bytes)) {
    std::string other_values;
    const int other = read_all(!console_first, other_values);
    if (first != other)
      finding(label + ": the statements end with " + std::to_string(first) + " on one unit and " +
              std::to_string(other) + " on the other");
    if (first_values != other_values) finding(label + ": a file and the console read different values");
  }
  scratch.check_and_clean(label);
}

// ---------------------------------------------------------------------------------------------
// Target 4: console lines -> ITMID for the FROM and then the TO test on one context.
//
// Input: byte 1 gives NITFR and byte 2 NITTO (each -2 to 100); every following line is the
// answer to one anchor list question, FROM and TO alternately (at most four calls, so the
// values carried from one call to the next are exercised).

inline void anchors_target(std::string_view data) {
  const std::string label = "anchors";
  if (data.size() < 2) return;
  std::string answers(data.substr(2));
  std::istringstream in(answers);
  std::ostringstream out, err;
  auto ctx = std::make_unique<RunContext>(in, out, err);
  ctx->S.NITFR = int32_t(uint8_t(data[0]) % 103) - 2;
  ctx->S.NITTO = int32_t(uint8_t(data[1]) % 103) - 2;
  ctx->S.IOUT = fmtio::kConsole;  // the listing echo goes to the in-memory console
  fmtio::Runtime::Frame frame(ctx->rt, "FUZZANC");

  const std::size_t calls = std::min<std::size_t>(4, std::max<std::size_t>(1, split_lines(answers).size()));
  try {
    for (std::size_t k = 0; k < calls; ++k) {
      int32_t NANCH = -12345;
      ITMID(*ctx, NANCH, k % 2 == 0 ? Side::From : Side::To);
      if (NANCH < 0) finding(label + ": NANCH is negative: " + std::to_string(NANCH));
      for (int i = 1; i <= kMaxItems; ++i) {
        int32_t fr = ctx->T.IANFR(i), to = ctx->T.IANTO(i);
        if ((fr != 0 && fr != 1) || (to != 0 && to != 1))
          finding(label + ": anchor flag other than 0 or 1 at row " + std::to_string(i));
      }
    }
  } catch (const fmtio::IoFailure& f) {
    check_number(f.number, true, label);
  }
}

// ---------------------------------------------------------------------------------------------
// Target 5: a whole run.
//
// Input: the console answers, then optionally a line "#FROM" followed by the contents of
// from.dat, a line "#TO" and to.dat, a line "#THETA" and thetas.dat (file contents unchanged,
// CR LF included). The three files are written into the scratch directory before the run.

// Standard error of a run: about 2500 warnings; a normal run writes a few hundred characters.
inline constexpr std::size_t kRunErrBudget = std::size_t(1) << 20;

struct RunInput {
  std::string answers;
  std::string from, to, thetas;
  bool has_from = false, has_to = false, has_thetas = false;
};

inline RunInput split_run_input(std::string_view data) {
  RunInput r;
  struct Marker {
    std::string_view text;
    std::string* dest;
    bool* flag;
  } markers[] = {{"\n#FROM\n", &r.from, &r.has_from}, {"\n#TO\n", &r.to, &r.has_to}, {"\n#THETA\n", &r.thetas, &r.has_thetas}};
  // Find the markers in order; each section runs to the next marker found.
  std::string_view rest = data;
  std::string* dest = &r.answers;
  for (Marker& m : markers) {
    std::size_t at = rest.find(m.text);
    if (at == std::string_view::npos) continue;
    *dest = std::string(rest.substr(0, at + 1));  // the section keeps its last line end
    rest = rest.substr(at + m.text.size());
    dest = m.dest;
    *m.flag = true;
  }
  *dest = std::string(rest);
  return r;
}

// File names come from the answers. A name must not leave the scratch directory, so every
// answer that could be a name loses its "/" and its "..". Formats (answers starting with "(")
// keep their slashes: a path whose first part starts with "(" needs a directory of that name,
// and the program makes none.
inline std::string confine_answers(std::string_view answers) {
  std::string out;
  out.reserve(answers.size());
  for (std::size_t start = 0; start < answers.size();) {
    std::size_t nl = answers.find('\n', start);
    std::size_t end = nl == std::string_view::npos ? answers.size() : nl;
    std::string line(answers.substr(start, end - start));
    std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] != '(') {
      std::replace(line.begin(), line.end(), '/', '_');
      for (std::size_t p; (p = line.find("..")) != std::string::npos;) line[p + 1] = '_';
    }
    out += line;
    if (nl != std::string_view::npos) out += '\n';
    start = end + 1;
  }
  return out;
}

inline void run_target(std::string_view data, Scratch& scratch) {
  const std::string label = "run";
  disarm_command_interpreter();
  scratch.wipe();
  RunInput input = split_run_input(data);
  input.answers = confine_answers(input.answers);
  const std::set<std::string> inputs = {"from.dat", "to.dat", "thetas.dat"};
  if (input.has_from) write_file(scratch.path("from.dat"), input.from);
  if (input.has_to) write_file(scratch.path("to.dat"), input.to);
  if (input.has_thetas) write_file(scratch.path("thetas.dat"), input.thetas);

  std::istringstream in(input.answers);
  std::ostringstream out;
  CappedStream err(kRunErrBudget);
  int status = 0;
  bool cut_short = false;
  {
    InDir here(scratch.dir());
    auto ctx = std::make_unique<RunContext>(in, out, err);
    try {
      status = run_program(*ctx);
    } catch (const CappedText::Spent&) {
      cut_short = true;
      // For exploratory runs: a flood of warnings usually means a minimization of
      // not-a-numbers, which is worth a look even though it is not an error in itself.
      if (std::getenv("VORDEX_FUZZ_STRICT") != nullptr) finding(label + ": standard error past its cap");
    }
  }
  if (!cut_short) {
    const std::string& e = err.text();
    if ((status == 0 || status == 1) &&
        e.find("\nExecution terminated : " + std::to_string(status) + "\n") == std::string::npos)
      finding(label + ": exit status " + std::to_string(status) + " without the stop message");
    if (status == 255 && e.find("\nError at line ") == std::string::npos)
      finding(label + ": exit status 255 without the error report");
  }
  if (status != 0 && status != 1 && status != 255) finding(label + ": exit status " + std::to_string(status));

  // Every file the program wrote ends with a whole record. The listing exists and starts with
  // the banner, unless an answer named the listing itself as another file.
  for (const std::string& n : list_dir(scratch.dir()))
    if (inputs.count(n) == 0) check_whole_records(scratch.path(n), label);
  if (input.answers.find("VORDEXNP.OUT") == std::string::npos) {
    std::string listing = read_file(scratch.path("VORDEXNP.OUT"));
    if (listing.rfind(" ***** VORDEX VERSION 2.1 *****\r\n", 0) != 0)
      finding(label + ": the listing does not start with the banner");
  }
  scratch.check_and_clean(label);
}

// ---------------------------------------------------------------------------------------------

// One scratch directory per process for the targets that need files.
inline Scratch& process_scratch() {
  static Scratch scratch;
  return scratch;
}

// Runs a target on one input, turning a foreign exception into a Finding.
template <class F>
void guarded(const std::string& label, F&& body) {
  try {
    body();
  } catch (const Finding&) {
    throw;
  } catch (const fmtio::IoFailure& f) {
    finding(label + ": IoFailure " + std::to_string(f.number) + " escaped its statement");
  } catch (const fmtio::FmtioError& e) {
    finding(label + ": FmtioError " + std::to_string(e.number) + " escaped the statement");
  } catch (const fmtio::StopRun& s) {
    finding(label + ": unexpected stop " + std::to_string(s.code));
  } catch (const std::exception& e) {
    finding(label + ": exception: " + e.what());
  } catch (...) {
    finding(label + ": unknown exception");
  }
}

enum class Target { Format, Output, Input, Anchors, Run };

inline const char* target_name(Target t) {
  switch (t) {
    case Target::Format: return "format";
    case Target::Output: return "output";
    case Target::Input: return "input";
    case Target::Anchors: return "anchors";
    case Target::Run: return "run";
  }
  return "?";
}

// The one entry point for the fuzzers and the regression test.
inline void run_one(Target t, std::string_view data) {
  guarded(target_name(t), [&] {
    switch (t) {
      case Target::Format: format_target(data); break;
      case Target::Output: output_target(data, process_scratch()); break;
      case Target::Input: input_target(data, process_scratch()); break;
      case Target::Anchors: anchors_target(data); break;
      case Target::Run: run_target(data, process_scratch()); break;
    }
  });
}

// libFuzzer glue: a Finding is reported and the process aborts, so libFuzzer saves the input.
template <class F>
int abort_on_finding(F&& body) {
  try {
    body();
  } catch (const Finding& f) {
    std::fprintf(stderr, "\n==vordex-fuzz== FINDING: %s\n", f.what.c_str());
    std::fflush(stderr);
    std::abort();
  }
  return 0;
}

inline int fuzz_entry(Target t, const uint8_t* data, std::size_t size) {
  return abort_on_finding([&] { run_one(t, std::string_view(reinterpret_cast<const char*>(data), size)); });
}

}  // namespace vordex::fuzz
