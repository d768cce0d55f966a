// Fuzz target: console answers and the item and ability files: a whole run in a scratch directory.
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return vordex::fuzz::fuzz_entry(vordex::fuzz::Target::Run, data, size);
}
