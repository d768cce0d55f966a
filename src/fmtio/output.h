// The output statement: the values of a list edited under a format into records, each finished
// record handed to its sink (the console or a unit's file).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "fmtio/format.h"
#include "fmtio/items.h"

namespace vordex::fmtio {

// Where the finished records of a statement go.
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  virtual void record(std::string_view record) = 0;
};

// The record under construction and one edited field, kept from one statement to the next so
// that a statement allocates nothing once they have grown.
struct OutputBuffers {
  std::string record;
  std::string field;
};

// Runs one output statement: every value through its data edit, the control edits in between,
// and the records to sink, the last one when the format ends. Throws FmtioError (2522 for a
// record longer than kMaxRecord, the editors' and the walker's numbers).
void run_output(const ParsedFormat& format, std::span<const OutItem> items, OutputBuffers& buffers,
                RecordSink& sink);

}  // namespace vordex::fmtio
