// Numbered units and their files: connecting a unit, the first transfer that opens its file, the
// records written and the records read.
#include "fmtio/units.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

#include "fmtio/errors.h"
#include "fmtio/records.h"

namespace vordex::fmtio {

namespace {

// Input files are read in chunks as their records are needed, so memory stays bounded by
// the longest record however large the file (or endless the device) a name leads to.
constexpr std::size_t kChunk = 65536;
// Consumed bytes are dropped from the front of the buffer once they pass this size.
constexpr std::size_t kCompactAt = 1 << 20;

// Reads one more chunk of the unit's file into its buffer; at the end of the file the file
// is closed. False when the system refuses the read.
bool read_chunk(Unit& unit) {
  char buf[kChunk];
  for (;;) {
    const ssize_t n = ::read(unit.fd, buf, sizeof buf);
    if (n > 0) {
      unit.data.append(buf, std::size_t(n));
      return true;
    }
    if (n == 0) {
      ::close(unit.fd);
      unit.fd = -1;
      return true;
    }
    if (errno != EINTR) return false;
  }
}

}  // namespace

UnitTable::~UnitTable() {
  for (auto& [number, u] : units_)
    if (u.fd >= 0) ::close(u.fd);
}

Unit* UnitTable::find(int number) {
  const auto it = units_.find(number);
  return it == units_.end() ? nullptr : &it->second;
}

void UnitTable::connect(int number, std::string_view name) {
  close(number);  // connecting a connected unit ends its previous connection first
  Unit u;
  u.name.assign(name);
  struct stat st {};
  u.existed = u.name.find('\0') == std::string::npos && ::stat(u.name.c_str(), &st) == 0;
  units_[number] = std::move(u);
}

bool UnitTable::close(int number) {
  const auto it = units_.find(number);
  if (it == units_.end()) return true;
  bool ok = true;
  if (it->second.fd >= 0) ok = ::close(it->second.fd) == 0;
  units_.erase(it);
  return ok;
}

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

void write_record(Unit& u, std::string_view record) {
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

bool open_for_reading(Unit& unit) {
  if (unit.name.find('\0') != std::string::npos) {
    unit.open_error = EINVAL;
    return false;
  }
  const int fd = ::open(unit.name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    unit.open_error = errno;
    return false;
  }
  unit.fd = fd;
  unit.opened = true;
  unit.writing = false;
  unit.data.clear();
  unit.pos = 0;
  unit.records = 0;
  if (read_chunk(unit)) return true;
  unit.open_error = errno;  // a directory, say
  ::close(unit.fd);
  unit.fd = -1;
  unit.opened = false;
  return false;
}

std::string_view next_file_record(Unit& unit) {
  if (unit.pos >= kCompactAt) {
    unit.data.erase(0, unit.pos);
    unit.pos = 0;
  }
  try {
    // Enough bytes to decide: a line feed, the end of the file, or more than a record can hold.
    while (unit.fd >= 0) {
      const std::string_view rest = std::string_view(unit.data).substr(unit.pos);
      if (rest.find('\n') != std::string_view::npos || rest.size() >= kMaxRecord + 2) break;
      if (!read_chunk(unit)) throw FmtioError{err::kNoSuchFile};
    }
    const std::string_view record = take_file_record(unit.data, unit.pos);
    ++unit.records;
    return record;
  } catch (FmtioError& e) {
    e.record = unit.records + 1;  // the record that was needed
    throw;
  }
}

}  // namespace vordex::fmtio
