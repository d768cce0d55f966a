// Covariance files of a form's item parameters: vordex's square CSV with ITEM:PARAM labels.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/covariance.h"

namespace vordex::link {

// The covariance in `text` (a file's contents; `label` names it in messages): a header whose first
// cell is `param` and whose other cells, like the first cell of every row, are labels ITEM:PARAM
// (the last colon splits them), the rows in the header's order, separated by commas, semicolons
// (with decimal commas) or tabs as the header line shows. On the IRT parameterisation the PARAMs are
// the item file's columns (item_param_names); on the slope-intercept one a, d (graded d1..dm) and g,
// converted by slope_intercept_to_irt. `items` are the form's items. Throws DataError naming the
// file, line and column: a label twice, a label naming no item or a parameter the item has not, a
// row label other than the header's, a cell that is no number, a negative variance, cells not
// symmetric within 1e-8 relative, a matrix not positive semi-definite.
ParamCovariance read_covariance_table(std::string_view text, const std::string& label, const std::vector<Item>& items,
                                      CovParam);

}  // namespace vordex::link
