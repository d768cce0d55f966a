// The item models behind one face, and their registry: what the engine, the item files and the
// front ends know of a model they do not name.
#pragma once

#include <cmath>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/exponential.h"

namespace vordex::link {

// The models, in the order of their registry rows (model.cpp).
enum class Model { OnePL, TwoPL, ThreePL, Graded, Nominal, Gpcm, Pcm, Mcm };

// The scaling constant D of the normal-ogive metric: a slope on that metric times D is on the
// logistic metric.
inline constexpr double kNormalMetric = 1.702;

// Most response categories of one item (graded, GPCM, PCM: thresholds or steps + 1; nominal:
// category slopes; multiple-choice: response categories, the latent one not counted).
inline constexpr std::size_t kMaxCategories = 32;

// One item. The slopes are on the logistic metric: they carry the item's scaling constant D,
// applied once when the item was read (with_scaling) and divided out again to write it.
struct Item {
  std::string id;                          // as read (CSV item column, or the item number)
  Model model = Model::ThreePL;            // the item's own model
  bool location_form = false;              // GPCM, PCM: read as b, d1..dm (below; beside model to pack)
  double scaling = 1.0;                    // D: 1, or 1.702 for a slope read on the normal metric
  double a = 1.0;                          // slope (1-3PL, graded, GPCM; PCM: 1 before D)
  double c = 0.0;                          // lower asymptote (3PL)
  std::vector<double> b;                   // 1-3PL: {difficulty}; graded: thresholds, ascending;
                                           // GPCM, PCM: the steps b_v, whichever form was read
  std::vector<double> slopes, intercepts;  // nominal: per category; multiple-choice: a0..am, c0..cm
  // GPCM and PCM read in the location form b, d1..dm (steps b_v = b - d_v): location is that b and
  // d the d_v, kept beside the steps so the item is written back in its form. Multiple-choice: d
  // holds d1..dm, the shares of the latent category.
  double location = 0.0;
  std::vector<double> d;
};

// The parameters a column of an item file can hold.
// Location and Deviation: the GPCM location form's b and d1..dm; Deviation also the multiple-choice
// model's d1..dm.
enum class Param { Slope, Difficulty, Asymptote, CategorySlope, CategoryIntercept, Location, Deviation };
inline constexpr std::size_t kParamKinds = 7;

// One parameter cell of an item file's row, as the model's assemble step sees it.
struct ParamCell {
  bool column = false;           // the file has this column
  std::size_t index = 0;         // 0-based column of the file
  std::optional<double> value;   // no value: the cell is empty
  std::string text;              // the cell as read (unquoted, trimmed)
  std::string shown;             // the cell as messages show it (quoted, cut, escaped)
};
// A row's parameter cells by kind and 0-based threshold or category (up to kMaxCategories each).
// A kind holds as many cells as a reader has filled of it (a file's columns); every cell beyond
// reads as `absent`, which a reader may set (a column number that names no column).
struct ParamCells {
  std::vector<ParamCell> cells[kParamKinds];
  ParamCell absent;
  const ParamCell& at(Param p, std::size_t k = 0) const {
    const std::vector<ParamCell>& kind = cells[std::size_t(p)];
    return k < kind.size() ? kind[k] : absent;
  }
  // The cells of a kind a reader has filled: every cell from there on is `absent`.
  std::size_t filled(Param p) const { return cells[std::size_t(p)].size(); }
  ParamCell& at(Param p, std::size_t k = 0) {
    std::vector<ParamCell>& kind = cells[std::size_t(p)];
    if (k >= kind.size()) kind.resize(k + 1, absent);
    return kind[k];
  }
};
// Reports a fault of the cell in column `column` and does not return (it throws).
using CellFault = std::function<void(std::size_t column, const std::string& what)>;

// What the moment methods take of an item: its slope and location values pooled with the other
// items', the category-centred definition of the nominal model (when every anchor is nominal), or
// nothing (multiple-choice items).
enum class MomentRole { Pooled, CategoryCentred, None };

// The moment methods' values of a set of items, each item adding its own (add_moments).
struct MomentValues {
  double free_slopes = 0, fixed_slopes = 0;  // sums of the slope values, in item order
  bool any_free = false;                     // some item has a free slope
  std::vector<double> locations;             // every location value, in item order
  bool centred = true;                       // every item takes the category-centred definition
};

// One item model. Every function is a pure function of the item; the criteria call curves and
// score for every item at every grid point, so they do no allocation.
class ItemModel {
 public:
  virtual ~ItemModel() = default;
  virtual Model model() const = 0;
  virtual std::string_view name() const = 0;  // as --model and the reports name it: "3pl"

  // Response categories of the item.
  virtual std::size_t categories(const Item&) const = 0;
  // The category curves the Haebara criterion compares, at x, with their derivatives in x (the
  // A, K derivatives follow by the chain rule). Returns their number, at most kMaxCategories.
  virtual std::size_t curves(const Item&, double x, double* p, double* dp) const = 0;
  // Whether the item has an expected score (Stocking-Lord); score is then that score at x with
  // its derivative in x.
  virtual bool scored() const = 0;
  virtual double score(const Item&, double x, double& d) const = 0;
  // Both at the n points x[0 .. n) at once, for the criteria, into contiguous rows: curves_at
  // writes curve c at point i to p[c n + i] and its derivative to dp[c n + i] and returns the
  // number of curves (every point has as many); score_at writes the score at point i to s[i] and
  // its derivative to ds[i]. The same bits as curves and score point by point, which is what the
  // face does unless a model evaluates its rows across the points itself.
  virtual std::size_t curves_at(const Item&, const double* x, std::size_t n, double* p, double* dp) const;
  virtual void score_at(const Item&, const double* x, std::size_t n, double* s, double* ds) const;
  // The curves of several items of this model at one x: item j's curve c to p[j kMaxCategories + c]
  // and its derivative to dp likewise, its number of curves to count[j] and of categories to
  // categories[j]. The same bits as curves item by item, which is what the face does unless a
  // model evaluates across its items itself.
  virtual void curves_of(std::span<const Item> items, double x, double* p, double* dp, std::size_t* count,
                         std::size_t* categories) const;
  // The terms of a form's characteristic curve of several items of this model at x, added in
  // their order: each item's expected score (category j scored j, from the curves; the lowest,
  // which the curves may leave out, scores 0) plus `offset` to e, and its derivative to d. The
  // face goes through curves_of; a model may take its items across at once, with the same bits.
  virtual void add_expected_scores(std::span<const Item> items, double x, double offset, double& e, double& d) const;
  // The same at the n points x[0 .. n), into e[i] and d[i]: the same bits as point by point,
  // which is what the face does unless a model takes the points together.
  virtual void add_expected_scores_at(std::span<const Item> items, const double* x, std::size_t n, double offset,
                                      double* e, double* d) const;
  // The curves of categories never observed (the multiple-choice latent category), at x with their
  // derivatives, which some programs' Haebara compares too; returns their number (none by default).
  virtual std::size_t latent_curves(const Item&, double, double*, double*) const { return 0; }
  // The expected score the reports draw: score, or categories scored 1 ... m for an unscored item.
  double expected_score(const Item& it, double x) const;
  // The item carried onto the TO scale by theta_TO = A theta_FROM + K.
  virtual Item transform(const Item&, double A, double K) const = 0;
  // Multiplies the slopes by D and records it; divides them by the recorded D. A model without a
  // scaling constant (nominal: logistic intercept form) leaves its slopes alone.
  virtual void scale(Item&, double D) const = 0;
  virtual void unscale(Item&) const = 0;

  // The moment methods: the role, the slope values (free: fitted, as opposed to a 1PL's fixed
  // common slope) and the location values the item adds to the pooled ones.
  virtual MomentRole moment_role() const = 0;
  virtual bool free_slopes() const = 0;
  virtual void slope_values(const Item&, std::vector<double>& out) const = 0;
  virtual void location_values(const Item&, std::vector<double>& out) const = 0;
  // Adds the values of the items (all of this model, in their order) to out.
  virtual void add_moments(std::span<const Item>, MomentValues& out) const = 0;

  // Item files: the parameter a header name (lower case) stands for, with its 0-based index;
  // the columns as messages list them; the columns a header needs given the most columns seen of
  // each parameter; the most columns of a parameter; the item from its row's cells (which reports
  // every fault through `fault`); whether every item of a file shares one slope.
  virtual std::optional<std::pair<Param, int>> column(const std::string& name) const = 0;
  virtual std::string_view header_hint() const = 0;
  virtual std::vector<std::string> required_columns(const int (&most)[kParamKinds]) const = 0;
  virtual int most_columns(Param) const { return int(kMaxCategories); }
  virtual void assemble(Item&, const ParamCells&, const CellFault& fault) const = 0;
  virtual bool shared_slope() const { return false; }
};

// For the models' own files: the 0-based index k-1 of a
// column named letter+k (k from 1, no leading zero, at most three digits); the slope, lower
// asymptote and ascending thresholds of a row, with every fault named (a required slope or
// asymptote, thresholds from b1 on without a gap).
std::optional<int> numbered(const std::string& name, char letter);
void assemble_thresholds(Item&, const ParamCells&, const CellFault&, bool needs_slope, bool needs_asymptote,
                         bool asymptote_allowed);

// The registry: the face of a model, of an item, every model in order, a model by its name.
const ItemModel& model_face(Model);
inline const ItemModel& face(const Item& it) { return model_face(it.model); }
std::span<const ItemModel* const> item_models();
std::optional<Model> model_named(std::string_view lower_name);
std::string_view model_name(Model);
// "1pl, 2pl, 3pl, graded or nominal": the names as a message lists them.
std::string model_names_listed();

// The item carried onto the TO scale (its model's transform).
inline Item transform_item(const Item& it, double A, double K) { return face(it).transform(it, A, K); }
// Expected item score at theta (its model's expected_score).
inline double expected_score(const Item& it, double theta) { return face(it).expected_score(it, theta); }
// The item with its slopes multiplied by D, and with D divided out again.
Item with_scaling(Item, double D);
// For the models with one slope a and locations b (1-3PL, graded, GPCM): the item carried by
// (A, K) with slope a/A and every b at A b + K; the slope multiplied by D, which is recorded; and
// divided by the recorded D again.
Item carried_slope_and_locations(const Item&, double A, double K);
void scale_slope(Item&, double D);
void unscale_slope(Item&);
Item without_scaling(Item);

}  // namespace vordex::link
