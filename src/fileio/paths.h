// When two names are one file: the comparison behind refusing an output that names an input or
// another output.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace vordex::fileio {

// The path made absolute against base and lexically normal ("./o.csv", "d/../o.csv" and "o.csv"
// in the same folder are one). The file need not exist.
std::filesystem::path normal_path(const std::filesystem::path& path, const std::filesystem::path& base);

// Whether a and b (relative ones against base) name one file: the same normal path, the same path
// once the folders that exist are resolved (a symbolic link to a folder), or, when both exist, the
// same file on the same device (a link to it, a hard link). A file that does not exist yet is the
// same as another spelling of it.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b, const std::filesystem::path& base);

// A file's identity: the device and inode stat gives it, whatever names it has.
struct FileId {
  std::uint64_t device = 0, inode = 0;
  bool regular = false;  // a regular file (not a device, FIFO, socket or folder)
  bool operator==(const FileId& o) const { return device == o.device && inode == o.inode; }
};

// The identity of the file a path names (symbolic links followed); nothing when there is none.
std::optional<FileId> file_id(const std::filesystem::path&);
// The identity of the file open on a descriptor (0 standard input, 1 standard output); nothing
// when it is closed.
std::optional<FileId> descriptor_id(int fd);

// A file's name resolved as std::filesystem::weakly_canonical resolves it (folders and links
// followed), with the file's size and modification time when it exists.
struct ResolvedFile {
  std::filesystem::path path;
  bool exists = false;
  std::uintmax_t size = 0;
  std::int64_t modified = 0;  // nanoseconds since the epoch
  bool regular = false;       // a regular file (not a folder, device, FIFO or socket)
};

// Resolves many file names of a few folders: each folder is resolved once, and a name whose last
// part is no symbolic link costs one lstat (a link, or a name that does not exist, is resolved in
// full). Safe to share between threads.
class PathResolver {
 public:
  ResolvedFile resolve(const std::filesystem::path&);

 private:
  std::mutex mutex_;
  std::map<std::string, std::filesystem::path> folders_;  // as given → resolved
};

}  // namespace vordex::fileio
