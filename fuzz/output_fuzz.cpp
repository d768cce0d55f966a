// Fuzz target: a format and a value list: one output statement on the console and on a file.
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return vordex::fuzz::fuzz_entry(vordex::fuzz::Target::Output, data, size);
}
