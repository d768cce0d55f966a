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

// Why a file's text is no text a CSV reader can read: NUL bytes (UTF-16 and other binary files hold
// them), said after the file's name; nothing for text.
std::optional<std::string> not_text(std::string_view text);

// Whether column col of a header (its keys, as header_key gives them) holds R's row names: write.csv
// puts them first under an empty header. They name the items unless an item column does.
bool row_names_column(const std::vector<std::string>& keys, std::size_t col);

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
// The same into `cells`, whose strings are reused from row to row (a reader splitting many rows
// makes no new string once its first row is split); returns false with *error set where
// split_cells stops, `cells` then holding the cells before it.
bool split_cells_into(std::string_view line, char separator, std::vector<std::string>& cells, std::string* error);

// Spaces and tabs dropped at both ends (the blanks a cell or a blank line may hold).
std::string trim_blanks(std::string_view);
// The same as a view of the text.
inline std::string_view trimmed(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// A cell as a message shows it: quoted, long ones cut, control characters escaped.
std::string shown_cell(std::string_view);
// The same into `out`, replacing what it held (its room reused).
void show_cell(std::string& out, std::string_view);

// What a fault of a file's shape adds: the separator its lines were split at, so that a file
// written with another one says so.
std::string split_note(char separator);

// The error of a file's line: "label:line: what" as a DataError.
[[noreturn]] void fail_line(const std::string& label, int line, const std::string& what);

// split_cells for a row of a file: a line that does not split fails with its label and line.
std::vector<std::string> split_row(std::string_view line, char separator, const std::string& label, int line_no,
                                   std::vector<std::string>* raw = nullptr);
// split_cells_into for a row of a file, failing as split_row does.
void split_row_into(std::string_view line, char separator, std::vector<std::string>& cells, const std::string& label,
                    int line_no);

// Fails unless a row has as many cells as the header.
void check_row_width(std::size_t cells, std::size_t header, char separator, const std::string& label, int line_no);

// The lines of an item file's text in turn: a leading byte order mark passed over, a CR before each
// newline dropped (the first line's says the file is CRLF), blank lines skipped but counted.
class TextLines {
 public:
  explicit TextLines(std::string_view text);
  bool bom() const { return bom_; }
  bool crlf() const { return crlf_; }
  // The text after the byte order mark.
  std::string_view text() const { return all_; }
  // The next line that is not blank; false at the end.
  bool next(std::string_view& line);
  // The number of the line last read (after the end: of the last line).
  int line_no() const { return line_no_; }

 private:
  std::string_view all_;
  std::size_t pos_ = 0;
  int line_no_ = 0;
  bool bom_ = false;
  bool crlf_ = false;
};

}  // namespace vordex::link
