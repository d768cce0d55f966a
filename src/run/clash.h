// Keeps the run from overwriting a file it reads or writes elsewhere.
#pragma once

#include <initializer_list>
#include <optional>
#include <string_view>

#include "fileio/paths.h"

namespace vordex {

// True when the two names denote the same file: the same device and inode when both files
// exist, otherwise the same normalised absolute path ("./x" and "x" are the same). An empty
// name denotes no file and never matches.
bool same_file(std::string_view a, std::string_view b);

// A file the run already uses, with the words that name its use in a message: by its name, or,
// for the answers read on standard input, by its identity.
struct UsedFile {
  std::string_view name;  // as it will be opened (trailing blanks removed)
  const char* role;       // e.g. "THE LISTING FILE"
  std::optional<fileio::FileId> id = std::nullopt;  // the file itself, when it has no name
};

// The answers file as a used file (nothing to compare with when the answers come from no file).
UsedFile answers_file(const std::optional<fileio::FileId>& answers);
inline constexpr const char* kAnswersRole = "THE ANSWERS FILE";

// The role of the first used file that name denotes, or nullptr when there is none.
const char* clash_with(std::string_view name, std::initializer_list<UsedFile> used);

}  // namespace vordex
