// Fuzz target: mixed-format item files (a model column; first byte: D, model, grid), then the engine on them.
#include "forms_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return vordex::fuzz::forms_fuzz_entry(vordex::fuzz::FormsTarget::MixedItems, data, size);
}
