// flexMIRT's -cov.txt covariance of the item parameters, labelled by the -prm.txt file's items.
#include <stdexcept>

#include "engine/errors.h"
#include "itemio/calib_parts.h"
#include "itemio/csv.h"

namespace vordex::link {

// Turns the text of a covariance file into the covariance of the items' IRT parameters. The items
// come first: their slope-intercept names, in item order, fix the n rows and columns expected,
// since the file carries numbers without labels. The rows then fill an n by n matrix, from a
// square or a lower triangle, which is checked, symmetrized and only then converted. A misfit is
// refused under the label, so the caller gets a complete matrix or none.
ParamCovariance read_flexmirt_covariance(std::string_view text, const std::string& label, const std::vector<Item>& items) {
  using calib::Line;
  if (std::optional<std::string> why = not_text(text)) throw DataError(label + ": " + *why);
  ParamCovariance m;
  for (const Item& it : items) {
    const std::vector<std::string> names = slope_intercept_names(it);
    if (names.empty() || it.model == Model::OnePL)
      throw DataError(label + ": item " + shown_cell(it.id) + " is a " + std::string(model_name(it.model)) +
                      " item, and the covariance of flexMIRT's 2PL, 3PL and graded parameters alone is read");
    // flexMIRT numbers an item's parameters slope first, then the intercepts, then the guessing.
    for (const std::string& p : names) {
      m.items.push_back(it.id);
      m.params.push_back(p);
    }
  }
  const std::size_t n = m.size();
  m.values.assign(n * n, 0.0);
  std::vector<int> line_of(n, 0);
  std::size_t r = 0;
  bool lower = false;  // the file holds the lower triangle
  for (const Line& ln : calib::file_lines(text)) {
    if (calib::blank(ln.text)) continue;
    std::string row(ln.text);
    for (char& c : row)
      if (c == ',') c = ' ';
    const std::vector<std::string_view> cells = calib::blank_cells(row);
    if (r >= n)
      fail_line(label, ln.no, "a row beyond the " + std::to_string(n) + " the items' free parameters need (a, d or d1.., g "
                              "of each item); a run with fixed or equal parameters has fewer, and is not read");
    // The first row settles the layout for the whole file: a single number where n is above 1
    // means the lower triangle, whose row r holds r + 1 numbers. With n = 3 the rows hold 1, 2 and
    // 3 numbers, against 3 each in a square. With n = 1 both layouts are the same.
    if (r == 0) lower = cells.size() == 1 && n > 1;
    const std::size_t want = lower ? r + 1 : n;
    if (cells.size() != want)
      fail_line(label, ln.no, std::to_string(cells.size()) + " numbers, and row " + std::to_string(r + 1) + " of " +
                                  (lower ? "the lower triangle" : "the square matrix") + " of the " + std::to_string(n) +
                                  " free parameters has " + std::to_string(want));
    for (std::size_t c = 0; c < cells.size(); ++c) {
      std::optional<double> x = calib::number(cells[c]);
      if (!x) fail_line(label, ln.no, "column " + std::to_string(c + 1) + ": " + shown_cell(cells[c]) + " is no number");
      m.at(r, c) = *x;
      if (lower) m.at(c, r) = *x;
    }
    line_of[r++] = ln.no;
  }
  if (r < n)
    fail_line(label, calib::file_lines(text).size(),
              "the file has " + std::to_string(r) + " rows for the " + std::to_string(n) +
                  " free parameters of the items (a, d or d1.., g of each item)");
  // Checked on the numbers as read, before symmetrize works on them. line_of turns the matrix row
  // of a fault back into its line of the file, which differs once blank lines are passed over.
  if (std::optional<CovarianceFault> f = covariance_fault(m))
    fail_line(label, line_of[f->row],
              "column " + std::to_string(f->column + 1) + " (" + m.items[f->column] + ":" + m.params[f->column] + "): " + f->what);
  symmetrize(m);
  try {
    ParamCovariance irt = slope_intercept_to_irt(m, items);
    index_covariance(irt, items);
    return irt;
  } catch (const std::invalid_argument& e) {
    throw DataError(label + ": " + e.what());
  }
}

}  // namespace vordex::link
