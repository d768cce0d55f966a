// Where the results of a batch go: a results file, locked against other batches for the whole
// run, or a stream (standard output); and reading files with a bound on their size, or in pieces.
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/errors.h"

namespace vordex::batch {

// A results file that another process holds locked: the batch stops at once (exit status 2).
struct FileBusy : link::UsageError {
  using UsageError::UsageError;
};

// Reads all of fd, a regular file, a pipe or a device alike, into text, unless it holds more than
// limit bytes: then it returns false having read at most limit + 1 of them (a regular file: none).
// Throws link::DataError with errno's text when a read fails.
bool read_at_most(int fd, std::size_t limit, std::string& text);

// One output stream of results, written with whole groups of lines.
class Sink {
 public:
  Sink() = default;
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;
  ~Sink();

  // The lines go to the stream, each group flushed as it is written.
  void open_stream(std::ostream& out, std::string name);
  // Opens the file for reading and writing (created when it does not exist, left as it is) and
  // takes an exclusive lock on it for as long as the sink lives. Throws FileBusy when another
  // process holds the lock, link::DataError when the file cannot be opened. A path that is
  // there and is no regular file (/dev/null, a pipe such as bash's >(...)) is opened for writing
  // alone, unlocked: it holds no results of its own for a batch to keep or for two to mix.
  void open_locked(const std::string& path);
  // Reads the open file from its start, at most `chunk` bytes with each read(2), and gives
  // `take` each piece read, in order (nothing for a path that is no regular file). Throws
  // link::DataError naming the file when a read fails.
  void read_chunks(std::size_t chunk, const std::function<void(std::string_view)>& take) const;
  // Keeps the first `keep` bytes of the file and writes after them (a path that is no regular
  // file is written on as it is).
  void keep(std::size_t keep);
  bool is_open() const { return fd_ >= 0 || stream_ != nullptr; }
  const std::string& name() const { return name_; }

  // One group of lines with as few write(2) calls as the system allows (one, for a file).
  void write(const std::string& text);

 private:
  [[noreturn]] void fail() const;

  int fd_ = -1;
  bool regular_ = true;  // fd_ is a regular file, locked
  std::ostream* stream_ = nullptr;
  std::string name_;
};

}  // namespace vordex::batch
