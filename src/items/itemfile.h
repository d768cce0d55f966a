// Reading one test's item parameter file into the item tables, for every mode, form and metric.
#pragma once

#include <cstdint>
#include <span>

#include "core/context.h"

namespace vordex {

// One test as the item input sees it: unit, file, format, item count, answers and tables.
struct ItemSide {
  int unit;
  const Name& file;
  const Name& format;
  int32_t items;  // N: NITFR or NITTO
  char metric;    // FRMET or TOMET
  char form;      // FRFORM or TOFORM
  Table1<int32_t, kMaxItems>& NC;
  Table1<int32_t, kMaxItems>& HI;
  Table1<float, kMaxItems>& A;
  Table2<float, kMaxItems, kMaxCats>& B;
  Table1<float, kMaxItems>& C;
  Table2<float, kMaxItems, kMaxCats>& AN;
  const char* label;  // what the user typed the format for: "\"FROM\" item file" or "\"TO\" item file"
};

// The side's unit (kFromItemUnit, kToItemUnit), answers and tables.
ItemSide item_side(RunContext& ctx, Side side);

// Connects the side's unit to its file (status UNKNOWN: nothing is read yet).
void open_item_file(RunContext& ctx, const ItemSide& side);
// Reads the whole file with the side's format and stores it by MODE, NPARM, form and metric.
// The category counts and high-weight categories must be set first.
void read_item_file(RunContext& ctx, const ItemSide& side);
// Closes the unit (status KEEP); false when the close failed.
bool close_item_file(RunContext& ctx, const ItemSide& side);

// Stores the m = NC - 1 thresholds t of one graded item in row I of B: as read when the
// high-weight category is NC, otherwise reversed (B(I,1) gets the last value read).
void store_thresholds(Table2<float, kMaxItems, kMaxCats>& B, int32_t I, int32_t NC, int32_t HI,
                      std::span<const float> t);

// Converts one MULTILOG-form nominal item of NC categories: values holds the m = NC - 1 slope
// contrasts, then the m intercept contrasts (further values are ignored). Row I of AN and B
// receives the NC category slopes and intercepts.
void multilog_item(Table2<float, kMaxItems, kMaxCats>& AN, Table2<float, kMaxItems, kMaxCats>& B,
                   int32_t I, int32_t NC, std::span<const float> values);

}  // namespace vordex
