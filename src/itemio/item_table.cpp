// CSV or TSV item parameter files: header roles by model, strict cell checks, layout-keeping output.
#include "itemio/item_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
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
  Reader(const std::string& label, Model model) : label_(label), model_(model) {}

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

  // Role of a header name (lower case) under the model; columns of no role are ignored.
  std::pair<Column, int> role(const std::string& name) const {
    if (name == "item") return {Column::Item, 0};
    bool dich = model_ != Model::Graded && model_ != Model::Nominal;
    if (model_ != Model::Nominal && name == "a") return {Column::Slope, 0};
    if (dich && name == "b") return {Column::Difficulty, 0};
    // g is the lower asymptote and u the upper one as R's calibration packages print coefficients.
    if (dich && (name == "c" || name == "g")) return {Column::Asymptote, 0};
    if (dich && name == "u") return {Column::Upper, 0};
    if (name.size() >= 2 && std::all_of(name.begin() + 1, name.end(), [](char ch) { return ch >= '0' && ch <= '9'; }) && name[1] != '0' &&
        name.size() <= 4) {
      int k = std::stoi(name.substr(1));
      if (model_ == Model::Graded && name[0] == 'b') return {Column::Difficulty, k - 1};
      if (model_ == Model::Nominal && name[0] == 'a') return {Column::CategorySlope, k - 1};
      if (model_ == Model::Nominal && name[0] == 'c') return {Column::CategoryIntercept, k - 1};
    }
    return {Column::Ignored, 0};
  }

  std::string expected_header() const {
    switch (model_) {
      case Model::OnePL: return "item,b (a optional: one slope shared by every item)";
      case Model::TwoPL: return "item,a,b";
      case Model::ThreePL: return "item,a,b,c (or g)";
      case Model::Graded: return "item,a,b1,...,bk";
      case Model::Nominal: return "item,a1,...,ak,c1,...,ck";
    }
    return "";
  }

  void check_header(ItemTable& t, int line) const {
    std::set<std::string> seen;
    std::map<std::pair<Column, int>, std::string> taken;  // a role and the column that has it
    int max_b = 0, max_a = 0, max_c = 0;
    bool has_item = false;
    for (const std::string& h : t.header) has_item = has_item || header_key(h) == "item";
    for (std::size_t col = 0; col < t.header.size(); ++col) {
      std::string name = header_key(t.header[col]);
      std::pair<Column, int> r = role(name);
      // R's write.csv puts the row names first under an empty header: they are the item names.
      if (name.empty() && col == 0 && !has_item) r = {Column::Item, 0};
      if (r.first == Column::Ignored) {
        t.ignored.push_back(name.empty() ? "column " + std::to_string(col + 1) + " (no name)" : t.header[col]);
      } else {
        if (!seen.insert(name).second) fail(line, "column " + t.header[col] + " appears twice in the header");
        if (auto [it, fresh] = taken.emplace(r, t.header[col]); !fresh)
          fail(line, "columns " + it->second + " and " + t.header[col] + " both hold the lower asymptote");
      }
      if (r.first == Column::Item) t.named = true;
      t.roles.push_back(r.first);
      t.index.push_back(r.second);
      if (r.second + 1 > int(kMaxCategories) - (model_ == Model::Graded ? 1 : 0))
        fail(line, "column " + t.header[col] + ": at most " + std::to_string(kMaxCategories) +
                       " categories per item");
      if (model_ == Model::Graded && r.first == Column::Difficulty) max_b = std::max(max_b, r.second + 1);
      if (r.first == Column::CategorySlope) max_a = std::max(max_a, r.second + 1);
      if (r.first == Column::CategoryIntercept) max_c = std::max(max_c, r.second + 1);
    }
    auto need = [&](const std::string& name, const std::string& other = "") {
      if (!seen.count(name) && (other.empty() || !seen.count(other)))
        fail(line, "the header has no column " + name + "; expected columns " + expected_header() + split_note(t));
    };
    switch (model_) {
      case Model::OnePL: need("b"); break;
      case Model::TwoPL: need("a"); need("b"); break;
      case Model::ThreePL: need("a"); need("b"); need("c", "g"); break;
      case Model::Graded:
        need("a");
        need("b1");
        for (int k = 1; k <= max_b; ++k) need("b" + std::to_string(k));
        break;
      case Model::Nominal:
        need("a1");
        need("a2");
        for (int k = 1; k <= std::max(max_a, max_c); ++k) {
          need("a" + std::to_string(k));
          need("c" + std::to_string(k));
        }
        break;
    }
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

  Item item(ItemTable& t, std::size_t row) const {
    const std::vector<std::string>& cells = t.cells[row];
    int line = t.lines[row];
    Item it;
    it.id = std::to_string(row + 1);
    std::vector<std::optional<double>> b(kMaxCategories), sl(kMaxCategories), ic(kMaxCategories);
    std::optional<double> a, c;
    std::size_t a_col = 0, c_col = 0;
    std::vector<std::size_t> b_col(kMaxCategories), sl_col(kMaxCategories), ic_col(kMaxCategories);
    for (std::size_t col = 0; col < cells.size(); ++col) {
      const std::string& s = cells[col];
      int k = t.index[col];
      switch (t.roles[col]) {
        case Column::Item:
          if (!is_no_value(s)) it.id = s;
          break;
        case Column::Slope:
          a_col = col;
          a = number(t, line, col, s);
          break;
        case Column::Difficulty:
          b_col[k] = col;
          b[k] = number(t, line, col, s);
          break;
        case Column::Asymptote:
          c_col = col;
          c = number(t, line, col, s);
          break;
        case Column::CategorySlope:
          sl_col[k] = col;
          sl[k] = number(t, line, col, s);
          break;
        case Column::CategoryIntercept:
          ic_col[k] = col;
          ic[k] = number(t, line, col, s);
          break;
        case Column::Upper:
          if (std::optional<double> u = number(t, line, col, s); u && *u != 1)
            fail_cell(line, t, col, shown(s) + ": an upper asymptote below 1 (a four-parameter item) is not "
                                    "a model vordex links; only u = 1 is read");
          break;
        case Column::Ignored: break;
      }
    }
    auto empty = [&](std::size_t col) {
      fail_cell(line, t, col, is_no_value(cells[col]) && !trim(cells[col]).empty()
                                  ? shown(cells[col]) + ": the model needs a value here"
                                  : "the cell is empty");
    };
    if (model_ == Model::Nominal) {
      std::size_t n = 0;
      while (n < kMaxCategories && (sl[n] || ic[n])) {
        if (!sl[n]) empty(sl_col[n]);
        if (!ic[n]) empty(ic_col[n]);
        it.slopes.push_back(*sl[n]);
        it.intercepts.push_back(*ic[n]);
        ++n;
      }
      for (std::size_t k = n; k < kMaxCategories; ++k)
        if (sl[k] || ic[k])
          fail_cell(line, t, sl[k] ? sl_col[k] : ic_col[k],
                    "category " + std::to_string(k + 1) + " follows an empty category " + std::to_string(n + 1));
      if (n < 2) empty(n == 0 ? sl_col[0] : sl_col[1]);
      return it;
    }
    bool uses_a = model_ != Model::OnePL;
    if (uses_a && !a) empty(a_col);
    if (a) {
      if (!(*a > 0)) fail_cell(line, t, a_col, shown(cells[a_col]) + ": a slope must be positive");
      it.a = *a;
    }
    if (model_ == Model::ThreePL && !c) empty(c_col);
    if (c) {
      if (!(*c >= 0 && *c < 1))
        fail_cell(line, t, c_col, shown(cells[c_col]) + ": a lower asymptote lies in [0, 1)");
      if (model_ != Model::ThreePL && *c != 0)
        fail_cell(line, t, c_col, "a lower asymptote other than 0 needs --model 3pl");
      it.c = *c;
    }
    std::size_t n = 0;
    while (n < kMaxCategories && b[n]) it.b.push_back(*b[n++]);
    if (n == 0) empty(b_col[0]);
    for (std::size_t k = n; k < kMaxCategories; ++k)
      if (b[k]) fail_cell(line, t, b_col[k], "threshold " + std::to_string(k + 1) + " follows an empty threshold");
    for (std::size_t k = 1; k < n; ++k)
      if (it.b[k] < it.b[k - 1])
        fail_cell(line, t, b_col[k], "thresholds must be in ascending order (" + cells[b_col[k - 1]] +
                                         " before " + cells[b_col[k]] + ")");
    return it;
  }

 private:
  const std::string& label_;
  Model model_;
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
  if (model == Model::OnePL) {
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
      switch (t.roles[col]) {
        case Column::Item:
        case Column::Upper:
        case Column::Ignored: break;
        case Column::Slope: v = {was.a, now.a}; break;
        case Column::Asymptote: v = {was.c, now.c}; break;
        case Column::Difficulty:
          if (k < was.b.size()) v = {was.b[k], now.b[k]};
          break;
        case Column::CategorySlope:
          if (k < was.slopes.size()) v = {was.slopes[k], now.slopes[k]};
          break;
        case Column::CategoryIntercept:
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
