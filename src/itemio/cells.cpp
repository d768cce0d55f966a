// Cells, numbers and header names of delimited item files, shared by every item table reader.
#include "itemio/cells.h"

#include <cctype>
#include <charconv>
#include <cmath>

#include "engine/errors.h"
#include "fileio/position.h"
#include "itemio/csv.h"

namespace vordex::link {

// Splits the lines of delimited item files into cells and turns cells into numbers, keys and
// message text. TextLines hands out the lines that are not blank, detect_dialect reads the
// separator and decimal mark from the header line, and the split functions cut rows with that
// separator. cell_number then reads a cell with the same decimal mark. The splitters report a
// fault through an error string, which the split_row functions turn into a DataError with the
// file's label and line.
std::string trim_blanks(std::string_view s) { return std::string(trimmed(s)); }

// out is overwritten before s is read, so s must not point into out. A cell holding a, tab, b is
// shown as 'a\x09b'.
void show_cell(std::string& out, std::string_view s) {
  constexpr std::size_t kShown = 40;  // characters shown of a longer cell
  const std::string_view part = s.substr(0, kShown);
  out.assign(1, '\'');
  // Runs of printable characters in one piece, each control character escaped.
  std::size_t from = 0;
  // from marks the start of the printable run not yet copied; it is flushed when a control
  // character turns up and once more after the loop.
  for (std::size_t i = 0; i < part.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(part[i]);
    if (c >= 0x20 && c != 0x7f) continue;
    const char* hex = "0123456789abcdef";
    out.append(part, from, i - from);
    out += "\\x";
    // The high four bits give the first hex digit and the low four the second: byte 0x1f becomes
    // \x1f.
    out += hex[c >> 4];
    out += hex[c & 15];
    from = i + 1;
  }
  out.append(part, from);
  out += s.size() > kShown ? "...'" : "'";
}

std::string shown_cell(std::string_view s) {
  std::string out;
  show_cell(out, s);
  return out;
}

std::string split_note(char separator) {
  return " (the lines were split at " + separator_name(separator) + "; --sep and --decimal set the separator and "
         "decimal mark)";
}

void fail_line(const std::string& label, int line, const std::string& what) {
  throw DataError(fileio::at_line(label, line) + ": " + what);
}

std::vector<std::string> split_row(std::string_view line, char separator, const std::string& label, int line_no,
                                   std::vector<std::string>* raw) {
  // Must start empty: split_cells writes it only on a fault, and its being empty is the sign of
  // success.
  std::string error;
  std::vector<std::string> cells = split_cells(line, separator, &error, raw);
  if (!error.empty()) fail_line(label, line_no, error + split_note(separator));
  return cells;
}

void split_row_into(std::string_view line, char separator, std::vector<std::string>& cells, const std::string& label,
                    int line_no) {
  std::string error;
  if (!split_cells_into(line, separator, cells, &error)) fail_line(label, line_no, error + split_note(separator));
}

void check_row_width(std::size_t cells, std::size_t header, char separator, const std::string& label, int line_no) {
  if (cells != header)
    fail_line(label, line_no, "the row has " + std::to_string(cells) + " cells, the header " + std::to_string(header) +
                                  split_note(separator));
}

// The mark is removed here so that it can't become part of the first header name.
TextLines::TextLines(std::string_view text) : all_(text) {
  if (all_.substr(0, 3) == "\xEF\xBB\xBF") {
    bom_ = true;
    all_.remove_prefix(3);
  }
}

// Counts each line before testing whether it is blank, so line_no() matches the file even after
// skipped lines. The view handed out points into the text given to the constructor.
bool TextLines::next(std::string_view& line) {
  while (pos_ < all_.size()) {
    std::size_t e = all_.find('\n', pos_);
    line = all_.substr(pos_, e == std::string_view::npos ? std::string_view::npos : e - pos_);
    pos_ = e == std::string_view::npos ? all_.size() : e + 1;
    ++line_no_;
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
      // Only the file's first line decides this, even when that line is blank and so never
      // returned.
      if (line_no_ == 1) crlf_ = true;
    }
    if (!trimmed(line).empty()) return true;
  }
  return false;
}

// A separator set by the user ends the search, with the decimal mark following it unless set as
// well: ';' brings ',' and any other brings '.'. A decimal mark set alone only replaces the
// detected one.
Dialect detect_dialect(std::string_view line, DialectChoice choice) {
  Dialect d;
  if (choice.separator != 0) {
    d.separator = choice.separator;
    d.decimal = choice.decimal != 0 ? choice.decimal : choice.separator == ';' ? ',' : '.';
    return d;
  }
  if (line.find('\t') != std::string_view::npos) {
    d.separator = '\t';
    if (choice.decimal != 0) d.decimal = choice.decimal;
    return d;
  }
  std::size_t commas = 0, semicolons = 0;
  bool quoted = false;
  for (char c : line) {
    // A doubled quote inside a quoted cell flips the state twice and so leaves it unchanged.
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    commas += c == ',';
    semicolons += c == ';';
  }
  // A comma outside quotes rules this form out: id;"a,b";c counts two semicolons and no comma and
  // qualifies, while a;b,c stays comma-separated.
  if (semicolons > 0 && commas == 0) d = {';', ','};
  if (choice.decimal != 0) d.decimal = choice.decimal;
  return d;
}

std::string separator_name(char separator) {
  if (separator == '\t') return "tab";
  return std::string("'") + separator + "'";
}

// The size is tested too, so "NA" and " na " hold no value, but a name such as "Nancy" is kept.
bool is_no_value(std::string_view cell) {
  const std::string_view t = trimmed(cell);
  return t.empty() || ((t[0] == 'N' || t[0] == 'n') && t.size() == 2 && (t[1] == 'A' || t[1] == 'a'));
}

std::string header_key(std::string_view name) {
  std::string k = trim_blanks(name);
  // The cast is needed because tolower is undefined for negative values, which bytes of non-ASCII
  // letters have where char is signed.
  for (char& c : k) c = char(std::tolower(static_cast<unsigned char>(c)));
  return k;
}

std::optional<std::string> not_text(std::string_view text) {
  if (text.find('\0') == std::string_view::npos) return std::nullopt;
  return "the file holds NUL bytes: it is not a text file (saved as UTF-16, say: save it as UTF-8)";
}

bool row_names_column(const std::vector<std::string>& keys, std::size_t col) {
  return col == 0 && col < keys.size() && keys[col].empty();
}

// Blanks are not trimmed, so " 1" is no number; the splitters have already dropped them from
// unquoted cells. With ',' as the mark, "1,5" and "1.5" both give 1.5, while "1,2,3" becomes
// "1.2.3" and is refused for its unread rest.
std::optional<double> cell_number(std::string_view cell, char decimal) {
  std::string v;  // the cell with its decimal mark made a point, where it has to be
  std::string_view s = cell;
  if (decimal != '.') {
    // A decimal-comma file: the comma is the mark; a point stands only where no comma is.
    if (cell.find(decimal) != std::string_view::npos) {
      if (cell.find('.') != std::string_view::npos) return std::nullopt;  // 1.234,5: thousands marks are not read
      v = cell;
      for (char& c : v)
        if (c == decimal) c = '.';
      s = v;
    }
  }
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  double x = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), x);
  // from_chars also accepts inf and nan, which isfinite turns away.
  if (ec != std::errc() || p != s.data() + s.size() || !std::isfinite(x)) return std::nullopt;
  return x;
}

std::string cell_text(double x, char decimal) {
  std::string s = format_number(x);
  if (decimal != '.')
    for (char& c : s)
      if (c == '.') c = decimal;
  return s;
}

// A separator at the end opens one more empty cell, so "a," gives two cells, and an empty line
// gives one. error must not be null.
bool split_cells_into(std::string_view line, char sep, std::vector<std::string>& cells, std::string* error) {
  std::size_t n = 0, i = 0;  // cells split so far, and the position in the line
  // When the tab separates cells it can't count as a blank, or the skipping would run over empty
  // cells and shift the columns.
  auto blank = [&](char c) { return c == ' ' || (c == '\t' && sep != '\t'); };
  auto stop = [&](const char* why) {
    // Drops the faulty cell and whatever an earlier, longer row left behind it.
    cells.resize(n);
    *error = why;
    return false;
  };
  while (true) {
    if (n == cells.size()) cells.emplace_back();
    std::string& cell = cells[n];
    while (i < line.size() && blank(line[i])) ++i;
    if (i < line.size() && line[i] == '"') {
      // The string may still hold the text of the previous row.
      cell.clear();
      i = read_quoted(line, i, cell);
      if (i == std::string_view::npos) return stop("a quoted cell is not closed");
      while (i < line.size() && blank(line[i])) ++i;
      if (i < line.size() && line[i] != sep) return stop("text after a quoted cell");
    } else {
      std::size_t e = line.find(sep, i);
      if (e == std::string_view::npos) e = line.size();
      cell.assign(trimmed(line.substr(i, e - i)));
      i = e;
    }
    ++n;
    if (i >= line.size()) break;
    ++i;  // the separator
  }
  // A shorter row than the last one would otherwise keep that row's extra cells.
  cells.resize(n);
  return true;
}

// On a fault the cells before the faulty one are returned, so the caller must look at *error,
// which is left untouched on success.
std::vector<std::string> split_cells(std::string_view line, char sep, std::string* error,
                                     std::vector<std::string>* raw) {
  std::vector<std::string> cells;
  std::size_t i = 0;
  auto blank = [&](char c) { return c == ' ' || (c == '\t' && sep != '\t'); };
  while (true) {
    std::string cell;
    // Taken before the blanks are skipped, so that raw keeps the padding and quotes: from  "x" ,y
    // it gets the first cell with its blanks and quotes, without the comma.
    std::size_t start = i;
    while (i < line.size() && blank(line[i])) ++i;
    if (i < line.size() && line[i] == '"') {
      i = read_quoted(line, i, cell);
      if (i == std::string_view::npos) {
        *error = "a quoted cell is not closed";
        return cells;
      }
      while (i < line.size() && blank(line[i])) ++i;
      if (i < line.size() && line[i] != sep) {
        *error = "text after a quoted cell";
        return cells;
      }
    } else {
      std::size_t e = line.find(sep, i);
      if (e == std::string_view::npos) e = line.size();
      cell = trim_blanks(line.substr(i, e - i));
      i = e;
    }
    cells.push_back(std::move(cell));
    if (raw) raw->emplace_back(line.substr(start, i - start));
    if (i >= line.size()) break;
    ++i;  // the separator
  }
  return cells;
}

}  // namespace vordex::link
