// Fuzz target: the equate command's population file (theta,weight) and a chooser of its options, on fixed forms.
#include "forms_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return vordex::fuzz::forms_fuzz_entry(vordex::fuzz::FormsTarget::Equate, data, size);
}
