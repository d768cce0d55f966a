// flexMIRT's and IRTPRO's -prm.txt parameter files: slope-intercept rows turned into a and b.
#include <cmath>
#include <numbers>

#include "itemio/calib_parts.h"
#include "itemio/csv.h"

namespace vordex::link::calib {

namespace {

std::string count_text(std::size_t n, const char* what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

// The cells of a row as numbers from `first` on; a cell that is no number is refused.
std::vector<double> numbers_from(const std::vector<std::string_view>& cells, std::size_t first, const std::string& label,
                                 int line, const std::string& item) {
  std::vector<double> v;
  for (std::size_t i = first; i < cells.size(); ++i) {
    std::optional<double> x = number(cells[i]);
    // The column in the message counts from 1 over the whole row, while the result counts from 0
    // at `first`: with first = 6, v[0] is column 7.
    if (!x) refuse(label, line, item, "column " + std::to_string(i + 1) + ": " + shown_cell(cells[i]) + " is not a number");
    v.push_back(*x);
  }
  return v;
}

// flexMIRT's contrast matrices of the nominal model (Thissen, Cai and Bock, 2010): row k (0-based)
// of the K x (K-1) trend matrix is k, sin(pi k 1/(K-1)), ..., sin(pi k (K-2)/(K-1)); the identity
// matrix has a row of zeros above the identity. Both start from a category 0 of value 0.
enum class Contrast { Trend = 0, Identity = 1, User = 2 };

// Multiplies the contrast matrix by the K-1 estimates, giving one value per category without
// building the matrix. alpha must hold at least one value, because the trend branch reads
// alpha[0]. Trend with K = 3 and alpha = (0.5, 1): category 1 is 0.5 + sin(pi/2) = 1.5, category 2
// is 1 + sin(pi) = 1.
std::vector<double> contrasted(Contrast t, const std::vector<double>& alpha) {
  const std::size_t K = alpha.size() + 1;
  std::vector<double> v(K, 0.0);
  for (std::size_t k = 0; k < K; ++k) {
    if (t == Contrast::Identity) {
      v[k] = k == 0 ? 0.0 : alpha[k - 1];
      continue;
    }
    double s = alpha[0] * double(k);
    for (std::size_t m = 1; m + 1 < K; ++m)
      s += alpha[m] * std::sin(std::numbers::pi * double(k) * double(m) / double(K - 1));
    v[k] = s;
  }
  return v;
}

// Takes the raw code, not a Contrast, because the refusal that uses it also meets codes outside 0
// to 2.
const char* contrast_name(long code) {
  return code == 0 ? "trend" : code == 1 ? "identity" : code == 2 ? "user-specified" : "unknown";
}

}  // namespace

// Checks a row from the outside in: row type, fixed columns, cell count, and only then the
// parameters, whose positions depend on the model code and K. Intercepts c become locations b = -c
// / a on the way to add_item. Items ahead of a refused row have already been passed on by then.
void read_flexmirt(std::string_view text, const std::string& label, CalibrationItems& out) {
  long group = -1;
  for (const Line& ln : file_lines(text)) {
    if (blank(ln.text)) continue;
    const std::vector<std::string_view> cells = tab_cells(ln.text);
    const std::string name = cells.size() > 1 ? std::string(cells[1]) : "";
    // refuse does not return, so the code after a failed check can dereference the optionals it
    // tested.
    auto no = [&](const std::string& what) { refuse(label, ln.no, name, what); };
    const std::optional<long> type = whole(cells[0]);
    if (!type || (*type != 0 && *type != 1))
      no("column 1: " + shown_cell(cells[0]) + " is no row type (1: an item, 0: a group)" +
         (cells.size() == 1 ? "; the row has no tabs, and flexMIRT's -prm.txt file is tab-separated" : ""));
    // Skipping here, before the length and group checks, lets group rows have any length and keeps
    // them from setting `group`.
    if (*type == 0) continue;  // a group's prior: not item parameters
    if (cells.size() < 6) no("an item row has a row type, label, group, factors, model code and categories; this one has " +
                             count_text(cells.size(), "cell"));
    const std::optional<long> g = whole(cells[2]), nf = whole(cells[3]), code = whole(cells[4]), K = whole(cells[5]);
    if (!g) no("column 3: " + shown_cell(cells[2]) + " is no group number");
    if (!nf || *nf < 1) no("column 4: " + shown_cell(cells[3]) + " is no number of factors");
    if (!code) no("column 5: " + shown_cell(cells[4]) + " is no model code");
    // K of 2 or more keeps k1 at 1 or more, which the reads of v[k1] and alpha[0] below rely on.
    if (!K || *K < 2 || *K > long(kMaxCategories))
      no("column 6: " + shown_cell(cells[5]) + " is no number of categories (2 to " + std::to_string(kMaxCategories) + ")");
    // `group` is still -1 at the first item row, so that row sets the group and later ones have to
    // match it.
    if (group >= 0 && *g != group)
      no("its group " + std::to_string(*g) + " follows items of group " + std::to_string(group) +
         ": vordex links one group's items, so give each group's items in a file of their own");
    group = *g;
    const std::string model_text = *code == 1 ? "3PL (code 1)" : *code == 2 ? "graded (code 2)"
                                   : *code == 3 ? "nominal (code 3)" : "model code " + std::to_string(*code);
    // Comes before the cell count because the sizes below allow for one slope; otherwise a
    // two-factor row would be refused for its length and not for its factors.
    if (*nf != 1)
      no("a " + model_text + " item on " + std::to_string(*nf) + " factors: vordex links unidimensional items only");
    if (*code < 1 || *code > 3) no(model_text + " is no model vordex reads (1: 3PL, 2: graded, 3: nominal)");
    const std::size_t k1 = std::size_t(*K) - 1;
    // Six fixed cells, then the parameters: with K = 3 a graded row has 6 + 2 + 1 = 9 cells and a
    // nominal row 6 + 1 + 2 + 1 + 1 + 2 = 13. The exact match below is what allows v to be read by
    // position.
    const std::size_t want = *code == 1 ? 6 + 3 : *code == 2 ? 6 + k1 + 1 : 6 + 1 + k1 + 1 + 1 + k1;
    if (*code == 1 && *K != 2) no("a 3PL (code 1) item has 2 categories, not " + std::to_string(*K));
    if (cells.size() != want)
      no("a " + model_text + " item with " + std::to_string(*K) + " categories has " + std::to_string(want) +
         " cells, this row " + std::to_string(cells.size()));
    const std::vector<double> v = numbers_from(cells, 6, label, ln.no, name);
    Item it;
    it.id = name;
    if (*code == 1) {  // logit(g), c, a
      // The slope is the last value and has to be set before b is divided by it: c = 1 and a = 2
      // give b = -0.5.
      it.a = v[2];
      it.c = logistic(v[0]);
      it.b = {-v[1] / it.a};
      it.model = Model::ThreePL;
      calib::add_item(out, std::move(it), ln.no, model_text, label);
      continue;
    }
    if (*code == 2) {  // c_1..c_{K-1}, a
      // Here too the slope follows the intercepts. Falling intercepts over a positive slope give
      // the ascending thresholds that add_item asks for: c = (2, -1) and a = 2 become b = (-1,
      // 0.5).
      it.a = v[k1];
      for (std::size_t k = 0; k < k1; ++k) it.b.push_back(-v[k] / it.a);
      it.model = k1 == 1 ? Model::TwoPL : Model::Graded;
      calib::add_item(out, std::move(it), ln.no, k1 == 1 ? "graded with 2 categories (code 2)" : model_text, label);
      continue;
    }
    // Nominal: scoring contrast type, K-1 alphas, slope, intercept contrast type, K-1 gammas.
    const long ta = std::lround(v[0]), tc = std::lround(v[k1 + 2]);
    // Has to precede the casts to Contrast: contrasted treats everything but Identity as Trend, so
    // a user matrix would give wrong values. The paired numbers are 1-based columns for the
    // message, 7 and, when K = 3, 11.
    for (auto [t, col] : {std::pair{ta, 7}, std::pair{tc, int(7 + k1 + 2)}})
      if (t != 0 && t != 1)
        no("a nominal (code 3) item with a " + std::string(contrast_name(t)) + " contrast matrix (column " +
           std::to_string(col) + ": " + shown_cell(cells[std::size_t(col) - 1]) +
           "): the file does not hold the matrix, so its categories' slopes and intercepts are unknown");
    const std::vector<double> alpha(v.begin() + 1, v.begin() + 1 + long(k1));
    const double a = v[k1 + 1];
    const std::vector<double> gamma(v.begin() + long(k1) + 3, v.end());
    const std::vector<double> s = contrasted(Contrast(ta), alpha), c = contrasted(Contrast(tc), gamma);
    // An exact comparison, made for the trend matrix only: alpha = (1, 0, ..) cancels the sine
    // columns and leaves the scores 0 to K-1. Identity alphas 1, 2, .. give the same scores but
    // stay nominal.
    bool gpc = ta == 0 && alpha[0] == 1;
    for (std::size_t m = 1; m < k1; ++m) gpc = gpc && alpha[m] == 0;
    if (gpc) {  // scoring 0, 1, ..., K-1: the GPCM, steps b_v = -(c_v - c_{v-1}) / a
      it.model = k1 == 1 ? Model::TwoPL : Model::Gpcm;  // a GPC item of 2 categories is the 2PL
      it.a = a;
      // c[0] is 0, so the first step is -c[1] / a. With c = (0, 1.5, 1) and a = 2 the steps are
      // -0.75 and 0.25.
      for (std::size_t k = 1; k <= k1; ++k) it.b.push_back(-(c[k] - c[k - 1]) / a);
      calib::add_item(out, std::move(it), ln.no, "GPC (code 3, trend scoring 1, 0, ..)", label);
      continue;
    }
    it.model = Model::Nominal;
    // The common slope is multiplied into the scores, so the item carries one slope per category;
    // category 0 comes out as 0 in both lists.
    for (std::size_t k = 0; k <= k1; ++k) {
      it.slopes.push_back(a * s[k]);
      it.intercepts.push_back(c[k]);
    }
    calib::add_item(out, std::move(it), ln.no, model_text, label);
  }
}

// Follows the same order of checks as read_flexmirt, but the label comes first, no group is
// compared, and the slope stands before the intercepts.
void read_irtpro(std::string_view text, const std::string& label, CalibrationItems& out) {
  for (const Line& ln : file_lines(text)) {
    if (blank(ln.text)) continue;
    const std::vector<std::string_view> cells =
        ln.text.find('\t') != std::string_view::npos ? tab_cells(ln.text) : blank_cells(ln.text);
    const std::string name(cells[0]);
    auto no = [&](const std::string& what) { refuse(label, ln.no, name, what); };
    if (cells.size() < 3) no("a row has a label, factors, a model code and categories; this one has " +
                             count_text(cells.size(), "cell"));
    const std::optional<long> nf = whole(cells[1]), code = whole(cells[2]);
    if (!nf) no("column 2: " + shown_cell(cells[1]) + " is no number of factors");
    if (!code) no("column 3: " + shown_cell(cells[2]) + " is no model code");
    // A group row may have just three cells, so it is passed over before the fourth is needed.
    if (*code == 0) continue;  // a group row
    if (cells.size() < 4) no("an item row has a label, factors, a model code and categories; this one has 3 cells");
    const std::optional<long> K = whole(cells[3]);
    if (!K || *K < 2 || *K > long(kMaxCategories))
      no("column 4: " + shown_cell(cells[3]) + " is no number of categories (2 to " + std::to_string(kMaxCategories) + ")");
    const std::string model_text = *code == 1 ? "3PL (code 1)" : *code == 2 ? "graded (code 2)"
                                                                          : "model code " + std::to_string(*code);
    if (*nf != 1)
      no("a " + model_text + " item on " + std::to_string(*nf) + " factors: vordex links unidimensional items only");
    if (*code != 1 && *code != 2) no(model_text + " is no model vordex reads (1: 3PL, 2: graded)");
    if (*code == 1 && *K != 2) no("a 3PL (code 1) item has 2 categories, not " + std::to_string(*K));
    // A 3PL row has 4 + 3 = 7 cells and a graded row of 3 categories 4 + 1 + 2 = 7 as well, so the
    // model code has to decide how the values are read.
    const std::size_t k1 = std::size_t(*K) - 1, want = *code == 1 ? 4 + 3 : 4 + 1 + k1;
    if (cells.size() != want)
      no("a " + model_text + " item with " + std::to_string(*K) + " categories has " + std::to_string(want) +
         " cells, this row " + std::to_string(cells.size()));
    const std::vector<double> v = numbers_from(cells, 4, label, ln.no, name);
    Item it;
    it.id = name;
    it.a = v[0];
    if (*code == 1) {  // a, c, g (a probability)
      it.b = {-v[1] / it.a};
      it.c = v[2];
      // g is written as a probability, so a plain 0 can be told exactly and the item becomes a
      // 2PL.
      it.model = it.c == 0 ? Model::TwoPL : Model::ThreePL;
      calib::add_item(out, std::move(it), ln.no, v[2] == 0 ? "3PL with g = 0 (code 1)" : model_text, label);
      continue;
    }
    for (std::size_t k = 0; k < k1; ++k) it.b.push_back(-v[1 + k] / it.a);
    it.model = k1 == 1 ? Model::TwoPL : Model::Graded;
    calib::add_item(out, std::move(it), ln.no, k1 == 1 ? "graded with 2 categories (code 2)" : model_text, label);
  }
}

// One row that does not fit rules the format out, and group rows alone are not enough. Stricter
// than the reader: the row type must be exactly 0 or 1, and group rows need six cells too.
std::optional<std::string> looks_flexmirt(const std::vector<Line>& lines) {
  bool item = false;
  for (const Line& ln : lines) {
    if (blank(ln.text)) continue;
    const std::vector<std::string_view> c = tab_cells(ln.text);
    if (c.size() < 6 || !(c[0] == "0" || c[0] == "1") || !whole(c[2]) || !whole(c[3]) || !whole(c[4])) return std::nullopt;
    item = item || c[0] == "1";
  }
  if (!item) return std::nullopt;
  return std::string("tab-separated rows of type 1 (items) and 0 (groups), each with a group, factors and a model code");
}

std::optional<std::string> looks_irtpro(const std::vector<Line>& lines) {
  bool item = false;
  for (const Line& ln : lines) {
    if (blank(ln.text)) continue;
    const std::vector<std::string_view> c =
        ln.text.find('\t') != std::string_view::npos ? tab_cells(ln.text) : blank_cells(ln.text);
    // A label that reads as a number rules the format out, so flexMIRT rows, which start with 0 or
    // 1, do not match. read_irtpro itself accepts such labels.
    if (c.size() < 3 || number(c[0]) || !whole(c[1]) || !whole(c[2])) return std::nullopt;
    const long code = *whole(c[2]);
    // An item row needs at least one parameter here; the exact count for its model is left to the
    // reader.
    if (code != 0 && (c.size() < 5 || !whole(c[3]) || code < 0 || code > 2)) return std::nullopt;
    if (code != 0) {
      for (std::size_t i = 4; i < c.size(); ++i)
        if (!number(c[i])) return std::nullopt;
      item = true;
    }
  }
  if (!item) return std::nullopt;
  return std::string("rows of a label, factors, a model code (1: 3PL, 2: graded) and categories, then numbers");
}

}  // namespace vordex::link::calib
