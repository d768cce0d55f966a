// The sampling covariance of a form's item parameters: its checks, its conversion from the
// slope-intercept parameterisation, and the parameters of an item as its file names them.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/model.h"

namespace vordex::link {

// An item's parameters in the order the delta method takes them, named as its item file's columns:
// 1pl b; 2pl a, b; 3pl a, b, c; graded a, b1..bm; gpcm a, b1..bm (steps) or a, b, d1..dm (location
// form), pcm the same without a; nominal a1..ak, c1..ck; mcm a0..am, c0..cm, d1..dm. Slopes are as
// the file holds them (before D); a 1pl or pcm slope is fixed and no parameter.
std::vector<std::string> item_param_names(const Item&);
std::vector<double> item_param_values(const Item&);
// How many they are (the size of both), without making them.
std::size_t item_param_count(const Item&);

// How a covariance file labels its parameters: on the item file's parameterisation D a (theta - b),
// or on the slope-intercept one the calibration programs estimate (a theta + d, g the logit of c).
enum class CovParam { Irt, SlopeIntercept };

// Where a matrix's non-zero cells lie and which rows each item's parameters have, found once
// when the matrix is complete (index_covariance), so that its products cost what its non-zero
// cells cost and the delta method looks up no name.
struct CovarianceIndex {
  struct Run {
    std::size_t first = 0, end = 0;  // the columns [first, end)
  };
  // Row r's non-zero cells right of the diagonal (the matrix is symmetric) lie in
  // runs[run_start[r] .. run_start[r + 1]): runs of columns, gaps of fewer than kRunGap zero cells
  // taken into them; the diagonal apart.
  std::vector<std::size_t> run_start;
  std::vector<Run> runs;
  std::vector<double> diagonal;
  // An item's rows in the order of item_param_names (-1: not listed), for the model and number of
  // parameters it was indexed with; the items in the order of their first rows, and by id.
  struct ItemRows {
    std::string id;
    Model model = Model::ThreePL;
    std::vector<long> rows;
  };
  std::vector<ItemRows> items;
  std::unordered_map<std::string, std::size_t> by_id;
};
inline constexpr std::size_t kRunGap = 4;

// A symmetric matrix over labelled parameters: row r is item `items[r]`, parameter `params[r]`.
// Parameters not listed have covariance 0 with every other.
struct ParamCovariance {
  std::vector<std::string> items, params;
  std::vector<double> values;  // size() x size(), row-major
  CovarianceIndex index;       // filled by index_covariance, empty before
  std::size_t size() const { return items.size(); }
  double at(std::size_t r, std::size_t c) const { return values[r * size() + c]; }
  double& at(std::size_t r, std::size_t c) { return values[r * size() + c]; }
  // The row of an item's parameter, if listed.
  std::optional<std::size_t> row(const std::string& item, const std::string& param) const;
  // Whether index_covariance has indexed the matrix as it now is.
  bool indexed() const { return index.run_start.size() == size() + 1; }
};

// The index of a complete matrix, its items' rows taken for `items` (the items of its form; an
// item not among them is found by its parameters' labels). The readers index what they return.
CovarianceIndex covariance_index(const ParamCovariance&, std::span<const Item> items);
inline void index_covariance(ParamCovariance& m, std::span<const Item> items) { m.index = covariance_index(m, items); }

// Cells further apart than this, relative to the larger of them and of the geometric mean of their
// variances, make a matrix asymmetric; a pivot below minus this times the largest variance makes
// it not positive semi-definite.
inline constexpr double kSymmetryTolerance = 1e-8;
inline constexpr double kDefinitenessTolerance = 1e-10;

// The first fault of a matrix, at 0-based row and column of the matrix (the file layer adds its
// header line and label column).
struct CovarianceFault {
  std::size_t row = 0, column = 0;
  std::string what;
  bool mirrored = false;  // an asymmetric pair: the cell's mirror is (column, row)
};
// A negative variance, a cell beyond kSymmetryTolerance of its mirror, or a matrix that is not
// positive semi-definite (the row whose pivot went negative); none: the matrix is sound.
std::optional<CovarianceFault> covariance_fault(const ParamCovariance&);
// The matrix made exactly symmetric (each pair of cells replaced by their mean).
void symmetrize(ParamCovariance&);

// A slope-intercept matrix (labels ITEM:a, ITEM:d or ITEM:d1.., ITEM:g) carried onto the items'
// parameterisation by the delta method at the items' estimates, Sigma = J Sigma_si J^T with
// a = a_si / D, b = -d / a_si (graded: b_k = -d_k / a_si), c = 1 / (1 + exp(-g)); 1-3pl and graded
// items only. `items` are the form's items (slopes times D, as the engine holds them). Throws
// std::invalid_argument naming the label for a parameter the item's model has not.
ParamCovariance slope_intercept_to_irt(const ParamCovariance&, const std::vector<Item>& items);

// The parameter names a slope-intercept label may use for an item, or an empty list for a model
// that has no slope-intercept form here.
std::vector<std::string> slope_intercept_names(const Item&);

}  // namespace vordex::link
