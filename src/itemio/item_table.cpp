// CSV or TSV item parameter files: header roles by model, strict cell checks, layout-keeping output.
#include "itemio/item_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <set>

#include "itemio/csv.h"
#include "engine/errors.h"

namespace vordex::link {

namespace {

std::string trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return std::string(s.substr(b, e - b));
}

// Shows a cell in a message: quoted, long ones cut, control characters escaped.
std::string shown(std::string_view s) {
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
  if (s.size() > 40) out += "...";
  return out + "'";
}

class Reader {
 public:
  Reader(const std::string& label, Model model) : label_(label), model_(model_face(model)) {}

  [[noreturn]] void fail(int line, const std::string& what) const {
    throw DataError(label_ + ":" + std::to_string(line) + ": " + what);
  }
  [[noreturn]] void fail_cell(int line, const ItemTable& t, std::size_t col, const std::string& what) const {
    fail(line, "column " + std::to_string(col + 1) + " (" + t.header[col] + "): " + what);
  }

  // What a fault of the file's shape adds: the separator the lines were split at, so that a file
  // written with another one says so.
  static std::string split_note(const ItemTable& t) {
    return " (the lines were split at " + separator_name(t.separator) + "; --sep and --decimal set the separator and "
           "decimal mark)";
  }

  std::vector<std::string> split(const ItemTable& t, std::string_view line, int line_no,
                                 std::vector<std::string>* raw = nullptr) const {
    std::string error;
    std::vector<std::string> cells = split_cells(line, t.separator, &error, raw);
    if (!error.empty()) fail(line_no, error + split_note(t));
    return cells;
  }

  // What a header name (lower case) holds under the model. R's calibration packages print the
  // lower asymptote as g and the upper one as u.
  ColumnKind role(const std::string& name, std::optional<Param>& param, int& index) const {
    param.reset();
    index = 0;
    if (name == "item") return ColumnKind::ItemName;
    const bool asymptote = model_.column("c").has_value();
    if (asymptote && name == "u") return ColumnKind::Upper;
    auto p = model_.column(asymptote && name == "g" ? "c" : name);
    if (!p) return ColumnKind::Ignored;
    param = p->first;
    index = p->second;
    return ColumnKind::Parameter;
  }

  void check_header(ItemTable& t, int line) const {
    std::set<std::string> seen;
    int most[kParamKinds] = {};
    bool has_item = false;
    for (const std::string& h : t.header) has_item = has_item || header_key(h) == "item";
    for (std::size_t col = 0; col < t.header.size(); ++col) {
      std::string name = header_key(t.header[col]);
      std::optional<Param> param;
      int index = 0;
      ColumnKind kind = role(name, param, index);
      // R's write.csv puts the row names first under an empty header: they are the item names.
      if (name.empty() && col == 0 && !has_item) kind = ColumnKind::ItemName;
      if (kind == ColumnKind::Ignored) {
        t.ignored.push_back(name.empty() ? "column " + std::to_string(col + 1) + " (no name)" : t.header[col]);
      } else {
        if (!seen.insert(name).second) fail(line, "column " + t.header[col] + " appears twice in the header");
        if ((name == "c" && seen.count("g")) || (name == "g" && seen.count("c")))
          fail(line, "columns c and g both hold the lower asymptote");
      }
      if (kind == ColumnKind::ItemName) t.named = true;
      t.kinds.push_back(kind);
      t.roles.push_back(param);
      t.index.push_back(index);
      if (!param) continue;
      Param p = *param;
      if (index + 1 > model_.most_columns(p))
        fail(line, "column " + t.header[col] + ": at most " + std::to_string(kMaxCategories) +
                       " categories per item");
      most[std::size_t(p)] = std::max(most[std::size_t(p)], index + 1);
    }
    for (const std::string& name : model_.required_columns(most))
      if (!seen.count(name) && !(name == "c" && seen.count("g")))
        fail(line, "the header has no column " + name + "; expected columns " + std::string(model_.header_hint()) +
                       split_note(t));
  }

  // A cell's value: nothing for an empty or NA cell, else a finite number or an error.
  std::optional<double> number(const ItemTable& t, int line, std::size_t col, const std::string& s) const {
    if (is_no_value(s)) return std::nullopt;
    if (std::optional<double> x = cell_number(s, t.decimal)) return x;
    std::string_view v = s;
    if (!v.empty() && v[0] == '+') v.remove_prefix(1);
    double x = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), x);
    if (!v.empty() && v[0] != '+' && ec == std::errc() && p == v.data() + v.size())
      fail_cell(line, t, col, shown(s) + " is not a finite number");
    std::string mark = t.decimal == '.' ? "" : " with the decimal mark " + std::string(1, t.decimal);
    fail_cell(line, t, col, shown(s) + " is not a number" + mark);
  }

  // The row's cells by parameter, every number checked, then the item as its model builds it.
  Item item(ItemTable& t, std::size_t row) const {
    const std::vector<std::string>& cells = t.cells[row];
    int line = t.lines[row];
    Item it;
    it.id = std::to_string(row + 1);
    it.model = model_.model();
    ParamCells params;
    for (std::size_t col = 0; col < cells.size(); ++col) {
      const std::string& s = cells[col];
      switch (t.kinds[col]) {
        case ColumnKind::ItemName:
          if (!is_no_value(s)) it.id = s;
          continue;
        case ColumnKind::Upper:
          if (std::optional<double> u = number(t, line, col, s); u && *u != 1)
            fail_cell(line, t, col, shown(s) + ": an upper asymptote below 1 (a four-parameter item) is not "
                                    "a model vordex links; only u = 1 is read");
          continue;
        case ColumnKind::Ignored: continue;
        case ColumnKind::Parameter: break;
      }
      ParamCell& c = params.at(*t.roles[col], std::size_t(t.index[col]));
      c.column = true;
      c.index = col;
      c.text = is_no_value(s) ? std::string() : s;
      c.shown = shown(s);
      c.value = number(t, line, col, s);
    }
    model_.assemble(it, params, [&](std::size_t col, const std::string& what) {
      // An NA where the model needs a value says so rather than calling the cell empty.
      if (what == "the cell is empty" && !trim(cells[col]).empty())
        fail_cell(line, t, col, shown(cells[col]) + ": the model needs a value here");
      fail_cell(line, t, col, what);
    });
    return it;
  }

 private:
  const std::string& label_;
  const ItemModel& model_;
};

}  // namespace

ItemTable read_item_table(const std::string& text, const std::string& label, Model model, DialectChoice choice) {
  Reader rd(label, model);
  ItemTable t;
  t.label = label;
  std::string_view all = text;
  if (all.substr(0, 3) == "\xEF\xBB\xBF") {
    t.bom = true;
    all.remove_prefix(3);
  }
  if (all.find('\0') != std::string_view::npos) rd.fail(1, "the file holds NUL bytes: it is not a text file");
  int line_no = 0;
  bool have_header = false;
  std::size_t pos = 0;
  while (pos < all.size()) {
    std::size_t e = all.find('\n', pos);
    std::string_view line = all.substr(pos, e == std::string_view::npos ? std::string_view::npos : e - pos);
    pos = e == std::string_view::npos ? all.size() : e + 1;
    ++line_no;
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
      if (line_no == 1) t.crlf = true;
    }
    if (trim(line).empty()) continue;
    if (!have_header) {
      const Dialect d = detect_dialect(line, choice);
      t.separator = d.separator;
      t.decimal = d.decimal;
      t.header = rd.split(t, line, line_no);
      t.raw_header = std::string(line);
      rd.check_header(t, line_no);
      have_header = true;
      continue;
    }
    std::vector<std::string> raw;
    std::vector<std::string> cells = rd.split(t, line, line_no, &raw);
    if (cells.size() != t.header.size())
      rd.fail(line_no, "the row has " + std::to_string(cells.size()) + " cells, the header " +
                           std::to_string(t.header.size()) + Reader::split_note(t));
    t.cells.push_back(std::move(cells));
    t.raw.push_back(std::move(raw));
    t.lines.push_back(line_no);
    t.items.push_back(rd.item(t, t.cells.size() - 1));
  }
  if (!have_header) rd.fail(1, "the file is empty: a header row and one row per item were expected");
  if (t.items.empty()) rd.fail(line_no, "the file has a header but no items");
  if (model_face(model).shared_slope()) {
    for (std::size_t r = 1; r < t.items.size(); ++r)
      if (t.items[r].a != t.items[0].a)
        rd.fail(t.lines[r], "one-parameter items share one slope; this row's a differs from the first row's "
                            "(use --model 2pl)");
  }
  return t;
}

std::string write_item_table(const ItemTable& t, const std::vector<Item>& items, Model model) {
  (void)model;
  const std::string eol = t.crlf ? "\r\n" : "\n";
  std::string out = t.bom ? "\xEF\xBB\xBF" : "";
  out += t.raw_header + eol;
  for (std::size_t r = 0; r < t.cells.size(); ++r) {
    const Item& was = t.items[r];
    const Item& now = items[r];
    for (std::size_t col = 0; col < t.header.size(); ++col) {
      if (col) out += t.separator;
      const std::string& s = t.cells[r][col];
      std::size_t k = std::size_t(t.index[col]);
      std::optional<std::pair<double, double>> v;  // value read, value now
      if (t.roles[col]) switch (*t.roles[col]) {
        case Param::Slope: v = {was.a, now.a}; break;
        case Param::Asymptote: v = {was.c, now.c}; break;
        case Param::Difficulty:
          if (k < was.b.size()) v = {was.b[k], now.b[k]};
          break;
        case Param::CategorySlope:
          if (k < was.slopes.size()) v = {was.slopes[k], now.slopes[k]};
          break;
        case Param::CategoryIntercept:
          if (k < was.intercepts.size()) v = {was.intercepts[k], now.intercepts[k]};
          break;
      }
      if (v && !is_no_value(s) && v->first != v->second)
        out += cell_text(v->second, t.decimal);
      else
        out += t.raw[r][col];
    }
    out += eol;
  }
  return out;
}

}  // namespace vordex::link
