// Comma-separated text as spreadsheets write it: reading records with quoted fields, and quoting
// a field for writing.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vordex::link {

struct CsvRecord {
  int line = 0;                     // line of the file where the record starts (1-based)
  std::vector<std::string> fields;
};

// A CSV text that does not read: its line and why (what() is "line N: why").
struct CsvError : std::runtime_error {
  CsvError(int at, const std::string& why) : std::runtime_error("line " + std::to_string(at) + ": " + why), line(at), reason(why) {}
  int line;
  std::string reason;
};

// Reads the quoted field whose opening quote is text[i], up to its closing quote, "" standing for
// one quote, into field. Returns the position just after the closing quote, or npos when the text
// ends first. Line feeds inside the quotes are kept, and counted in *line_feeds when given.
std::size_t read_quoted(std::string_view text, std::size_t i, std::string& field, int* line_feeds = nullptr);

// Splits text into records: fields separated by commas, records by LF or CR LF; a field in double
// quotes may hold commas, line breaks and doubled quotes. A UTF-8 byte order mark at the start is
// skipped. Empty lines give no record. Throws CsvError for a quote left open or text after a
// closing quote, naming the line.
std::vector<CsvRecord> parse_csv(std::string_view text);

// The field as written into a record: in double quotes (inner quotes doubled) when it holds a
// comma, a quote or starts or ends with a space; line breaks become spaces, so that a record is
// always one line.
std::string csv_field(std::string_view value);

// Shortest text that reads back as the same double: how every number is written into a cell.
std::string format_number(double x);

// A boolean cell: TRUE or FALSE, which R's read.csv and pandas read as logical values.
inline const char* csv_bool(bool b) { return b ? "TRUE" : "FALSE"; }
// Whether a boolean cell of a file vordex wrote says FALSE (also false, as earlier versions wrote it).
inline bool csv_false(std::string_view cell) { return cell == "FALSE" || cell == "false"; }

// The one separator of a list cell (anchor pairs, flagged anchors, a path of forms): "3;6;9".
inline constexpr char kListSeparator = ';';
// The items of a list joined by kListSeparator, as one field.
std::string list_cell(const std::vector<std::string>& items);

}  // namespace vordex::link
