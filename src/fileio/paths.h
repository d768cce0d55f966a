// When two names are one file: the comparison behind refusing an output that names an input or
// another output.
#pragma once

#include <filesystem>

namespace vordex::fileio {

// The path made absolute against base and lexically normal ("./o.csv", "d/../o.csv" and "o.csv"
// in the same folder are one). The file need not exist.
std::filesystem::path normal_path(const std::filesystem::path& path, const std::filesystem::path& base);

// Whether a and b (relative ones against base) name one file: the same normal path, the same path
// once the folders that exist are resolved (a symbolic link to a folder), or, when both exist, the
// same file on the same device (a link to it, a hard link). A file that does not exist yet is the
// same as another spelling of it.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b, const std::filesystem::path& base);

}  // namespace vordex::fileio
