// Reading and quoting comma-separated records.
#include "itemio/csv.h"

#include <charconv>

namespace vordex::link {

// The loop steps over the opening quote before it looks at a character, and appends to field
// without clearing it, so the caller passes an empty one. The text "a""b" gives a"b.
std::size_t read_quoted(std::string_view text, std::size_t i, std::string& field, int* line_feeds) {
  for (++i; i < text.size(); ++i) {
    if (text[i] == '"') {
      if (i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
        continue;
      }
      return i + 1;
    }
    if (text[i] == '\n' && line_feeds != nullptr) ++*line_feeds;
    field += text[i];
  }
  return std::string_view::npos;
}

std::vector<CsvRecord> parse_csv(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<CsvRecord> out;
  CsvRecord rec;
  std::string field;
  int line = 1;
  bool in_record = false;  // a field of this record has started (or a comma was seen)
  std::size_t i = 0;
  // A blank line has started no field and adds no record, while "a," gives two fields, the second
  // empty. Both rec and field are reset by hand because a moved-from object has no guaranteed
  // content.
  auto end_record = [&] {
    if (in_record) {
      rec.fields.push_back(std::move(field));
      out.push_back(std::move(rec));
    }
    rec = CsvRecord{};
    field.clear();
    in_record = false;
  };
  while (i < text.size()) {
    const char ch = text[i];
    // Stops following once a field has started, so a record with line breaks inside quotes keeps
    // its first line.
    if (!in_record) rec.line = line;
    if (ch == '"' && field.empty()) {
      // A quoted field: up to the closing quote, "" standing for one quote.
      const int start_line = line;
      // Set even for an empty quoted field, so a line holding just "" is a record with one empty
      // field.
      in_record = true;
      i = read_quoted(text, i, field, &line);
      if (i == std::string_view::npos)
        throw CsvError(start_line, "a quoted field is not closed");
      if (i < text.size() && text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      if (i < text.size() && text[i] != ',' && text[i] != '\n')
        throw CsvError(line, "text after the closing quote of a field");
      continue;
    }
    if (ch == ',') {
      in_record = true;
      rec.fields.push_back(std::move(field));
      field.clear();
      ++i;
    } else if (ch == '\n' || (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
      // A CR without an LF after it does not come here; it stays in the field as an ordinary
      // character.
      i += ch == '\r' ? 2 : 1;
      end_record();
      ++line;
    } else {
      in_record = true;
      field += ch;
      ++i;
    }
  }
  // Closes a last line that has no line feed.
  end_record();
  return out;
}

std::string csv_field(std::string_view value) {
  std::string v(value);
  // Done before the quoting test, so a value that began with a line break now begins with a space
  // and is quoted.
  for (char& c : v)
    if (c == '\n' || c == '\r') c = ' ';
  const bool quote = v.find_first_of(",\"") != std::string::npos ||
                     (!v.empty() && (v.front() == ' ' || v.back() == ' '));
  if (!quote) return v;
  std::string q = "\"";
  for (char c : v) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + '"';
}

std::string list_cell(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += kListSeparator;
    out += item;
  }
  return csv_field(out);
}

std::string format_number(double x) {
  char buf[64];
  // to_chars writes no terminating zero, so p marks the end of the text.
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, p);
}

}  // namespace vordex::link
