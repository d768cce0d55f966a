// The input statement: records from the console or a file unit, fields edited into the
// variables of the list under the statement's format.
#pragma once

#include <span>

#include "fmtio/console.h"
#include "fmtio/format.h"
#include "fmtio/items.h"
#include "fmtio/units.h"

namespace vordex::fmtio {

// One input statement: the first record, then each variable of the list, then the control
// edits up to the next data edit, ":" or the final ")"; what is left of the last record is
// skipped. Throws FmtioError: -1 at the end of the input, 3024 for an answer line longer than
// kMaxRecord, the editors' and the walker's numbers.
void read_console(const ParsedFormat& format, std::span<const InItem> items, Console& console);
// The same on a file unit that is open for reading, its records taken as next_file_record
// takes them.
void read_file(const ParsedFormat& format, std::span<const InItem> items, Unit& unit);

}  // namespace vordex::fmtio
