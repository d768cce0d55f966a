// Fuzz target: any text as a format: parse_format, then a bounded walk.
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return vordex::fuzz::fuzz_entry(vordex::fuzz::Target::Format, data, size);
}
