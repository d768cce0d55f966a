// Placeholder: formatted input is not built yet.
#include "fmtio/runtime.h"

namespace vordex::fmtio {
void Runtime::read(int, const Fmt&, std::span<const InItem>) {}
}  // namespace vordex::fmtio
