// Item parameters by name, the checks of a covariance matrix and its slope-intercept conversion.
#include "engine/covariance.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vordex::link {

namespace {

// Fixes the names and order of item parameters per model and uses them to check, index and convert
// covariance matrices whose rows are labelled by item and parameter. The name, value and count
// functions must agree for each model, because position i in one list means position i in the
// other. The index reads just the diagonal and the cells right of it, so it needs a symmetric
// matrix, which covariance_fault tests and symmetrize produces. The conversion builds a new matrix
// whose row labels follow the same naming.
void numbered_names(std::vector<std::string>& out, char letter, std::size_t first, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) out.push_back(letter + std::to_string(first + k));
}

}  // namespace

// A graded item with three b values gives a, b1, b2, b3. Single-threshold models use a bare "b",
// and a change in order here must be repeated in item_param_values.
std::vector<std::string> item_param_names(const Item& it) {
  std::vector<std::string> n;
  switch (it.model) {
    case Model::OnePL:
      return {"b"};
    case Model::TwoPL:
      return {"a", "b"};
    case Model::ThreePL:
      return {"a", "b", "c"};
    case Model::Graded:
      n.push_back("a");
      numbered_names(n, 'b', 1, it.b.size());
      return n;
    case Model::Gpcm:
    case Model::Pcm:
      if (it.model == Model::Gpcm) n.push_back("a");
      // In location form the item has one "b" and numbered d values; otherwise it has numbered b
      // values only. The value and count functions branch on the same flag.
      if (it.location_form) {
        n.push_back("b");
        numbered_names(n, 'd', 1, it.d.size());
      } else {
        numbered_names(n, 'b', 1, it.b.size());
      }
      return n;
    case Model::Nominal:
      numbered_names(n, 'a', 1, it.slopes.size());
      numbered_names(n, 'c', 1, it.intercepts.size());
      return n;
    case Model::Mcm:
      // Here slopes and intercepts are numbered from 0, whereas the nominal model starts at 1; the
      // d values start at 1 in both uses.
      numbered_names(n, 'a', 0, it.slopes.size());
      numbered_names(n, 'c', 0, it.intercepts.size());
      numbered_names(n, 'd', 1, it.d.size());
      return n;
  }
  return n;
}

std::vector<double> item_param_values(const Item& it) {
  std::vector<double> v;
  // The stored slope includes the scaling constant, so it is divided out: a stored 1.7 with
  // scaling 1.7 is reported as 1. The slopes of the nominal and Mcm models are passed on unscaled.
  const double a = it.a / it.scaling;
  switch (it.model) {
    case Model::OnePL:
      return {it.b[0]};
    case Model::TwoPL:
      return {a, it.b[0]};
    case Model::ThreePL:
      return {a, it.b[0], it.c};
    case Model::Graded:
      v.push_back(a);
      v.insert(v.end(), it.b.begin(), it.b.end());
      return v;
    case Model::Gpcm:
    case Model::Pcm:
      if (it.model == Model::Gpcm) v.push_back(a);
      if (it.location_form) {
        v.push_back(it.location);
        v.insert(v.end(), it.d.begin(), it.d.end());
      } else {
        v.insert(v.end(), it.b.begin(), it.b.end());
      }
      return v;
    case Model::Nominal:
    case Model::Mcm:
      v = it.slopes;
      v.insert(v.end(), it.intercepts.begin(), it.intercepts.end());
      if (it.model == Model::Mcm) v.insert(v.end(), it.d.begin(), it.d.end());
      return v;
  }
  return v;
}

// Gives the length of the name and value lists without building them, so each case has to change
// together with theirs.
std::size_t item_param_count(const Item& it) {
  switch (it.model) {
    case Model::OnePL:
      return 1;
    case Model::TwoPL:
      return 2;
    case Model::ThreePL:
      return 3;
    case Model::Graded:
      return 1 + it.b.size();
    case Model::Gpcm:
    case Model::Pcm:
      return (it.model == Model::Gpcm ? 1 : 0) + (it.location_form ? 1 + it.d.size() : it.b.size());
    case Model::Nominal:
      return it.slopes.size() + it.intercepts.size();
    case Model::Mcm:
      return it.slopes.size() + it.intercepts.size() + it.d.size();
  }
  return 0;
}

// Stores the cells right of the diagonal as half-open column runs, so that later sums can pass
// over long zero stretches, and maps each item to its matrix rows. The runs of row r lie from
// run_start[r] up to run_start[r + 1].
CovarianceIndex covariance_index(const ParamCovariance& m, std::span<const Item> items) {
  CovarianceIndex ix;
  const std::size_t n = m.size();
  ix.run_start.reserve(n + 1);
  for (std::size_t r = 0; r < n; ++r) {
    ix.run_start.push_back(ix.runs.size());
    const double* row = &m.values[r * n];
    ix.diagonal.push_back(row[r]);
    for (std::size_t c = r + 1; c < n;) {
      if (row[c] == 0) {
        ++c;
        continue;
      }
      // A run from c: on through every non-zero cell and every gap shorter than kRunGap.
      std::size_t end = c + 1, zeros = 0;
      for (std::size_t k = end; k < n && zeros < kRunGap; ++k) {
        if (row[k] != 0)
          end = k + 1, zeros = 0;
        else
          ++zeros;
      }
      ix.runs.push_back({c, end});
      c = end;
    }
  }
  // The closing entry gives the last row an end too, which makes n + 1 entries.
  ix.run_start.push_back(ix.runs.size());
  std::unordered_map<std::string, std::vector<std::size_t>> listed;
  for (std::size_t r = 0; r < n; ++r) listed[m.items[r]].push_back(r);
  for (const Item& it : items) {
    auto found = listed.find(it.id);
    // Items without rows in the matrix are left out, and a repeated id keeps its first item.
    if (found == listed.end() || ix.by_id.count(it.id)) continue;
    CovarianceIndex::ItemRows rows{it.id, it.model, {}};
    const std::vector<std::string> names = item_param_names(it);
    // A row of -1 marks a parameter the matrix does not list. If a parameter is listed twice, the
    // later row wins.
    rows.rows.assign(names.size(), -1);
    for (std::size_t i = 0; i < names.size(); ++i)
      for (std::size_t r : found->second)
        if (m.params[r] == names[i]) rows.rows[i] = long(r);
    ix.by_id.emplace(it.id, ix.items.size());
    ix.items.push_back(std::move(rows));
  }
  // In the order of their first rows.
  auto first = [&](const CovarianceIndex::ItemRows& x) { return listed.at(x.id).front(); };
  std::sort(ix.items.begin(), ix.items.end(), [&](const auto& x, const auto& y) { return first(x) < first(y); });
  // Sorting moved the entries, so the positions stored in by_id during the loop have to be written
  // again.
  for (std::size_t k = 0; k < ix.items.size(); ++k) ix.by_id[ix.items[k].id] = k;
  return ix;
}

// A linear scan that returns the first match, or nullopt when the pair is not listed.
std::optional<std::size_t> ParamCovariance::row(const std::string& item, const std::string& param) const {
  for (std::size_t r = 0; r < size(); ++r)
    if (items[r] == item && params[r] == param) return r;
  return std::nullopt;
}

// Returns the first fault found, or nullopt. Variances are tested first because the symmetry scale
// below takes the square root of their product; the negated comparisons make NaN fail as well.
std::optional<CovarianceFault> covariance_fault(const ParamCovariance& m) {
  const std::size_t n = m.size();
  for (std::size_t r = 0; r < n; ++r)
    if (!(m.at(r, r) >= 0)) return CovarianceFault{r, r, "a variance must not be negative"};
  for (std::size_t r = 0; r < n; ++r)
    for (std::size_t c = r + 1; c < n; ++c) {
      const double x = m.at(r, c), y = m.at(c, r);
      // Including the standard deviations in the scale lets a covariance near zero differ by
      // rounding noise without being reported.
      const double scale = std::max({std::fabs(x), std::fabs(y), std::sqrt(m.at(r, r) * m.at(c, c))});
      if (!(std::fabs(x - y) <= kSymmetryTolerance * scale))
        return CovarianceFault{c, r, "the matrix is not symmetric", true};
    }
  // Cholesky with semi-definite pivots: a pivot within the tolerance of 0 leaves its column at 0.
  double largest = 0;
  for (std::size_t r = 0; r < n; ++r) largest = std::max(largest, m.at(r, r));
  // The tolerance is relative to the largest variance, so multiplying the whole matrix by a
  // constant does not change the outcome.
  const double floor = kDefinitenessTolerance * largest;
  std::vector<double> L(n * n, 0.0);
  for (std::size_t j = 0; j < n; ++j) {
    double s = 0.5 * (m.at(j, j) + m.at(j, j));
    for (std::size_t k = 0; k < j; ++k) s -= L[j * n + k] * L[j * n + k];
    // For [[1, 2], [2, 1]] the second pivot is 1 - 2 * 2 = -3, so the fault is placed at index 1
    // and the message names the first 2 rows.
    if (s < -floor)
      return CovarianceFault{j, j, "the matrix is not positive semi-definite (its first " + std::to_string(j + 1) +
                                       " rows and columns have a negative direction)"};
    if (s <= floor) continue;  // a zero direction: column j stays 0
    const double root = std::sqrt(s);
    L[j * n + j] = root;
    for (std::size_t i = j + 1; i < n; ++i) {
      double t = 0.5 * (m.at(i, j) + m.at(j, i));
      for (std::size_t k = 0; k < j; ++k) t -= L[i * n + k] * L[j * n + k];
      L[i * n + j] = t / root;
    }
  }
  return std::nullopt;
}

void symmetrize(ParamCovariance& m) {
  // Both cells are read before either is written, so 0.2 and 0.4 both become 0.3. The diagonal is
  // left alone.
  for (std::size_t r = 0; r < m.size(); ++r)
    for (std::size_t c = r + 1; c < m.size(); ++c) m.at(r, c) = m.at(c, r) = 0.5 * (m.at(r, c) + m.at(c, r));
}

// An empty list means the model has no slope-intercept form, and slope_intercept_to_irt turns that
// into its own error message.
std::vector<std::string> slope_intercept_names(const Item& it) {
  switch (it.model) {
    case Model::OnePL:
      return {"d"};
    case Model::TwoPL:
      return {"a", "d"};
    case Model::ThreePL:
      return {"a", "d", "g"};
    case Model::Graded: {
      std::vector<std::string> n = {"a"};
      numbered_names(n, 'd', 1, it.b.size());
      return n;
    }
    default:
      return {};
  }
}

// Applies the delta method: each input row gets its few non-zero derivatives, and the result is J'
// S J with those rows as J. The derivatives are taken at the values in `items`, which must
// therefore belong to the same calibration as `si`.
ParamCovariance slope_intercept_to_irt(const ParamCovariance& si, const std::vector<Item>& items) {
  // Each slope-intercept row's derivatives: (output row, d irt / d si) pairs.
  ParamCovariance out;
  std::vector<std::vector<std::pair<std::size_t, double>>> jac(si.size());
  // Finds or appends the output row. The a and d rows of one item both lead to its b row, so their
  // effects must meet in the same place.
  auto out_row = [&](const std::string& item, const std::string& param) {
    if (auto r = out.row(item, param)) return *r;
    out.items.push_back(item);
    out.params.push_back(param);
    return out.size() - 1;
  };
  for (std::size_t r = 0; r < si.size(); ++r) {
    auto it = std::find_if(items.begin(), items.end(), [&](const Item& x) { return x.id == si.items[r]; });
    if (it == items.end()) throw std::invalid_argument("no item is named " + si.items[r]);
    const std::vector<std::string> names = slope_intercept_names(*it);
    // Unknown names stop here, so the number parsing further down only sees "d" or a numbered d
    // within the item's range.
    if (std::find(names.begin(), names.end(), si.params[r]) == names.end())
      throw std::invalid_argument(names.empty()
                                      ? "a " + std::string(model_name(it->model)) +
                                            " item has no slope-intercept parameters (1pl, 2pl, 3pl and graded have)"
                                      : "a " + std::string(model_name(it->model)) + " item has no slope-intercept parameter " +
                                            si.params[r]);
    const std::string& p = si.params[r];
    const double D = it->scaling, a_si = it->a;  // the engine's slope is D a: the slope-intercept one
    if (p == "a") {
      // a = a_si / D; b_k = -d_k / a_si moves by d_k / a_si^2 = -b_k / a_si.
      jac[r].push_back({out_row(it->id, "a"), 1 / D});
      for (std::size_t k = 0; k < it->b.size(); ++k) {
        std::string b = it->model == Model::Graded ? "b" + std::to_string(k + 1) : "b";
        // With a_si = 2 and b = 0.5 the derivative is -0.25. Every threshold depends on the slope,
        // so one "a" row feeds all b rows.
        jac[r].push_back({out_row(it->id, b), -it->b[k] / a_si});
      }
    } else if (p == "g") {
      // This is the derivative of the logistic function, so g is taken as the logit of c: for c =
      // 0.2 it is 0.16.
      jac[r].push_back({out_row(it->id, "c"), it->c * (1 - it->c)});
    } else {
      // "d" maps to index 0 and "d3" to index 2, as the names count from 1.
      std::size_t k = p == "d" ? 0 : std::stoul(p.substr(1)) - 1;
      std::string b = it->model == Model::Graded ? "b" + std::to_string(k + 1) : "b";
      jac[r].push_back({out_row(it->id, b), -1 / a_si});
    }
  }
  const std::size_t n = out.size();
  // The matrix can be sized only now, since the loop above was still adding output rows.
  out.values.assign(n * n, 0.0);
  for (std::size_t r = 0; r < si.size(); ++r)
    for (std::size_t c = 0; c < si.size(); ++c) {
      const double s = si.at(r, c);
      if (s == 0) continue;
      // Each input cell spreads over all pairs of output rows its two parameters affect, and the
      // contributions add up.
      for (auto [i, ji] : jac[r])
        for (auto [j, jj] : jac[c]) out.at(i, j) += ji * s * jj;
    }
  return out;
}

}  // namespace vordex::link
