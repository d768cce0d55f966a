// CSV or TSV item parameter files: header roles by model, strict cell checks, layout-keeping output.
#include "link/item_table.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <cmath>
#include <optional>
#include <set>

#include "link/csv.h"
#include "link/errors.h"

namespace vordex::link {

namespace {

// The cast keeps a byte above 0x7f from reaching std::tolower as a negative int, which is
// undefined behaviour.
std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Drops spaces and tabs only; a carriage return at the end of a line is taken off by
// read_item_table before any cell gets here.
std::string trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return std::string(s.substr(b, e - b));
}

// Shows a cell in a message: quoted, long ones cut, control characters escaped.
std::string shown(std::string_view s) {
  std::string out = "'";
  // The cut is at 40 bytes, not characters. A control byte is written as two hex digits, high half
  // first: a tab (0x09) gives \x09. Bytes from 0x80 up pass unchanged, so UTF-8 names stay
  // readable.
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

// Parsing and checking under one model, with no state that changes: the ItemTable being filled is
// passed to each method. Any fault leaves as a DataError through fail, so a value that is returned
// has passed its checks. The writer uses the same split and number, so both directions agree on
// what a cell is.
class Reader {
 public:
  Reader(const std::string& label, Model model) : label_(label), model_(model) {}

  [[noreturn]] void fail(int line, const std::string& what) const {
    throw DataError(label_ + ":" + std::to_string(line) + ": " + what);
  }
  // `col` counts from 0 and is printed from 1, next to the header name as the file spells it;
  // t.header must be filled first.
  [[noreturn]] void fail_cell(int line, const ItemTable& t, std::size_t col, const std::string& what) const {
    fail(line, "column " + std::to_string(col + 1) + " (" + t.header[col] + "): " + what);
  }

  // Splits one line into cells: separator-delimited, double quotes around a cell allowed ("" inside
  // stands for one quote), blanks around unquoted cells dropped.
  std::vector<std::string> split(std::string_view line, char sep, int line_no,
                                 std::vector<std::string>* raw = nullptr) const {
    std::vector<std::string> cells;
    std::size_t i = 0;
    while (true) {
      std::string cell;
      // Taken before the blanks are skipped, so that `raw` keeps the blanks and quotes that
      // `cells` loses. In a tab-separated line a tab is never skipped as a blank, otherwise two
      // tabs in a row would swallow the empty cell between them.
      std::size_t start = i;
      while (i < line.size() && (line[i] == ' ' || (line[i] == '\t' && sep != '\t'))) ++i;
      if (i < line.size() && line[i] == '"') {
        i = read_quoted(line, i, cell);
        if (i == std::string_view::npos) fail(line_no, "a quoted cell is not closed");
        while (i < line.size() && (line[i] == ' ' || (line[i] == '\t' && sep != '\t'))) ++i;
        if (i < line.size() && line[i] != sep) fail(line_no, "text after a quoted cell");
      } else {
        // Quotes count only as the first character after the blanks; further inside an unquoted
        // cell they are ordinary text.
        std::size_t e = line.find(sep, i);
        if (e == std::string_view::npos) e = line.size();
        cell = trim(line.substr(i, e - i));
        i = e;
      }
      cells.push_back(std::move(cell));
      if (raw) raw->emplace_back(line.substr(start, i - start));
      // The test comes after the cell is stored, so a separator at the end of the line still
      // yields a last empty cell: "a," steps to i = 2, goes round once more and gives two cells.
      if (i >= line.size()) break;
      ++i;  // the separator
    }
    return cells;
  }

  // Role of a header name under the model, or nothing.
  std::optional<std::pair<Column, int>> role(const std::string& name) const {
    // `name` is expected in lower case, as check_header passes it. The int is the category or
    // threshold counted from 0, and 0 for columns that occur once.
    if (name == "item") return std::pair{Column::Item, 0};
    bool dich = model_ != Model::Graded && model_ != Model::Nominal;
    if (model_ != Model::Nominal && name == "a") return std::pair{Column::Slope, 0};
    if (dich && name == "b") return std::pair{Column::Difficulty, 0};
    // Accepted for the one- and two-parameter models too, but item() then lets only empty cells or
    // 0 through.
    if (dich && name == "c") return std::pair{Column::Asymptote, 0};
    // One letter and one to three digits without a leading zero: std::stoi cannot overflow, and
    // b01 cannot become a second name for b1.
    if (name.size() >= 2 && std::all_of(name.begin() + 1, name.end(), [](char ch) { return ch >= '0' && ch <= '9'; }) && name[1] != '0' &&
        name.size() <= 4) {
      int k = std::stoi(name.substr(1));
      if (model_ == Model::Graded && name[0] == 'b') return std::pair{Column::Difficulty, k - 1};
      if (model_ == Model::Nominal && name[0] == 'a') return std::pair{Column::CategorySlope, k - 1};
      if (model_ == Model::Nominal && name[0] == 'c')
        return std::pair{Column::CategoryIntercept, k - 1};
    }
    return std::nullopt;
  }

  std::string expected_header() const {
    switch (model_) {
      case Model::OnePL: return "item,b (a optional: one slope shared by every item)";
      case Model::TwoPL: return "item,a,b";
      case Model::ThreePL: return "item,a,b,c";
      case Model::Graded: return "item,a,b1,...,bk";
      case Model::Nominal: return "item,a1,...,ak,c1,...,ck";
    }
    return "";
  }

  // Fills t.roles and t.index in step with t.header; item() and the writer look up every cell
  // through them. Names are compared in lower case, so "A" and "a" are duplicates, and columns may
  // stand in any order.
  void check_header(ItemTable& t, int line) const {
    std::set<std::string> seen;
    int max_b = 0, max_a = 0, max_c = 0;
    for (std::size_t col = 0; col < t.header.size(); ++col) {
      std::string name = lower(t.header[col]);
      if (name.empty()) fail(line, "column " + std::to_string(col + 1) + " has no name in the header");
      if (!seen.insert(name).second) fail(line, "column " + t.header[col] + " appears twice in the header");
      auto r = role(name);
      if (!r)
        fail(line, "column " + std::to_string(col + 1) + " (" + t.header[col] +
                       ") is not an item parameter of this model; expected columns " +
                       expected_header());
      t.roles.push_back(r->first);
      t.index.push_back(r->second);
      // Thresholds are one fewer than categories: with 32 categories b31 is the last one for
      // graded items, a32 and c32 for nominal ones. item() indexes its arrays of kMaxCategories by
      // this number without a further check.
      if (r->second + 1 > int(kMaxCategories) - (model_ == Model::Graded ? 1 : 0))
        fail(line, "column " + t.header[col] + ": at most " + std::to_string(kMaxCategories) +
                       " categories per item");
      if (model_ == Model::Graded && r->first == Column::Difficulty) max_b = std::max(max_b, r->second + 1);
      if (r->first == Column::CategorySlope) max_a = std::max(max_a, r->second + 1);
      if (r->first == Column::CategoryIntercept) max_c = std::max(max_c, r->second + 1);
    }
    auto need = [&](const std::string& name) {
      if (!seen.count(name))
        fail(line, "the header has no column " + name + "; expected columns " + expected_header());
    };
    switch (model_) {
      case Model::OnePL: need("b"); break;
      case Model::TwoPL: need("a"); need("b"); break;
      case Model::ThreePL: need("a"); need("b"); need("c"); break;
      case Model::Graded:
        need("a");
        need("b1");
        // Catches gaps in the numbering: b1 and b3 give max_b = 3, and the missing b2 is reported.
        for (int k = 1; k <= max_b; ++k) need("b" + std::to_string(k));
        break;
      case Model::Nominal:
        need("a1");
        need("a2");
        // The larger of the two counts, so that a slope column without its intercept column fails,
        // and the other way round.
        for (int k = 1; k <= std::max(max_a, max_c); ++k) {
          need("a" + std::to_string(k));
          need("c" + std::to_string(k));
        }
        break;
    }
  }

  double number(const ItemTable& t, int line, std::size_t col, const std::string& s) const {
    std::string_view v = s;
    // std::from_chars does not accept a leading plus sign, so it is removed first.
    if (!v.empty() && v[0] == '+') v.remove_prefix(1);
    double x = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), x);
    // The whole cell must be used up: "1.5x" stops at the x and is refused. A number outside the
    // range of a double, such as 1e999, ends here too, through `ec`.
    if (v.empty() || ec != std::errc() || p != v.data() + v.size() || (!v.empty() && v[0] == '+'))
      fail_cell(line, t, col, shown(s) + " is not a number");
    // std::from_chars reads "inf" and "nan" as numbers, so they need a test of their own.
    if (!std::isfinite(x)) fail_cell(line, t, col, shown(s) + " is not a finite number");
    return x;
  }

  // A parameter within its named limit (engine.h), else the cell's fault.
  double within(const ItemTable& t, int line, std::size_t col, const std::string& s) const {
    const double x = number(t, line, col, s);
    const Column role = t.roles[col];
    const bool slope = role == Column::Slope || role == Column::CategorySlope;
    const std::string limit = format_number(slope ? kMaxSlope : kMaxLocation);
    // Only the magnitude is tested here. A slope of -5 passes and is refused by item(), while a
    // negative category slope is valid.
    if (std::fabs(x) <= (slope ? kMaxSlope : kMaxLocation)) return x;
    if (role == Column::Slope) fail_cell(line, t, col, shown(s) + ": a slope lies in (0, " + limit + "]");
    fail_cell(line, t, col, shown(s) + ": " + (slope ? "a category slope" : "a location (difficulty, threshold or intercept)") +
                                " lies in [-" + limit + ", " + limit + "]");
  }

  // Builds one item from a row whose cell count the caller has matched to the header. Values are
  // first collected by role, since columns may come in any order, and then checked for gaps and
  // ranges. `row` counts from 0; its number plus 1 is the id unless the item cell is filled.
  Item item(const ItemTable& t, const std::vector<std::string>& cells, std::size_t row, int line) const {
    Item it;
    it.id = std::to_string(row + 1);
    // Optional, so that an empty cell stays distinct from a 0. The matching column numbers are
    // kept for the messages.
    std::vector<std::optional<double>> b(kMaxCategories), sl(kMaxCategories), ic(kMaxCategories);
    std::optional<double> a, c;
    std::size_t a_col = 0, c_col = 0;
    std::vector<std::size_t> b_col(kMaxCategories), sl_col(kMaxCategories), ic_col(kMaxCategories);
    for (std::size_t col = 0; col < cells.size(); ++col) {
      const std::string& s = cells[col];
      int k = t.index[col];
      switch (t.roles[col]) {
        case Column::Item:
          if (!s.empty()) it.id = s;
          break;
        case Column::Slope:
          a_col = col;
          if (!s.empty()) a = within(t, line, col, s);
          break;
        case Column::Difficulty:
          b_col[k] = col;
          if (!s.empty()) b[k] = within(t, line, col, s);
          break;
        case Column::Asymptote:
          c_col = col;
          if (!s.empty()) c = number(t, line, col, s);
          break;
        case Column::CategorySlope:
          sl_col[k] = col;
          if (!s.empty()) sl[k] = within(t, line, col, s);
          break;
        case Column::CategoryIntercept:
          ic_col[k] = col;
          if (!s.empty()) ic[k] = within(t, line, col, s);
          break;
      }
    }
    // Does not return, because fail_cell throws; the dereferences after its calls rely on that.
    auto empty = [&](std::size_t col) { fail_cell(line, t, col, "the cell is empty"); };
    if (model_ == Model::Nominal) {
      std::size_t n = 0;
      // An item may have fewer categories than the header has columns: counting stops at the first
      // category with both cells empty, and one with only a slope or only an intercept is an
      // error.
      while (n < kMaxCategories && (sl[n] || ic[n])) {
        if (!sl[n]) empty(sl_col[n]);
        if (!ic[n]) empty(ic_col[n]);
        it.slopes.push_back(*sl[n]);
        it.intercepts.push_back(*ic[n]);
        ++n;
      }
      // Nothing may follow that end. With categories 1, 2 and 4 filled, n is 2 and k = 3 reports
      // that category 4 follows an empty category 3.
      for (std::size_t k = n; k < kMaxCategories; ++k)
        if (sl[k] || ic[k])
          fail_cell(line, t, sl[k] ? sl_col[k] : ic_col[k],
                    "category " + std::to_string(k + 1) + " follows an empty category " + std::to_string(n + 1));
      if (n < 2) empty(n == 0 ? sl_col[0] : sl_col[1]);
      return it;
    }
    // A one-parameter item may leave its slope out and then keeps the default of Item, 1.
    bool uses_a = model_ != Model::OnePL;
    if (uses_a && !a) empty(a_col);
    if (a) {
      if (!(*a > 0)) fail_cell(line, t, a_col, shown(cells[a_col]) + ": a slope must be positive");
      it.a = *a;
    }
    if (model_ == Model::ThreePL && !c) empty(c_col);
    if (c) {
      // At 1 the curve c + (1 - c) * s would be flat and tell nothing about ability.
      if (!(*c >= 0 && *c < 1))
        fail_cell(line, t, c_col, shown(cells[c_col]) + ": a lower asymptote lies in [0, 1)");
      if (model_ != Model::ThreePL && *c != 0)
        fail_cell(line, t, c_col, "a lower asymptote other than 0 needs --model 3pl");
      it.c = *c;
    }
    // Takes the thresholds up to the first empty one. Dichotomous models fill only b[0], so n is 1
    // for them.
    std::size_t n = 0;
    while (n < kMaxCategories && b[n]) it.b.push_back(*b[n++]);
    if (n == 0) empty(b_col[0]);
    for (std::size_t k = n; k < kMaxCategories; ++k)
      if (b[k]) fail_cell(line, t, b_col[k], "threshold " + std::to_string(k + 1) + " follows an empty threshold");
    // Equal neighbours are allowed and give the category between them probability 0; a descending
    // pair would make that probability negative.
    for (std::size_t k = 1; k < n; ++k)
      if (it.b[k] < it.b[k - 1])
        fail_cell(line, t, b_col[k], "thresholds must be in ascending order (" + cells[b_col[k - 1]] +
                                         " before " + cells[b_col[k]] + ")");
    return it;
  }

 private:
  // A reference: the label passed in must outlive the Reader.
  const std::string& label_;
  Model model_;
};

}  // namespace

// Without a precision, std::to_chars gives the shortest text that reads back as the same double,
// whatever the locale: 0.1 gives "0.1", 100000 gives "1e+05".
std::string format_number(double x) {
  char buf[64];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, p);
}

ItemTable read_item_table(std::string text, const std::string& label, Model model) {
  Reader rd(label, model);
  ItemTable t;
  t.label = label;
  // Rows are stored as 32-bit offsets into the text, so its size has to fit.
  if (text.size() >= std::numeric_limits<std::uint32_t>::max()) rd.fail(1, "the file is too large for an item file");
  t.text = std::move(text);
  std::string_view all = t.text;
  // Removed from the view only, so that it does not become part of the first column name; t.text
  // keeps it.
  if (all.substr(0, 3) == "\xEF\xBB\xBF") {
    t.bom = true;
    all.remove_prefix(3);
  }
  // Room for a row per line at once: the vectors do not double past the file.
  const std::size_t line_count = std::size_t(std::count(all.begin(), all.end(), '\n')) + 1;
  t.items.reserve(line_count);
  t.rows.reserve(line_count);
  t.lines.reserve(line_count);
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
      // The first line alone decides the line ending used for the whole output.
      if (line_no == 1) t.crlf = true;
    }
    // Blank lines still count in line_no, so messages match the file, but they are not stored and
    // so do not appear in the output.
    if (trim(line).empty()) continue;
    if (!have_header) {
      // One tab anywhere in the header makes the file tab-separated, and the data rows are split
      // the same way.
      t.separator = line.find('\t') != std::string_view::npos ? '\t' : ',';
      t.header = rd.split(line, t.separator, line_no);
      t.raw_header = std::string(line);
      rd.check_header(t, line_no);
      have_header = true;
      continue;
    }
    std::vector<std::string> cells = rd.split(line, t.separator, line_no);
    if (cells.size() != t.header.size())
      rd.fail(line_no, "the row has " + std::to_string(cells.size()) + " cells, the header " +
                           std::to_string(t.header.size()));
    // Measured from the start of t.text, byte order mark included. Offsets stay valid when the
    // table is moved, which views into a short string might not.
    t.rows.emplace_back(std::uint32_t(line.data() - t.text.data()), std::uint32_t(line.size()));
    t.lines.push_back(line_no);
    t.items.push_back(rd.item(t, cells, t.rows.size() - 1, line_no));
  }
  if (!have_header) rd.fail(1, "the file is empty: a header row and one row per item were expected");
  if (t.items.empty()) rd.fail(line_no, "the file has a header but no items");
  if (model == Model::OnePL) {
    // Compared exactly. An empty slope cell counts as 1, so a first row with 1.2 and a second left
    // empty is refused.
    for (std::size_t r = 1; r < t.items.size(); ++r)
      if (t.items[r].a != t.items[0].a)
        rd.fail(t.lines[r], "one-parameter items share one slope; this row's a differs from the first row's "
                            "(use --model 2pl)");
  }
  return t;
}

// `items` must run parallel to the rows of `t`, at least one for each, in the same order. Layout
// comes from the stored text and only changed numbers are replaced.
std::string write_item_table(const ItemTable& t, const std::vector<Item>& items, Model model) {
  Reader rd(t.label, model);
  const std::string eol = t.crlf ? "\r\n" : "\n";
  std::string out = t.bom ? "\xEF\xBB\xBF" : "";
  out.reserve(t.text.size() + t.text.size() / 4);
  out += t.raw_header + eol;
  for (std::size_t r = 0; r < t.rows.size(); ++r) {
    const Item& now = items[r];
    // The row's cells again, as read: the reading succeeded, so this one does too.
    std::vector<std::string> raw;
    const std::string_view line = std::string_view(t.text).substr(t.rows[r].first, t.rows[r].second);
    const std::vector<std::string> cells = rd.split(line, t.separator, t.lines[r], &raw);
    for (std::size_t col = 0; col < t.header.size(); ++col) {
      if (col) out += t.separator;
      const std::string& s = cells[col];
      std::size_t k = std::size_t(t.index[col]);
      std::optional<double> v;  // the value now; a cell left empty has none
      switch (t.roles[col]) {
        case Column::Item: break;
        case Column::Slope: v = now.a; break;
        case Column::Asymptote: v = now.c; break;
        case Column::Difficulty:
          // A threshold beyond the item's own count was an empty cell; it gets no value and is
          // copied as it was.
          if (k < now.b.size()) v = now.b[k];
          break;
        case Column::CategorySlope:
          if (k < now.slopes.size()) v = now.slopes[k];
          break;
        case Column::CategoryIntercept:
          if (k < now.intercepts.size()) v = now.intercepts[k];
          break;
      }
      // Numbers are compared, not texts: "0.50" stays "0.50" while the value is 0.5. A changed
      // cell is written bare, without its former quotes or blanks, and an empty one stays empty
      // even where the item holds a default.
      if (v && !s.empty() && rd.number(t, t.lines[r], col, s) != *v)
        out += format_number(*v);
      else
        out += raw[col];
    }
    out += eol;
  }
  return out;
}

}  // namespace vordex::link
