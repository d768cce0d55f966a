// Reading a square CSV covariance of item parameters, with every fault's line and column.
#include "itemio/covariance_table.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "engine/errors.h"
#include "itemio/cells.h"

namespace vordex::link {

namespace {

// "line L, column C (LABEL)": a cell of the matrix as messages place it.
[[noreturn]] void fail_cell(const std::string& label, int line, std::size_t column, const std::string& name,
                            const std::string& what) {
  // Callers count columns from 0, messages from 1.
  fail_line(label, line, "column " + std::to_string(column + 1) + " (" + name + "): " + what);
}

}  // namespace

// Works in one pass over the lines: the header fixes the labels and their order, the rows fill the
// matrix in that order, and the checks on the whole matrix follow. Conversion and indexing come
// last, so they work on a matrix that has already passed covariance_fault.
ParamCovariance read_covariance_table(std::string_view text, const std::string& label, const std::vector<Item>& items,
                                      CovParam param) {
  if (std::optional<std::string> why = not_text(text)) fail_line(label, 1, *why);
  TextLines lines(text);
  std::string_view line;
  if (!lines.next(line)) fail_line(label, 1, "the covariance file is empty; expected a header param,ITEM:PARAM,...");
  const Dialect dialect = detect_dialect(line);
  const std::vector<std::string> header = split_row(line, dialect.separator, label, lines.line_no());
  const int header_line = lines.line_no();
  if (header.empty() || header_key(header[0]) != "param")
    fail_line(label, header_line, "the first header cell is " + shown_cell(header.empty() ? "" : header[0]) +
                                      ", expected param (then the labels ITEM:PARAM)");
  std::map<std::string, const Item*> by_id;
  // emplace keeps the first of two items with the same id. The pointers refer to the caller's
  // vector, so no item is copied.
  for (const Item& it : items) by_id.emplace(it.id, &it);
  ParamCovariance m;
  std::map<std::pair<std::string, std::string>, std::size_t> seen;
  for (std::size_t c = 1; c < header.size(); ++c) {
    const std::string& cell = header[c];
    const std::size_t colon = cell.rfind(':');
    // Both sides of the last colon must hold something: "A:B:a" splits into item A:B and parameter
    // a, while ":a" and "I1:" are refused.
    if (colon == std::string::npos || colon == 0 || colon + 1 == cell.size())
      fail_cell(label, header_line, c, shown_cell(cell), "expected a label ITEM:PARAM");
    std::string item = cell.substr(0, colon), name = header_key(cell.substr(colon + 1));
    auto it = by_id.find(item);
    if (it == by_id.end()) fail_cell(label, header_line, c, shown_cell(cell), "no item of the form is named " + shown_cell(item));
    const std::vector<std::string> names =
        param == CovParam::Irt ? item_param_names(*it->second) : slope_intercept_names(*it->second);
    // A model without a slope-intercept form gives an empty list of names, so its labels end here
    // too, with their own wording in the message.
    if (std::find(names.begin(), names.end(), name) == names.end()) {
      std::string listed;
      for (const std::string& n : names) listed += (listed.empty() ? "" : ", ") + n;
      fail_cell(label, header_line, c, shown_cell(cell),
                "a " + std::string(model_name(it->second->model)) + " item has no parameter " + shown_cell(name) +
                    (param == CovParam::SlopeIntercept ? " on the slope-intercept parameterisation" : "") +
                    (listed.empty() ? " (it has no slope-intercept form; use the IRT parameterisation)"
                                    : "; its parameters are " + listed));
    }
    if (!seen.emplace(std::pair{item, name}, c).second)
      fail_cell(label, header_line, c, shown_cell(cell), "the label appears twice in the header");
    m.items.push_back(item);
    m.params.push_back(name);
  }
  const std::size_t n = m.size();
  if (n == 0) fail_line(label, header_line, "the header names no parameter");
  m.values.assign(n * n, 0.0);
  std::vector<int> line_of(n, 0);
  std::size_t r = 0;
  while (lines.next(line)) {
    const int at = lines.line_no();
    const std::vector<std::string> cells = split_row(line, dialect.separator, label, at);
    check_row_width(cells.size(), header.size(), dialect.separator, label, at);
    // Has to come before the label check: with two labels the header has three cells, and a third
    // row (r = 2) would look up header[3], past its end.
    if (r == n) fail_line(label, at, "more rows than the " + std::to_string(n) + " labels of the header");
    // The label is compared as typed, without header_key, so a row must repeat the header's
    // spelling: I1:A does not match I1:a.
    if (cells[0] != header[r + 1])
      fail_cell(label, at, 0, "param", "the row is labelled " + shown_cell(cells[0]) + ", expected " +
                                           shown_cell(header[r + 1]) + " (the rows in the header's order)");
    for (std::size_t c = 1; c < cells.size(); ++c) {
      auto x = cell_number(cells[c], dialect.decimal);
      if (!x) fail_cell(label, at, c, header[c], shown_cell(cells[c]) + " is no number");
      m.at(r, c - 1) = *x;
    }
    line_of[r++] = at;
  }
  // Without this check a short file would leave its missing rows at the zeros assigned above.
  if (r < n)
    fail_line(label, lines.line_no(), "the file has " + std::to_string(r) + " rows for the " + std::to_string(n) +
                                          " labels of the header");
  if (auto f = covariance_fault(m)) {
    std::string what = f->what;
    // The fault's row and column are matrix indices from 0. In the file the label column comes
    // first and counting starts at 1, hence the + 2: a mismatch at row 0, column 2 is placed at
    // column 4 of the first row, and its mirror at column 2 of the third.
    if (f->mirrored)
      what += ": " + shown_cell(cell_text(m.at(f->row, f->column))) + " here, " +
              shown_cell(cell_text(m.at(f->column, f->row))) + " at line " + std::to_string(line_of[f->column]) +
              ", column " + std::to_string(f->row + 2) + " (more apart than " + cell_text(kSymmetryTolerance) +
              " relative)";
    fail_cell(label, line_of[f->row], f->column + 1, header[f->column + 1], what);
  }
  // Runs after covariance_fault, which has to see the cells as typed to report two that differ too
  // much.
  symmetrize(m);
  if (param == CovParam::SlopeIntercept) {
    try {
      m = slope_intercept_to_irt(m, items);
    } catch (const std::invalid_argument& e) {
      throw DataError(label + ": " + e.what());
    }
  }
  // Comes last because the conversion replaces m as a whole; an index made earlier would describe
  // the matrix before it.
  index_covariance(m, items);
  return m;
}

}  // namespace vordex::link
