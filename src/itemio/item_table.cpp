// CSV or TSV item parameter files: header roles by model, strict cell checks, layout-keeping output.
#include "itemio/item_table.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <cmath>
#include <optional>
#include <set>

#include "itemio/csv.h"
#include "engine/errors.h"

namespace vordex::link {

namespace {

class Reader {
 public:
  Reader(const std::string& label, Model model) : label_(label), model_(model_face(model)) {}
  Reader(const Reader&) = delete;  // fault_ points into it

  [[noreturn]] void fail(int line, const std::string& what) const { fail_line(label_, line, what); }
  [[noreturn]] void fail_cell(int line, const ItemTable& t, std::size_t col, const std::string& what) const {
    fail(line, "column " + std::to_string(col + 1) + " (" + t.header[col] + "): " + what);
  }

  std::vector<std::string> split(const ItemTable& t, std::string_view line, int line_no,
                                 std::vector<std::string>* raw = nullptr) const {
    return split_row(line, t.separator, label_, line_no, raw);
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
    std::vector<std::string> keys;
    for (const std::string& h : t.header) keys.push_back(header_key(h));
    const bool has_item = std::find(keys.begin(), keys.end(), "item") != keys.end();
    for (std::size_t col = 0; col < t.header.size(); ++col) {
      const std::string& name = keys[col];
      std::optional<Param> param;
      int index = 0;
      ColumnKind kind = role(name, param, index);
      if (row_names_column(keys, col) && !has_item) kind = ColumnKind::ItemName;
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
                       split_note(t.separator));
  }

  // The cells of a data row, split into the strings of the row before.
  const std::vector<std::string>& split_data_row(const ItemTable& t, std::string_view line, int line_no) const {
    split_row_into(line, t.separator, row_cells_, label_, line_no);
    return row_cells_;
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
      fail_cell(line, t, col, shown_cell(s) + " is not a finite number");
    std::string mark = t.decimal == '.' ? "" : " with the decimal mark " + std::string(1, t.decimal);
    fail_cell(line, t, col, shown_cell(s) + " is not a number" + mark);
  }

  // A parameter within its named limit (engine.h), else the cell's fault.
  std::optional<double> within(const ItemTable& t, int line, std::size_t col, const std::string& s) const {
    const std::optional<double> got = number(t, line, col, s);
    if (!got || !t.roles[col]) return got;
    if (std::optional<std::string> why = beyond_limit(*t.roles[col], *got))
      fail_cell(line, t, col, shown_cell(s) + ": " + *why);
    return got;
  }

  // The row's cells by parameter, every number checked, then the item as its model builds it.
  Item item(const ItemTable& t, const std::vector<std::string>& cells, std::size_t row, int line) const {
    Item it;
    bool named = false;  // by its name cell, else by its row number
    it.model = model_.model();
    // One set of cells for every row of the file (a fresh set per row was a sixth of a whole
    // equate run's work); every row fills the cells of the same columns, so those are all a row
    // has to reset.
    ParamCells& params = cells_;
    for (std::size_t col = 0; col < cells.size(); ++col) {
      const std::string& s = cells[col];
      switch (t.kinds[col]) {
        case ColumnKind::ItemName:
          if (!is_no_value(s)) {
            it.id = s;
            named = true;
          }
          continue;
        case ColumnKind::Upper:
          if (std::optional<double> u = number(t, line, col, s); u && *u != 1)
            fail_cell(line, t, col, shown_cell(s) + ": an upper asymptote below 1 (a four-parameter item) is not "
                                    "a model vordex links; only u = 1 is read");
          continue;
        case ColumnKind::Ignored: continue;
        case ColumnKind::Parameter: break;
      }
      ParamCell& c = params.at(*t.roles[col], std::size_t(t.index[col]));
      c.value.reset();
      c.column = true;
      c.index = col;
      if (is_no_value(s)) c.text.clear();
      else c.text = s;
      show_cell(c.shown, s);
      c.value = within(t, line, col, s);
    }
    if (!named) it.id = std::to_string(row + 1);
    at_ = {&t, &cells, line};
    model_.assemble(it, params, fault_);
    return it;
  }

 private:
  const std::string& label_;
  const ItemModel& model_;
  mutable ParamCells cells_;  // the current row's cells
  mutable std::vector<std::string> row_cells_;  // the current row split
  // The row the model is assembling an item of, for its faults.
  struct At {
    const ItemTable* table = nullptr;
    const std::vector<std::string>* cells = nullptr;
    int line = 0;
  };
  mutable At at_;
  const CellFault fault_ = [this](std::size_t col, const std::string& what) {
    const ItemTable& t = *at_.table;
    const std::string& cell = (*at_.cells)[col];
    // An NA where the model needs a value says so rather than calling the cell empty.
    if (what == "the cell is empty" && !trimmed(cell).empty())
      fail_cell(at_.line, t, col, shown_cell(cell) + ": the model needs a value here");
    fail_cell(at_.line, t, col, what);
  };
};

}  // namespace

std::string slope_limits() { return "[" + format_number(kMinSlope) + ", " + format_number(kMaxSlope) + "]"; }

std::optional<std::string> beyond_limit(Param role, double x) {
  if (role == Param::Asymptote) return std::nullopt;
  if (role == Param::Slope) {
    // A slope that is not positive at all is its model's fault to name.
    if ((x >= kMinSlope && x <= kMaxSlope) || (x <= 0 && x >= -kMaxSlope)) return std::nullopt;
    return "a slope lies in " + slope_limits();
  }
  const bool slope = role == Param::CategorySlope;
  const double most = slope ? kMaxSlope : kMaxLocation;
  if (std::fabs(x) <= most) return std::nullopt;
  const std::string limit = format_number(most);
  return std::string(slope ? "a category slope" : "a location (difficulty, threshold or intercept)") + " lies in [-" +
         limit + ", " + limit + "]";
}

std::optional<std::string> scaling_beyond_limit(double D) {
  if (D >= kMinScaling && D <= kMaxScaling) return std::nullopt;
  return "D lies in [" + format_number(kMinScaling) + ", " + format_number(kMaxScaling) + "]";
}

std::optional<std::string> scaled_slope_beyond_limit(double a, double D) {
  const double slope = a * D;
  if (slope >= kMinSlope && slope <= kMaxSlope) return std::nullopt;
  return "D " + format_number(D) + " times the slope " + format_number(a) + " is " + format_number(slope) +
         ", beyond the slope limit " + slope_limits();
}

ItemTable read_item_table(std::string text, const std::string& label, Model model, DialectChoice choice) {
  Reader rd(label, model);
  ItemTable t;
  t.label = label;
  if (text.size() >= std::numeric_limits<std::uint32_t>::max()) rd.fail(1, "the file is too large for an item file");
  t.text = std::move(text);
  TextLines lines(t.text);
  t.bom = lines.bom();
  std::string_view all = lines.text();
  // Room for a row per line at once: the vectors do not double past the file.
  const std::size_t line_count = std::size_t(std::count(all.begin(), all.end(), '\n')) + 1;
  t.items.reserve(line_count);
  t.rows.reserve(line_count);
  t.lines.reserve(line_count);
  if (std::optional<std::string> why = not_text(all)) rd.fail(1, *why);
  bool have_header = false;
  std::string_view line;
  while (lines.next(line)) {
    const int line_no = lines.line_no();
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
    const std::vector<std::string>& cells = rd.split_data_row(t, line, line_no);
    check_row_width(cells.size(), t.header.size(), t.separator, label, line_no);
    t.rows.emplace_back(std::uint32_t(line.data() - t.text.data()), std::uint32_t(line.size()));
    t.lines.push_back(line_no);
    t.items.push_back(rd.item(t, cells, t.rows.size() - 1, line_no));
  }
  t.crlf = lines.crlf();
  if (!have_header) rd.fail(1, "the file is empty: a header row and one row per item were expected");
  if (t.items.empty()) rd.fail(lines.line_no(), "the file has a header but no items");
  if (model_face(model).shared_slope()) {
    for (std::size_t r = 1; r < t.items.size(); ++r)
      if (t.items[r].a != t.items[0].a)
        rd.fail(t.lines[r], "one-parameter items share one slope; this row's a differs from the first row's "
                            "(use --model 2pl)");
  }
  return t;
}

std::string write_item_table(const ItemTable& t, const std::vector<Item>& items, Model model) {
  return write_item_table(t, [&items](std::size_t r) { return items[r]; }, model);
}

std::string write_item_table(const ItemTable& t, const ItemOfRow& item, Model model) {
  Reader rd(t.label, model);
  const std::string eol = t.crlf ? "\r\n" : "\n";
  std::string out = t.bom ? "\xEF\xBB\xBF" : "";
  out.reserve(t.text.size() + t.text.size() / 4);
  // A file without a slope column (1PL items at slope 1) whose items now have another slope, as
  // when the TO test's 1PL items share a slope other than 1: the slope is written in a column
  // appended, else the file would read back at slope 1.
  bool slope_column = false, slope_moved = false;
  for (const std::optional<Param>& role : t.roles) slope_column = slope_column || role == Param::Slope;
  if (model_face(model).shared_slope() && !slope_column)
    for (std::size_t r = 0; r < t.rows.size() && !slope_moved; ++r) slope_moved = item(r).a != 1.0;
  const bool add_slope = slope_moved;
  out += t.raw_header + (add_slope ? std::string(1, t.separator) + "a" : std::string()) + eol;
  for (std::size_t r = 0; r < t.rows.size(); ++r) {
    const Item now = item(r);
    // The row's cells again, as read: the reading succeeded, so this one does too.
    std::vector<std::string> raw;
    const std::string_view line = std::string_view(t.text).substr(t.rows[r].first, t.rows[r].second);
    const std::vector<std::string> cells = rd.split(t, line, t.lines[r], &raw);
    for (std::size_t col = 0; col < t.header.size(); ++col) {
      if (col) out += t.separator;
      const std::string& s = cells[col];
      std::size_t k = std::size_t(t.index[col]);
      std::optional<double> v;  // the value now; a cell left empty has none
      if (t.roles[col]) switch (*t.roles[col]) {
        case Param::Slope: v = now.a; break;
        case Param::Asymptote: v = now.c; break;
        case Param::Difficulty:
          if (k < now.b.size()) v = now.b[k];
          break;
        case Param::CategorySlope:
          if (k < now.slopes.size()) v = now.slopes[k];
          break;
        case Param::CategoryIntercept:
          if (k < now.intercepts.size()) v = now.intercepts[k];
          break;
        case Param::Location:
          if (now.location_form) v = now.location;
          break;
        case Param::Deviation:
          if (k < now.d.size()) v = now.d[k];
          break;
      }
      if (v && !is_no_value(s) && rd.number(t, t.lines[r], col, s) != *v)
        out += cell_text(*v, t.decimal);
      else
        out += raw[col];
    }
    if (add_slope) out += t.separator + cell_text(now.a, t.decimal);
    out += eol;
  }
  return out;
}

}  // namespace vordex::link
