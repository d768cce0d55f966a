// Comparing file names by what they name.
#include "fileio/paths.h"

#include <sys/stat.h>

namespace vordex::fileio {

namespace fs = std::filesystem;

fs::path normal_path(const fs::path& path, const fs::path& base) {
  const fs::path whole = path.is_absolute() ? path : base / path;
  return whole.lexically_normal();
}

bool same_path(const fs::path& a, const fs::path& b, const fs::path& base) {
  const fs::path na = normal_path(a, base), nb = normal_path(b, base);
  if (na == nb) return true;
  std::error_code ea, eb;
  const fs::path ra = fs::weakly_canonical(na, ea), rb = fs::weakly_canonical(nb, eb);
  if (!ea && !eb && ra == rb) return true;
  struct stat sa {}, sb {};
  return ::stat(na.c_str(), &sa) == 0 && ::stat(nb.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

namespace {

FileId id_of(const struct stat& st) { return {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), S_ISREG(st.st_mode)}; }

}  // namespace

std::optional<FileId> file_id(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return id_of(st);
}

std::optional<FileId> descriptor_id(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return id_of(st);
}

}  // namespace vordex::fileio
