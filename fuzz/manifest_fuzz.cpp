// Fuzz target: the batch manifest reader, and the resume reader on the same bytes.
#include "manifest_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vordex::fuzz::manifest_entry(data, size);
  return 0;
}
