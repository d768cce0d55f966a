// Mixed item files: the header, each row through its own model's columns, the layout kept on output.
#include "itemio/mixed_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include "engine/errors.h"
#include "itemio/cells.h"
#include "itemio/csv.h"
#include "itemio/item_table.h"

namespace vordex::link {

namespace {

// Reads a mixed item file in one pass and writes it back in two. On reading, the header fixes the
// separator, the decimal mark and the lower-case keys; each row is then stored and turned into an
// item through the columns its own model reads. The table keeps the cells as read beside the
// items, because the writer compares old and new values and copies the old text where they agree.
// The writer's first pass settles each row's model and the columns to append, which must be known
// before the header line goes out; the second pass emits the rows.
constexpr std::size_t kNoColumn = std::numeric_limits<std::size_t>::max();

// The columns that are no parameter. The one column with no name is R's row names beside an item
// column (check_header refuses any other).
bool bookkeeping(const std::string& key) {
  return key.empty() || key == "item" || key == "model" || key == "categories" || key == "scaling";
}

// Whether some model reads the column.
bool some_model_reads(const std::string& key) {
  // Passing here only means that at least one model knows the name. Whether the row's own model
  // reads the column is decided row by row in Reader::item.
  for (const ItemModel* m : item_models())
    if (m->column(key)) return true;
  return false;
}

// Turns the header and rows of one file into checked items. It holds the label by reference, so
// the caller's string must outlive it.
struct Reader {
  const std::string& label;
  // Scratch space that item() overwrites although it is const, so one Reader must not work on two
  // rows at the same time.
  mutable ParamCells cells_{};
  std::optional<Model> every_row;  // the model of every row of a file without a model column
  [[noreturn]] void fail(int line, const std::string& what) const { fail_line(label, line, what); }
  [[noreturn]] void fail_cell(int line, const MixedTable& t, std::size_t col, const std::string& what) const {
    fail(line, "column " + std::to_string(col + 1) + " (" + t.header[col] + "): " + what);
  }

  void check_header(MixedTable& t, int line) const {
    std::set<std::string> seen;
    for (std::size_t col = 0; col < t.header.size(); ++col) {
      const std::string& key = t.keys[col];
      if (key.empty() && !row_names_column(t.keys, col))
        fail(line, "column " + std::to_string(col + 1) + " has no name in the header");
      // Keys are compared, not the header's spelling, so B1 and b1 count as the same column twice.
      if (!seen.insert(key).second) fail(line, "column " + t.header[col] + " appears twice in the header");
      if (!bookkeeping(key) && !some_model_reads(key))
        fail(line, "column " + std::to_string(col + 1) + " (" + t.header[col] +
                       ") is a parameter of no model; a mixed file has item, model, categories, scaling and "
                       "the parameter columns a, b, c, b1.., d1.., a0.., c0..");
    }
  }

  // Builds the item of a row already stored in t.cells and t.lines, with as many cells as the
  // header has columns. It appends to t.own_scaling, so it must run once per row and in row order
  // for that vector to stay in step with the items.
  Item item(MixedTable& t, std::size_t row, double file_D) const {
    const std::vector<std::string>& cells = t.cells[row];
    const int line = t.lines[row];
    Item it;
    // The fallback name is the 1-based number of the data row, not the file line; an empty item
    // cell leaves it in place.
    it.id = std::to_string(row + 1);
    std::size_t model_col = kNoColumn, cat_col = kNoColumn, scale_col = kNoColumn;
    for (std::size_t col = 0; col < cells.size(); ++col) {
      const std::string& key = t.keys[col];
      if (key == "item" && !cells[col].empty()) it.id = cells[col];
      if (key == "model") model_col = col;
      if (key == "categories") cat_col = col;
      if (key == "scaling") scale_col = col;
    }
    // A model column takes precedence over every_row, even when its cell is empty, which is then
    // refused. Without the column every_row is set, since read_mixed_table rejects a file that has
    // neither, so the failure below always has a real column to name.
    std::optional<Model> model = model_col == kNoColumn ? every_row : model_named(header_key(cells[model_col]));
    if (!model)
      fail_cell(line, t, model_col,
                shown_cell(cells[model_col]) + " is not a model; expected " + model_names_listed());
    it.model = *model;
    const ItemModel& face_ = model_face(*model);
    // One set of cells for every row (allocating it per row was a tenth of a whole run's work).
    ParamCells& params = cells_;
    // Lets the callback given to assemble tell a column the header lacks from a cell with a bad
    // value.
    params.absent.index = kNoColumn;
    for (auto& kind : params.cells)
      for (ParamCell& c : kind) {
        // The cells still hold the previous row, perhaps of another model; anything not cleared
        // here would pass into this item.
        c.column = false;
        c.value.reset();
        c.text.clear();
        c.shown.clear();
        c.index = kNoColumn;
      }
    for (std::size_t col = 0; col < cells.size(); ++col) {
      const std::string& key = t.keys[col];
      if (bookkeeping(key)) continue;
      const std::string& s = cells[col];
      auto role = face_.column(key);
      if (!role) {
        // A column that belongs to other models may stand in the header, but this row must leave
        // it empty: a value there would otherwise be dropped silently.
        if (!is_no_value(s))
          fail_cell(line, t, col, "is not a parameter of " + std::string(face_.name()) + " items (" +
                                      std::string(face_.header_hint()) + "); leave it empty or NA");
        continue;
      }
      // The range depends on the row's model, so it is checked per row, and before the index
      // selects a cell in params.
      if (role->second < 0 || role->second >= face_.most_columns(role->first))
        fail_cell(line, t, col, "at most " + std::to_string(kMaxCategories) + " categories per item");
      ParamCell& c = params.at(role->first, std::size_t(role->second));
      // Set even when the cell is empty or NA, so that a column present without a value differs
      // from one missing in the header.
      c.column = true;
      c.index = col;
      c.text = s;
      c.shown = shown_cell(s);
      if (!is_no_value(s)) {
        c.value = cell_number(s, t.decimal);
        if (!c.value) fail_cell(line, t, col, shown_cell(s) + " is not a finite number");
        // Within the limits of the single-model files.
        if (std::optional<std::string> why = beyond_limit(role->first, *c.value))
          fail_cell(line, t, col, shown_cell(s) + ": " + *why);
      }
    }
    // The model's own code fills the item from the cells and reports faults through this callback,
    // which throws and so never returns to it.
    face_.assemble(it, params, [&](std::size_t col, const std::string& what) {
      if (col == kNoColumn)
        fail(line, "a " + std::string(face_.name()) + " item needs columns " + std::string(face_.header_hint()) +
                       ", and the header lacks one of them");
      fail_cell(line, t, col, what);
    });
    // Nominal and multiple-choice items are in the logistic intercept form: no D.
    const bool has_D = *model != Model::Nominal && *model != Model::Mcm;
    it.scaling = has_D ? file_D : 1.0;
    bool own = false;
    if (scale_col != kNoColumn && !is_no_value(cells[scale_col])) {
      if (!has_D) fail_cell(line, t, scale_col, std::string(face_.name()) + " items have no scaling constant D; leave it empty");
      std::optional<double> D = cell_number(cells[scale_col], t.decimal);
      if (!D || !(*D > 0)) fail_cell(line, t, scale_col, shown_cell(cells[scale_col]) + ": D is a positive number");
      if (std::optional<std::string> why = scaling_beyond_limit(*D))
        fail_cell(line, t, scale_col, shown_cell(cells[scale_col]) + ": " + *why);
      it.scaling = *D;
      own = true;
    }
    // Reached only when the scaling cell was empty, absent or accepted, so each item that is read
    // adds exactly one entry.
    t.own_scaling.push_back(own);
    if (cat_col != kNoColumn && !is_no_value(cells[cat_col])) {
      std::optional<double> n = cell_number(cells[cat_col], t.decimal);
      // Counted from the assembled parameters, so this check has to follow assemble. With
      // parameters giving 4 categories, a cell of 4 passes, 5 is refused as a mismatch, and 2.5 or
      // 1 is refused as no count at all.
      std::size_t has = face_.categories(it);
      if (!n || *n != std::floor(*n) || *n < 2)
        fail_cell(line, t, cat_col, shown_cell(cells[cat_col]) + " is not a number of categories (2 or more)");
      if (*n != double(has))  // compared as reals: a count of any size is refused, never converted
        fail_cell(line, t, cat_col, "says " + cells[cat_col] + " categories, and the row's " +
                                        std::string(face_.name()) + " parameters give " + std::to_string(has));
    }
    return it;
  }
};

// The parameter values an item writes, by column, in the form it was read (model the name written).
std::map<std::string, double> item_values(const Item& it, Model model) {
  // The names built here must equal the header keys, since the writer looks cells up by them. The
  // model is passed separately from it.model because a PCM item written as GPCM gains an a that
  // its PCM form does not list.
  std::map<std::string, double> v;
  auto n = [](char letter, std::size_t k) { return std::string(1, letter) + std::to_string(k); };
  switch (model) {
    case Model::OnePL:
    case Model::TwoPL:
    case Model::ThreePL:
      v["a"] = it.a;
      v["b"] = it.b[0];
      if (model == Model::ThreePL) v["c"] = it.c;
      break;
    case Model::Graded:
    case Model::Gpcm:
    case Model::Pcm:
      if (model != Model::Pcm) v["a"] = it.a;
      // An item has either b with d1, d2 and so on, or b1, b2 and so on, never both, so it goes
      // back into the columns it was read from.
      if (it.location_form) {
        v["b"] = it.location;
        for (std::size_t k = 0; k < it.d.size(); ++k) v[n('d', k + 1)] = it.d[k];
      } else {
        for (std::size_t k = 0; k < it.b.size(); ++k) v[n('b', k + 1)] = it.b[k];
      }
      break;
    case Model::Nominal:
      // Nominal columns count from 1, so slopes[0] is a1; the multiple-choice case below counts
      // slopes and intercepts from 0, so slopes[0] is a0, while its d still starts at d1.
      for (std::size_t k = 0; k < it.slopes.size(); ++k) v[n('a', k + 1)] = it.slopes[k], v[n('c', k + 1)] = it.intercepts[k];
      break;
    case Model::Mcm:
      for (std::size_t h = 0; h < it.slopes.size(); ++h) v[n('a', h)] = it.slopes[h], v[n('c', h)] = it.intercepts[h];
      for (std::size_t k = 0; k < it.d.size(); ++k) v[n('d', k + 1)] = it.d[k];
      break;
  }
  return v;
}

// The model an item is written as: a 1PL or PCM item whose slope left its fixed value has a free one.
Model written_model(const Item& was, const Item& now) {
  // The comparison is exact: any change of the slope, however small, frees it. A 1PL item going
  // from slope 1 to 0.8 is written as 2PL.
  if (now.a == was.a) return now.model;
  if (now.model == Model::OnePL) return Model::TwoPL;
  if (now.model == Model::Pcm) return Model::Gpcm;
  return now.model;
}

}  // namespace

bool has_column(const std::string& text, std::string_view name, DialectChoice choice) {
  TextLines lines(text);
  std::string_view line;
  if (!lines.next(line)) return false;
  std::string error;
  // A fault found while splitting goes into error and is not reported here; the function only
  // answers whether the name was found.
  for (const std::string& c : split_cells(line, detect_dialect(line, choice).separator, &error))
    if (header_key(c) == name) return true;
  return false;
}

MixedTable read_mixed_table(const std::string& text, const std::string& label, double file_D,
                            std::optional<Model> model, DialectChoice choice) {
  Reader rd{label, {}, model};
  MixedTable t;
  t.label = label;
  TextLines lines(text);
  t.bom = lines.bom();
  if (std::optional<std::string> why = not_text(lines.text())) rd.fail(1, *why);
  bool have_header = false;
  std::string_view line;
  while (lines.next(line)) {
    const int line_no = lines.line_no();
    if (!have_header) {
      const Dialect d = detect_dialect(line, choice);
      t.separator = d.separator;
      t.decimal = d.decimal;
      t.header = split_row(line, t.separator, label, line_no);
      for (const std::string& h : t.header) t.keys.push_back(header_key(h));
      // R's row names name the items, as in a single-model file; beside an item column they are
      // passed over.
      if (row_names_column(t.keys, 0) && std::find(t.keys.begin(), t.keys.end(), "item") == t.keys.end())
        t.keys[0] = "item";
      // Copied so that the table does not depend on the text it was read from, and kept unsplit so
      // the header goes back unchanged.
      t.raw_header = std::string(line);
      rd.check_header(t, line_no);
      if (!model && std::find(t.keys.begin(), t.keys.end(), "model") == t.keys.end())
        rd.fail(line_no, "the header has no column model");
      have_header = true;
      continue;
    }
    std::vector<std::string> raw;
    std::vector<std::string> cells = split_row(line, t.separator, label, line_no, &raw);
    // Must precede storing the row: item() uses one column number for the cells, the keys and the
    // header alike.
    check_row_width(cells.size(), t.header.size(), t.separator, label, line_no);
    t.cells.push_back(std::move(cells));
    t.raw.push_back(std::move(raw));
    t.lines.push_back(line_no);
    // The row's cells and line number are stored first because item() reads them from the table.
    t.items.push_back(rd.item(t, t.cells.size() - 1, file_D));
  }
  t.crlf = lines.crlf();
  if (!have_header) rd.fail(1, "the file is empty: a header row and one row per item were expected");
  if (t.items.empty()) rd.fail(lines.line_no(), "the file has a header but no items");
  return t;
}

std::string write_mixed_table(const MixedTable& t, const std::vector<Item>& items) {
  // The items are indexed without a check, so there must be at least one per data row, in row
  // order.
  return write_mixed_table(t, [&items](std::size_t r) { return items[r]; });
}

// Calls item twice for each row, once per pass, so it must give the same item both times. Only the
// models are kept between the passes.
std::string write_mixed_table(const MixedTable& t, const ItemOfRow& item) {
  const std::string eol = t.crlf ? "\r\n" : "\n";
  const std::string sep(1, t.separator);
  // Columns a row now needs and the file lacks (the slope of a 1PL or PCM item become free).
  std::vector<std::string> added;
  std::vector<Model> models;
  models.reserve(t.cells.size());
  for (std::size_t r = 0; r < t.cells.size(); ++r) {
    const Item now = item(r);
    models.push_back(written_model(t.items[r], now));
    // A 1PL item lists its slope too, but the test on a below keeps an unchanged 1PL row from
    // adding that column to a file without one.
    for (const auto& [key, value] : item_values(now, models.back()))
      if (std::find(t.keys.begin(), t.keys.end(), key) == t.keys.end() &&
          std::find(added.begin(), added.end(), key) == added.end() &&
          (key == "a" ? models.back() != Model::OnePL : true))
        added.push_back(key);
  }
  std::string out = t.bom ? "\xEF\xBB\xBF" : "";
  out += t.raw_header;
  for (const std::string& k : added) out += sep + k;
  out += eol;
  for (std::size_t r = 0; r < t.cells.size(); ++r) {
    const std::map<std::string, double> was = item_values(t.items[r], t.items[r].model);
    const std::map<std::string, double> now = item_values(item(r), models[r]);
    for (std::size_t col = 0; col < t.header.size(); ++col) {
      if (col) out += sep;
      const std::string& key = t.keys[col];
      if (key == "model") {
        // The cell's own spelling stays unless the model changed; only then is the standard name
        // written.
        out += models[r] == t.items[r].model ? t.raw[r][col] : std::string(model_name(models[r]));
        continue;
      }
      auto w = was.find(key);
      auto n = now.find(key);
      // Take a 1PL row with an empty a cell and b 0.50, whose slope alone moves to 0.8. It is now
      // 2PL, so the empty cell receives 0.8, while b is equal and keeps its text 0.50. Had the
      // model stayed 1PL, the empty a would stay empty. Item, categories and scaling cells have no
      // entry in now and are copied.
      bool filled = !is_no_value(t.cells[r][col]);
      if (n == now.end() || (filled && w != was.end() && w->second == n->second) ||
          (!filled && models[r] == t.items[r].model))
        out += t.raw[r][col];  // unchanged, or a cell the row's model does not fill
      else
        out += cell_text(n->second, t.decimal);
    }
    for (const std::string& k : added) {
      auto n = now.find(k);
      // A row with no value for an appended column still gets its separator, so every line keeps
      // the same number of cells.
      out += sep + (n == now.end() ? std::string() : cell_text(n->second, t.decimal));
    }
    out += eol;
  }
  return out;
}

// Counts by the form each item was read in and names only the forms that occur. In the location
// form, b 0.5 with d1 0.2 stands for a first step of 0.3.
std::string partial_credit_forms(const std::vector<Item>& items) {
  std::size_t steps = 0, location = 0;
  for (const Item& it : items)
    if (it.model == Model::Gpcm || it.model == Model::Pcm) (it.location_form ? location : steps) += 1;
  if (steps + location == 0) return "";
  std::string s = "gpcm/pcm items: ";
  if (steps) s += std::to_string(steps) + " in steps b1..bm";
  if (steps && location) s += ", ";
  if (location) s += std::to_string(location) + " in the location form b, d1..dm (steps b_v = b - d_v)";
  return s;
}

}  // namespace vordex::link
