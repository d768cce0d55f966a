// Cells, numbers and header names of delimited item files, shared by every item table reader.
#include "itemio/cells.h"

#include <cctype>
#include <charconv>
#include <cmath>

#include "engine/errors.h"
#include "fileio/position.h"
#include "itemio/csv.h"

namespace vordex::link {

std::string trim_blanks(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return std::string(s.substr(b, e - b));
}

std::string shown_cell(std::string_view s) {
  std::string out = "'";
  for (std::size_t i = 0; i < s.size() && i < 40; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7f) {
      const char* hex = "0123456789abcdef";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += char(c);
    }
  }
  return out + (s.size() > 40 ? "...'" : "'");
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
  std::string error;
  std::vector<std::string> cells = split_cells(line, separator, &error, raw);
  if (!error.empty()) fail_line(label, line_no, error + split_note(separator));
  return cells;
}

void check_row_width(std::size_t cells, std::size_t header, char separator, const std::string& label, int line_no) {
  if (cells != header)
    fail_line(label, line_no, "the row has " + std::to_string(cells) + " cells, the header " + std::to_string(header) +
                                  split_note(separator));
}

TextLines::TextLines(std::string_view text) : all_(text) {
  if (all_.substr(0, 3) == "\xEF\xBB\xBF") {
    bom_ = true;
    all_.remove_prefix(3);
  }
}

bool TextLines::next(std::string_view& line) {
  while (pos_ < all_.size()) {
    std::size_t e = all_.find('\n', pos_);
    line = all_.substr(pos_, e == std::string_view::npos ? std::string_view::npos : e - pos_);
    pos_ = e == std::string_view::npos ? all_.size() : e + 1;
    ++line_no_;
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
      if (line_no_ == 1) crlf_ = true;
    }
    if (!trim_blanks(line).empty()) return true;
  }
  return false;
}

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
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    commas += c == ',';
    semicolons += c == ';';
  }
  if (semicolons > 0 && commas == 0) d = {';', ','};
  if (choice.decimal != 0) d.decimal = choice.decimal;
  return d;
}

std::string separator_name(char separator) {
  if (separator == '\t') return "tab";
  return std::string("'") + separator + "'";
}

bool is_no_value(std::string_view cell) {
  std::string t = trim_blanks(cell);
  return t.empty() || ((t[0] == 'N' || t[0] == 'n') && t.size() == 2 && (t[1] == 'A' || t[1] == 'a'));
}

std::string header_key(std::string_view name) {
  std::string k = trim_blanks(name);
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

std::optional<double> cell_number(std::string_view cell, char decimal) {
  std::string v(cell);
  if (decimal != '.') {
    // A decimal-comma file: the comma is the mark; a point stands only where no comma is.
    if (v.find(decimal) != std::string::npos) {
      if (v.find('.') != std::string::npos) return std::nullopt;  // 1.234,5: thousands marks are not read
      for (char& c : v)
        if (c == decimal) c = '.';
    }
  }
  std::string_view s = v;
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  double x = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), x);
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

std::vector<std::string> split_cells(std::string_view line, char sep, std::string* error,
                                     std::vector<std::string>* raw) {
  std::vector<std::string> cells;
  std::size_t i = 0;
  auto blank = [&](char c) { return c == ' ' || (c == '\t' && sep != '\t'); };
  while (true) {
    std::string cell;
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
