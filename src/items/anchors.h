// Entry of one test's anchor item list.
#pragma once

#include <cstdint>

#include "run/context.h"

namespace vordex {

// NANCH out: identifiers typed. ISIDE 1: TO test; any other value: FROM test.
void ITMID(RunContext& ctx, int32_t& NANCH, int32_t ISIDE);

}  // namespace vordex
