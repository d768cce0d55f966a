// The linking methods and their registry: one row per method, read by everything that names,
// parses, computes, counts, orders or draws methods.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vordex::link {

// The methods, in the order of their rows below.
enum class Method { MeanMean, MeanSigma, Haebara, StockingLord, MeanGeometricMean };

class ItemModel;
struct Problem;
struct MethodResult;

// The engine functions the rows name (engine.cpp): a moment method computed from the parameters,
// a characteristic curve criterion minimized from the mean/mean start (symmetric: both directions).
MethodResult moment_method(const Problem&, Method, bool symmetric, const MethodResult& mean_mean);
MethodResult curve_method(const Problem&, Method, bool symmetric, const MethodResult& mean_mean);
// The models each method accepts.
bool any_model(const ItemModel&);
bool pooled_model(const ItemModel&);  // slopes and locations to pool
bool scored_model(const ItemModel&);  // an expected item score

// The shape of a method's points in the picture.
enum class Marker { Square, Circle, Triangle, Diamond };

struct MethodRow {
  Method method;
  std::string_view code;   // tables, pictures, CSV and JSON: "HB"
  std::string_view token;  // --method and --out-method: "hb"
  bool moment;             // computed from the parameters, no criterion minimized
  bool symmetric;          // has a symmetric variant (--symmetric)
  bool (*accepts)(const ItemModel&);
  std::string_view refusal;  // why a model it does not accept is refused
  std::string_view colour;   // its curves and points in the picture (the Okabe-Ito colours)
  Marker marker;             // its points' shape there
  int out_rank;              // --out without --out-method applies the computed method of highest rank
  MethodResult (*run)(const Problem&, Method, bool symmetric, const MethodResult& mean_mean);
  std::string_view dash = {};  // its curves' line type there (an SVG dash pattern; empty: solid)
  bool by_default = true;      // computed when --method is not given
};

inline constexpr MethodRow kMethodRows[] = {
    {Method::MeanMean, "MM", "mm", true, false, any_model, "", "#0072B2", Marker::Square, 1, moment_method, "9,3"},
    {Method::MeanSigma, "MS", "ms", true, false, pooled_model,
     "mean/sigma is not defined for nominal items, whose categories have no difficulties to pool (use mm or hb)",
     "#E69F00", Marker::Circle, 2, moment_method, "2,3"},
    {Method::Haebara, "HB", "hb", false, true, any_model, "", "#009E73", Marker::Triangle, 3, curve_method},
    {Method::StockingLord, "SL", "sl", false, true, scored_model,
     "Stocking-Lord compares expected scores, and nominal categories have no scores (use hb)", "#D55E00",
     Marker::Diamond, 4, curve_method, "12,3,3,3"},
    // Mislevy and Bock: A from the geometric means of the slopes, K as for mean/mean; asked for by name.
    {Method::MeanGeometricMean, "MGM", "mgm", true, false, pooled_model,
     "mean/geometric-mean pools slopes and locations, and nominal items have none to pool (use mm or hb)",
     "#CC79A7", Marker::Circle, 0, moment_method, "6,2,2,2", false},
};

inline const MethodRow& method_row(Method m) { return kMethodRows[std::size_t(m)]; }
inline std::span<const MethodRow> method_rows() { return kMethodRows; }
std::optional<Method> method_by_token(std::string_view lower_token);

// Short code of a method as printed: "MM", "MS", "HB", "SL".
inline std::string_view method_code(Method m) { return method_row(m).code; }
// Mean/mean and mean/sigma: computed from the parameters, no criterion minimized.
inline bool is_moment(Method m) { return method_row(m).moment; }

// The tokens of every method, as a message lists them: "mm, ms, hb, sl"; of the methods with a
// symmetric variant joined by `conjunction`: "hb and sl".
std::string method_tokens();
std::string symmetric_tokens(std::string_view conjunction);

}  // namespace vordex::link
