// Fuzz target: the vordex link command line, one word per input line.
#include "link_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return vordex::fuzz::link_fuzz_entry(vordex::fuzz::LinkTarget::Cli, data, size);
}
