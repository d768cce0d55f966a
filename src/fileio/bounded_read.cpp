// Bounded reading: bytes counted as they arrive, never the size a file reports.
#include "fileio/bounded_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "fileio/errors.h"

namespace vordex::fileio {

namespace {

constexpr std::size_t kBlock = std::size_t{64} << 10;  // bytes asked of one read(2)

std::string why(const char* what) { return std::string(what) + " (" + std::strerror(errno) + ")"; }

// The input opened for reading (or standard input, as it is); a file opened here is closed when it goes.
class Input {
 public:
  explicit Input(const std::filesystem::path& path) : owned_(true) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw IoError(why("cannot be opened"));
    check();
  }
  explicit Input(int fd) : fd_(fd), owned_(false) { check(); }
  ~Input() {
    if (owned_) ::close(fd_);
  }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  bool regular() const { return S_ISREG(st_.st_mode); }
  std::size_t reported_size() const { return static_cast<std::size_t>(st_.st_size); }

  // Up to n bytes into buf; 0 at the end.
  std::size_t read(char* buf, std::size_t n) {
    while (true) {
      const ssize_t got = ::read(fd_, buf, n);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) throw IoError(why("read failed"));
    }
  }

 private:
  void check() {
    if (::fstat(fd_, &st_) != 0) {
      const int error = errno;
      if (owned_) ::close(fd_);
      errno = error;
      throw IoError(why("cannot be opened"));
    }
    if (S_ISDIR(st_.st_mode)) {
      if (owned_) ::close(fd_);
      throw IoError("is a folder, not a file");
    }
  }

  int fd_ = -1;
  bool owned_ = true;
  struct stat st_ {};
};

std::string read_whole(Input& in, std::size_t limit) {
  std::string text;
  // A regular file's size is a good first guess of the room needed (and keeps the string from
  // doubling past the file); it is only a guess: the file may grow while it is read.
  if (in.regular()) text.reserve(std::min(in.reported_size(), limit) + 1);
  char block[kBlock];
  while (true) {
    const std::size_t got = in.read(block, kBlock);
    if (got == 0) break;
    if (got > limit - text.size()) throw IoError(too_large_text(limit));
    // Growing by doubling, but never past the bound: a pipe's bytes take at most the bound.
    if (text.size() + got > text.capacity())
      text.reserve(std::min(std::max(2 * text.capacity(), text.size() + got), limit));
    text.append(block, got);
  }
  return text;
}

}  // namespace

std::string too_large_text(std::size_t limit) {
  const std::string amount = limit % (std::size_t{1} << 20) == 0 ? std::to_string(limit >> 20) + " MiB"
                                                                 : std::to_string(limit) + " bytes";
  return "holds more than " + amount + ", the most an input file may hold";
}

std::string read_bounded(const std::filesystem::path& path, std::size_t limit) {
  Input in(path);
  return read_whole(in, limit);
}

std::string read_standard_input(std::size_t limit) {
  Input in(STDIN_FILENO);
  return read_whole(in, limit);
}

LineCount count_lines(const std::filesystem::path& path, std::size_t max_line, std::size_t stop_after) {
  Input in(path);
  LineCount out;
  char block[kBlock];
  std::size_t line = 1, length = 0;  // the line being read and its characters so far
  bool blank = true, cr = false;     // nothing but blanks so far; the last character was a CR
  auto end_line = [&] {
    if (!blank) ++out.lines;
    ++line;
    length = 0;
    blank = true;
    cr = false;
  };
  while (out.lines < stop_after) {
    const std::size_t got = in.read(block, kBlock);
    if (got == 0) break;
    for (std::size_t i = 0; i < got && out.lines < stop_after; ++i) {
      const char c = block[i];
      if (c == '\n') {
        end_line();
        continue;
      }
      // A carriage return is not part of the line when the line feed follows it.
      if (cr) ++length;
      cr = c == '\r';
      if (!cr) ++length;
      if (length > max_line) {
        out.long_line = line;
        return out;
      }
      if (c != ' ' && c != '\t' && c != '\r') blank = false;
    }
  }
  if (length > 0 || cr) end_line();
  return out;
}

}  // namespace vordex::fileio
