// Test support: scratch directories of their own, and whole files read and written.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace vordex::test_support {

namespace fs = std::filesystem;

// The whole file ("" when it cannot be read).
inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Creates or replaces the file with exactly these bytes.
inline void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it when the object
// goes, unless keep() was called.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& label = "vordex") {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/" + label + "-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + tmpl);
    path_ = tmpl;
  }
  ~ScratchDir() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }
  // Leaves the directory in place (to look at it after a test).
  void keep() { path_.clear(); }

 private:
  fs::path path_;
};

// While it lives, the working directory is a fresh scratch directory; the previous one is
// restored before the scratch directory is removed.
class InScratchDir {
 public:
  explicit InScratchDir(const std::string& label = "vordex") : home_(fs::current_path()), dir_(label) {
    fs::current_path(dir_.path());
  }
  ~InScratchDir() {
    std::error_code ec;
    fs::current_path(home_, ec);
  }
  InScratchDir(const InScratchDir&) = delete;
  InScratchDir& operator=(const InScratchDir&) = delete;

  const fs::path& path() const { return dir_.path(); }

 private:
  fs::path home_;
  ScratchDir dir_;
};

}  // namespace vordex::test_support
