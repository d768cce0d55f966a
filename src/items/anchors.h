// Entry of one test's anchor item list.
#pragma once

#include <cstdint>

#include "core/context.h"

namespace vordex {

// NANCH out: identifiers typed; the list flags the anchor items of the side's test.
void ITMID(RunContext& ctx, int32_t& NANCH, Side side);

// Parses the line held in st.line into st.ids (at most 100 kept) and returns the number of
// identifiers typed. The first number and the range end carry over in st.
int32_t parse_anchor_line(AnchorListState& st);

}  // namespace vordex
