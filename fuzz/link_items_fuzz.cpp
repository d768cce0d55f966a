// Fuzz target: CSV/TSV item files of vordex link (first byte: the model), and the engine on them.
#include "link_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return vordex::fuzz::link_fuzz_entry(vordex::fuzz::LinkTarget::Items, data, size);
}
