// Fuzz target: console lines: the anchor item lists of both tests (ITMID).
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return vordex::fuzz::fuzz_entry(vordex::fuzz::Target::Anchors, data, size);
}
