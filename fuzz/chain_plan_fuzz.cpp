// Fuzz target: chain plans beside fixture item files: the network, its paths, the links and Haberman's fit.
#include "forms_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return vordex::fuzz::forms_fuzz_entry(vordex::fuzz::FormsTarget::ChainPlan, data, size);
}
