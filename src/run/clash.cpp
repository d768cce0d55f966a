// Keeps the run from overwriting a file it reads or writes elsewhere.
#include "run/clash.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace vordex {

namespace {

namespace fs = std::filesystem;

// The absolute path with ".", ".." and symbolic links of its existing part resolved.
fs::path normalised(const std::string& name) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(fs::path(name), ec), ec);
  if (ec) p = fs::absolute(fs::path(name), ec).lexically_normal();
  return p;
}

}  // namespace

bool same_file(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return false;
  const std::string na(a), nb(b);
  struct stat sa {}, sb {};
  if (::stat(na.c_str(), &sa) == 0 && ::stat(nb.c_str(), &sb) == 0) {
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  }
  return normalised(na) == normalised(nb);
}

UsedFile answers_file(const std::optional<fileio::FileId>& answers) {
  return {"", kAnswersRole, answers && answers->regular ? answers : std::nullopt};
}

const char* clash_with(std::string_view name, std::initializer_list<UsedFile> used) {
  for (const UsedFile& u : used) {
    if (u.id) {
      if (!name.empty() && fileio::file_id(std::string(name)) == u.id) return u.role;
    } else if (same_file(name, u.name)) {
      return u.role;
    }
  }
  return nullptr;
}

}  // namespace vordex
