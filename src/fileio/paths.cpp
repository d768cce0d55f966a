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

namespace {

std::int64_t modified_ns(const struct stat& st) { return std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec; }

// The whole resolution, with one stat of what the name leads to.
ResolvedFile resolved_in_full(const fs::path& path) {
  ResolvedFile out;
  std::error_code ec;
  const fs::path r = fs::weakly_canonical(path, ec);
  out.path = ec ? path.lexically_normal() : r;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0)
    out = {out.path, true, std::uintmax_t(st.st_size), modified_ns(st), S_ISREG(st.st_mode)};
  return out;
}

}  // namespace

ResolvedFile PathResolver::resolve(const fs::path& path) {
  const fs::path leaf = path.filename();
  const std::string& name = leaf.native();  // one part: compared as text
  struct stat st {};
  if (name.empty() || name == "." || name == ".." || ::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode))
    return resolved_in_full(path);
  // The name exists and is no link: it is its folder's resolved name and its last part.
  fs::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  std::string resolved;
  {
    std::lock_guard lock(mutex_);
    auto it = folders_.find(folder.native());
    if (it == folders_.end()) {
      std::error_code ec;
      fs::path r = fs::canonical(folder, ec);
      if (ec) return resolved_in_full(path);
      it = folders_.emplace(folder.native(), std::move(r)).first;
    }
    // The folder's name and the last part, as operator/ joins them (a canonical folder ends in
    // '/' only when it is the root).
    resolved = it->second.native();
    if (!resolved.empty() && resolved.back() != '/') resolved += '/';
    resolved += name;
  }
  return {fs::path(std::move(resolved)), true, std::uintmax_t(st.st_size), modified_ns(st), S_ISREG(st.st_mode)};
}

}  // namespace vordex::fileio
