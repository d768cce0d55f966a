// The run context: the two shared records, the run-time library and the routines' own state.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <optional>

#include "core/real.h"
#include "core/settings.h"
#include "core/tables.h"
#include "fileio/paths.h"
#include "fmtio/runtime.h"

namespace vordex {

// ITMID keeps these from one call to the next.
struct AnchorListState {
  std::array<char, kAnchorLineLength> line{};  // the line as read
  std::array<int32_t, kMaxItems> ids{};        // identifiers in the order parsed
  int32_t first = 0;                 // first number of an entry (carried between entries and calls)
  int32_t range_end = 0;             // number after a dash (carried likewise)
};

// CALCBP's category probability buffers of the last nominal item evaluated on each side.
struct ModelBuffers {
  std::array<float, kMaxCats> PKTO{};
  std::array<float, kMaxCats> PKFR{};
};

// The line that LINMIN hands to F1DIM.
struct LineSearch {
  int32_t NDIM = 0;
  std::array<float, 2> PBASE{};
  std::array<float, 2> PDIR{};
};

// One run. Large (the tables); create it on the heap.
struct RunContext {
  RunContext(std::istream& in, std::ostream& out, std::ostream& err) : rt(in, out, err) {}

  RunSettings S;
  ItemTables T;
  fmtio::Runtime rt;
  AnchorListState anchors;
  ModelBuffers model;
  LineSearch line;
  bool plain_exp = false;  // criterion uses only the long double exponential (for comparisons)
  // The file the answers are read from (standard input, when it is a regular file): no file the
  // run writes may be it.
  std::optional<fileio::FileId> answers;
};

}  // namespace vordex
