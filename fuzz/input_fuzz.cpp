// Fuzz target: a format, a variable list and record bytes: input statements on a file or the console.
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return vordex::fuzz::fuzz_entry(vordex::fuzz::Target::Input, data, size);
}
