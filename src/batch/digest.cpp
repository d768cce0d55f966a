// The digest of a manifest that every results line carries.
#include "batch/digest.h"

namespace vordex::batch {

std::string manifest_digest(std::string_view manifest_bytes) {
  return sha256_hex(manifest_bytes).substr(0, kDigestDigits);
}

}  // namespace vordex::batch
