// The limits of the format engine: record length, unit numbers, numbers in a format, end of file.
#pragma once

#include <cstddef>

namespace vordex::fmtio {

// The longest record, in characters, that a statement reads or writes.
inline constexpr std::size_t kMaxRecord = 1024;

// Unit numbers run from 0 to this.
inline constexpr int kMaxUnit = 255;

// Largest width, digit count, position or scale factor a format may give: no field or position
// can lie beyond the longest record. Larger numbers are 2512.
inline constexpr int kMaxFormatNumber = int(kMaxRecord);
// Largest repeat count of a descriptor or group; larger counts are 2512.
inline constexpr int kMaxRepeat = 32767;

// The end-of-file character: a record (or an answer line) that would begin with it is the end of
// the file (or of the console's input).
inline constexpr char kCtrlZ = 26;

}  // namespace vordex::fmtio
