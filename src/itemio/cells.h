// The cells and header of a delimited item file as R and spreadsheets write them: the separator and
// decimal mark, "no value" cells (empty or NA), numbers with a decimal comma, header names without case.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vordex::link {

// How a delimited file is written: the cell separator and the decimal mark.
struct Dialect {
  char separator = ',';
  char decimal = '.';
};

// What the user set of the dialect; 0: as the header line shows.
struct DialectChoice {
  char separator = 0;
  char decimal = 0;
};

// The dialect a header line shows: a tab anywhere makes it TSV; semicolons outside quotes and no
// comma there make it the semicolon form with decimal commas (R's write.csv2, spreadsheets in
// locales whose decimal mark is a comma); else comma-separated with decimal points.
Dialect detect_dialect(std::string_view header_line, DialectChoice = {});

// The separator as messages name it: "','", "';'", "tab".
std::string separator_name(char separator);

// Empty, or NA in any case (R writes NA for a missing value): the cell holds no value.
bool is_no_value(std::string_view cell);

// A header name as columns are matched: lower case, surrounding blanks dropped.
std::string header_key(std::string_view name);

// A finite number in the cell, with the dialect's decimal mark (a decimal comma file also takes a
// point when the cell has no comma); an optional leading '+'. Nothing when the cell is no number.
std::optional<double> cell_number(std::string_view cell, char decimal = '.');

// A number written into a cell with the dialect's decimal mark, as the shortest text that reads
// back as the same double.
std::string cell_text(double x, char decimal = '.');

// Splits one line into cells at the separator: double quotes around a cell allowed ("" inside
// stands for one quote), blanks around unquoted cells dropped. `raw`, when given, receives every
// cell exactly as in the line. Returns the error ("a quoted cell is not closed", "text after a
// quoted cell") in *error and stops there.
std::vector<std::string> split_cells(std::string_view line, char separator, std::string* error,
                                     std::vector<std::string>* raw = nullptr);

}  // namespace vordex::link
