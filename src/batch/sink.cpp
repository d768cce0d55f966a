// Results files written with write(2) under an flock, streams with a flush per group, and reads
// that count their bytes.
#include "batch/sink.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>

namespace vordex::batch {

// The fstat comes first so that a regular file over the limit is refused before a byte of it is
// read. The loop counts all the same, since a file may grow after the fstat. When the loop returns
// false, text holds the pieces that fitted, not the whole input.
bool read_at_most(int fd, std::size_t limit, std::string& text) {
  text.clear();
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    if (static_cast<unsigned long long>(st.st_size) > limit) return false;
    text.reserve(static_cast<std::size_t>(st.st_size));
  }
  // The size a pipe or a device gives is no bound: the bytes are counted as they come.
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw link::DataError(std::strerror(errno));
    if (n == 0) return true;
    // Tested before the append, so text does not grow past limit; an input of exactly limit bytes
    // still passes.
    if (text.size() + static_cast<std::size_t>(n) > limit) return false;
    text.append(buf, static_cast<std::size_t>(n));
  }
}

Sink::~Sink() {
  if (fd_ >= 0) ::close(fd_);  // and with it the lock
}

void Sink::open_stream(std::ostream& out, std::string name) {
  stream_ = &out;
  name_ = std::move(name);
}

void Sink::open_locked(const std::string& path) {
  name_ = path;
  struct stat st {};
  // A stat that fails, as for a file not there yet, goes on to the open with O_CREAT below.
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    regular_ = false;
    fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) fail();
    return;
  }
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) fail();
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    // close may change errno, so it is saved first and put back for fail(), whose message reads
    // it. With fd_ at -1 the destructor does not close the descriptor again.
    const int e = errno;
    ::close(fd_);
    fd_ = -1;
    if (e == EWOULDBLOCK)
      throw FileBusy(path + " is in use by another batch (it holds the file's lock); wait for that batch to end "
                            "or write the results elsewhere");
    errno = e;
    fail();
  }
}

void Sink::read_chunks(std::size_t chunk, const std::function<void(std::string_view)>& take) const {
  if (!regular_) return;  // a device or a pipe holds no results to keep
  if (::lseek(fd_, 0, SEEK_SET) < 0) fail();
  // chunk must be above zero: a read of no bytes returns 0, which counts as the end of the file.
  // The view given to take points into buf, which the next read overwrites.
  std::string buf(chunk, '\0');
  for (;;) {
    const ssize_t n = ::read(fd_, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw link::DataError("cannot read " + name_ + ": " + std::strerror(errno));
    if (n == 0) return;
    take(std::string_view(buf.data(), static_cast<std::size_t>(n)));
  }
}

void Sink::keep(std::size_t keep) {
  if (!regular_) return;
  // ftruncate leaves the file offset where it was, so the seek is what makes the next write start
  // right after the kept bytes.
  if (::ftruncate(fd_, static_cast<off_t>(keep)) != 0 || ::lseek(fd_, 0, SEEK_END) < 0) fail();
}

void Sink::write(const std::string& text) {
  if (stream_) {
    stream_->write(text.data(), static_cast<std::streamsize>(text.size()));
    stream_->flush();
    if (!*stream_) throw link::DataError("cannot write the results to " + name_);
    return;
  }
  std::size_t at = 0;
  // write(2) may accept part of the text, so the loop goes on from the first byte not yet taken.
  while (at < text.size()) {
    const ssize_t n = ::write(fd_, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail();
    at += static_cast<std::size_t>(n);
  }
}

void Sink::fail() const {
  throw link::DataError("cannot write the results to " + name_ + ": " + std::strerror(errno));
}

}  // namespace vordex::batch
