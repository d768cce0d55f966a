// Linking engine: item models, linking criteria, minimizer and grid in double precision.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vordex::link {

enum class Model { OnePL, TwoPL, ThreePL, Graded, Nominal };

// Most response categories of one item (graded: thresholds + 1; nominal: category slopes).
inline constexpr std::size_t kMaxCategories = 32;
// The item parameters an item file may hold, as read: a slope (a, or a nominal category slope in
// magnitude) at most kMaxSlope, a location (b, a threshold, a nominal intercept) at most
// kMaxLocation in magnitude. Published calibrations stay far inside; beyond, the criteria and the
// moments overflow or lose every digit, and a result would be an accident of rounding.
inline constexpr double kMaxSlope = 1e3;
inline constexpr double kMaxLocation = 1e3;
enum class Method { MeanMean, MeanSigma, Haebara, StockingLord };

// Short code of a method as printed and as accepted by --method: "MM", "MS", "HB", "SL".
std::string_view method_code(Method);
// Mean/mean and mean/sigma: computed from the parameters, no criterion minimized.
bool is_moment(Method);

// One item; slopes on the logistic metric with D applied.
struct Item {
  std::string id;                          // as read (CSV item column, or the item number)
  double a = 1.0;                          // slope (1-3PL, graded)
  double c = 0.0;                          // lower asymptote (3PL)
  std::vector<double> b;                   // 1-3PL: {difficulty}; graded: thresholds, ascending
  std::vector<double> slopes, intercepts;  // nominal: per category
};

// Ability points and their weights.
struct Grid {
  std::vector<double> points, weights;
};

struct Problem {
  Model model = Model::ThreePL;
  std::vector<Item> from, to;  // anchor pairs: from[i] and to[i] are the same item
  Grid from_grid, to_grid;     // the symmetric criteria use both
  std::vector<Method> methods; // in the order requested
  bool symmetric = false;      // also report the symmetric HB and SL
};

struct MethodResult {
  Method method = Method::MeanMean;
  bool symmetric = false;
  double A = 1, K = 0, criterion = 0;
  int iterations = 0;
  double gradient_norm = 0;
  bool converged = true;
};

// A result whose A is not a positive finite number (or whose K is not finite) links nothing: it is
// never reported as converged.
bool coefficients_valid(const MethodResult&);

// "HB" or "HB symmetric": a method as named in tables, pictures and messages.
std::string method_label(const MethodResult&);

// points equally spaced from lo to hi, both included; unit weights, or standard normal density
// weights normalized to sum 1.
Grid make_grid(int points, double lo, double hi, bool normal_weights);

// A FROM item carried onto the TO scale by theta_TO = A theta_FROM + K: slope a/A, difficulties
// and thresholds A b + K, lower asymptote unchanged; nominal slopes a_k/A, intercepts c_k - K a_k/A.
Item transform_item(Model, const Item&, double A, double K);

// Expected item score at theta: 0/1 for a dichotomous item, categories scored 1 ... m otherwise.
double expected_score(Model, const Item&, double theta);

// A characteristic curve criterion (Haebara or Stocking-Lord, plain or symmetric) at (A, K), with
// its derivatives in A and K.
struct CriterionValue {
  double f = 0, dA = 0, dK = 0;
};
CriterionValue criterion(const Problem&, Method, bool symmetric, double A, double K);

// Every requested method (and, with symmetric, the symmetric HB/SL after the plain ones).
// Deterministic: the same Problem gives the same bits on every thread.
std::vector<MethodResult> solve(const Problem&);

// The problem with the anchor pairs picks[0], picks[1], ... (repeats allowed, for the bootstrap).
Problem with_anchors(const Problem&, std::span<const std::size_t> picks);

}  // namespace vordex::link
