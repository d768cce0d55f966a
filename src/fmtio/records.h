// Input records: splitting a file's bytes into records and reading one console line.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

#include "fmtio/limits.h"

namespace vordex::fmtio {

// Takes the next record of a file held whole in data, starting at offset pos.
// In: pos, the offset of the next record. Out: pos moved past the record and its line end.
// A record ends at carriage return + line feed, or at a line feed alone (files written on
// systems that end lines with a line feed only stay readable); a carriage return that is
// not followed by a line feed is an ordinary character of the record.
// Throws FmtioError: -1 when no character remains or the record would begin with Ctrl-Z,
// 3024 when the record is longer than kMaxRecord, 3023 when the characters that remain end
// without a line end. On a failure pos is not moved.
std::string_view take_file_record(std::string_view data, std::size_t& pos);

// Reads one line from a stream: the characters up to a line feed, which is consumed; a
// carriage return just before the line feed is dropped. A line longer than kMaxRecord is
// recognisable by its size: the read stops as soon as it is known to be too long, leaving the
// rest of the line unread, so neither memory nor time grows with the line (an endless one
// included). A line that ends at the end of the stream without a line feed is returned as it
// stands.
// Returns false, with line empty, when the stream ends before any character or the line
// begins with Ctrl-Z (the console's end of input).
bool read_stream_line(std::istream& in, std::string& line);

}  // namespace vordex::fmtio
