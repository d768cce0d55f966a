// The digest of a manifest that every results line carries, so that a resume and a merge can tell
// the results of this manifest from those of another.
#pragma once

#include <string>
#include <string_view>

#include "fileio/sha256.h"

namespace vordex::batch {

using fileio::sha256_hex;

// Hexadecimal digits of the manifest's SHA-256 that a results line carries: 64 bits tell
// manifests apart far beyond any study's count, and the column stays short.
inline constexpr std::size_t kDigestDigits = 16;

// The manifest's digest as results lines carry it: the first kDigestDigits of its SHA-256.
std::string manifest_digest(std::string_view manifest_bytes);

}  // namespace vordex::batch
