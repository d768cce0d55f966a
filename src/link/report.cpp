// The results of one linking as a readable table, as JSON and as CSV rows.
#include "link/report.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "fileio/number_text.h"
#include "itemio/csv.h"
#include "link/uncertainty_report.h"

namespace vordex::link {

namespace {

// Non-finite values are spelled out here, so fixed_text only gets finite numbers.
std::string fixed(double x, int decimals) {
  if (!std::isfinite(x)) return std::isnan(x) ? "nan" : (x > 0 ? "inf" : "-inf");
  return fileio::fixed_text(x, decimals);
}

// Six significant digits, with an exponent where %g picks one: 0.5 stays 0.5 and 1234567 becomes
// 1.23457e+06.
std::string general(double x) {
  if (!std::isfinite(x)) return std::isnan(x) ? "nan" : (x > 0 ? "inf" : "-inf");
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6g", x);
  return buf;
}

// Text already as wide as the column is returned whole, never cut, so a long entry pushes the rest
// of its row to the right.
std::string pad(std::string s, std::size_t width, bool right = false) {
  if (s.size() >= width) return s;
  std::string fill(width - s.size(), ' ');
  return right ? fill + s : s + fill;
}

// Values in rows of at most `width` characters, each row after `lead`.
std::string wrapped(const std::vector<double>& v, const std::string& lead, std::size_t width = 100) {
  // The width includes the lead. With a lead of 10 characters and values of 4, a row takes 18
  // values: 10 + 4 + 17 * 5 = 99, and one more would make 104.
  std::string out, row = lead;
  for (std::size_t i = 0; i < v.size(); ++i) {
    std::string cell = general(v[i]);
    // A row that holds only the lead is never broken, so a value too long for the width still gets
    // printed instead of leaving an empty row.
    if (row.size() > lead.size() && row.size() + 1 + cell.size() > width) {
      out += row + "\n";
      row = std::string(lead.size(), ' ');
    }
    if (row.size() > lead.size() && row.back() != ' ') row += ' ';
    row += cell;
  }
  return out + row + "\n";
}

// JSON has no infinity or NaN, so such values become null.
nlohmann::ordered_json number_or_null(double x) {
  if (!std::isfinite(x)) return nullptr;
  return x;
}

nlohmann::ordered_json grid_json(const Grid& g) {
  return {{"points", g.points}, {"weights", g.weights}};
}


}  // namespace

// "3pl", or for a mixed test "mixed (30 3pl, 10 gpcm, 15 nominal)" over both files' items.
std::string models_text(const Linking& L) {
  // For a mixed test the items of both files are counted, not just the anchors. The model's enum
  // value is the index into count, so those values must stay below 16. The order of item_models()
  // sets the order of the list, and models without items are skipped.
  if (!L.mixed) return std::string(model_name(L.model));
  std::size_t count[16] = {};
  for (const ItemSource* src : {L.from.get(), L.to.get()})
    for (const Item& it : src->items) ++count[std::size_t(it.model)];
  std::string s;
  for (const ItemModel* m : item_models())
    if (count[std::size_t(m->model())])
      s += (s.empty() ? "" : ", ") + std::to_string(count[std::size_t(m->model())]) + " " + std::string(m->name());
  return "mixed (" + s + ")";
}

// Entry i of from_anchors belongs with entry i of to_anchors, so both lists must have the same
// length and order. A pair reads "Q7" when both tests use that name and "Q7=M12" when they differ.
// The position in the result is the anchor index that anchors_used relies on.
std::vector<std::string> anchor_pair_labels(const Linking& L) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < L.from_anchors.size(); ++i) {
    const std::string& f = L.from->items[L.from_anchors[i]].id;
    const std::string& t = L.to->items[L.to_anchors[i]].id;
    out.push_back(f == t ? f : f + "=" + t);
  }
  return out;
}

// An anchor is listed if it passes two tests: the screening kept it, and the method can take it.
std::vector<std::string> anchors_used(const Linking& L, const Analysis* analysis, const MethodResult& r) {
  const std::vector<std::string> labels = anchor_pair_labels(L);
  const AnchorUse use = anchor_use(L.problem, r.method);
  // Without a screening each anchor starts as kept. With one, each starts as dropped and only the
  // indices in its kept list are switched on.
  std::vector<bool> kept(labels.size(), !(analysis && analysis->screening));
  if (analysis && analysis->screening)
    for (std::size_t k : analysis->screening->kept)
      if (k < kept.size()) kept[k] = true;
  std::vector<std::string> out;
  // An index beyond the end of use.takes counts as taken, so an empty takes list leaves out
  // nothing.
  for (std::size_t j = 0; j < labels.size(); ++j)
    if (kept[j] && (j >= use.takes.size() || use.takes[j])) out.push_back(labels[j]);
  return out;
}

// The same labels as anchor_pair_labels, joined by sep. No pairs give an empty string.
std::string anchor_pairs_text(const Linking& L, const std::string& sep) {
  std::string out;
  for (std::size_t i = 0; i < L.from_anchors.size(); ++i) {
    const std::string& f = L.from->items[L.from_anchors[i]].id;
    const std::string& t = L.to->items[L.to_anchors[i]].id;
    out += (i ? sep : "") + (f == t ? f : f + "=" + t);
  }
  return out;
}

// Writes the description of the linking first, then one row per result, then the notes on anchors
// a method could not take. The grid must hold at least one point, since its first and last are
// printed.
std::string results_table(const Linking& L, const std::vector<MethodResult>& results, bool verbose) {
  const Problem& pb = L.problem;
  std::string out;
  out += "Linking " + L.from->label + " (FROM, " + std::to_string(L.from->items.size()) + " items) onto " +
         L.to->label + " (TO, " + std::to_string(L.to->items.size()) + " items): model " + models_text(L) +
         ", " + std::to_string(pb.from.size()) + (pb.from.size() == 1 ? " anchor pair\n" : " anchor pairs\n");
  if (L.excluded > 0) out += "--exclude-model left out " + std::to_string(L.excluded) + " anchor pairs\n";
  for (const ItemSource* src : {L.from.get(), L.to.get()})
    if (!src->calibration.empty()) out += src->calibration + "\n";
  for (const ItemSource* src : {L.from.get(), L.to.get()}) {
    std::string forms = partial_credit_forms(src->items);
    if (!forms.empty()) out += src->label + ": " + forms + "\n";
  }
  // The nominal model gets no D line; results_json leaves out its D keys under the same condition.
  if (L.model != Model::Nominal)
    out += L.from->D == L.to->D ? "Scaling constant D = " + format_number(L.from->D) + " (both tests)\n"
                              : "Scaling constant D = " + format_number(L.from->D) + " (FROM), " +
                                    format_number(L.to->D) + " (TO)\n";
  // The pairs, wrapped: a name alone where both tests call the item alike, FROM=TO where they differ.
  {
    // Wraps at 100 characters like wrapped(), but continuation rows are indented by four blanks,
    // not by the width of the lead. The comma is part of the cell, so it counts towards the width
    // and stays at the end of its row.
    std::string lead = "Anchors (" + L.pairing + "): ", row = lead;
    for (std::size_t i = 0; i < L.from_anchors.size(); ++i) {
      const std::string& f = L.from->items[L.from_anchors[i]].id;
      const std::string& t = L.to->items[L.to_anchors[i]].id;
      std::string cell = (f == t ? f : f + "=" + t) + (i + 1 < L.from_anchors.size() ? "," : "");
      if (row.size() > lead.size() && row.size() + 1 + cell.size() > 100) {
        out += row + "\n";
        row = std::string(4, ' ');
      }
      if (row.back() != ' ') row += ' ';
      row += cell;
    }
    out += row + "\n";
  }
  const Grid& g = pb.to_grid;
  // The comparison is exact: one weight other than 1.0 makes the grid weighted, and its line then
  // names the kind of weights.
  bool uniform = true;
  for (double w : g.weights) uniform = uniform && w == 1.0;
  out += "Grid: " + std::to_string(g.points.size()) + " points from " + general(g.points.front()) + " to " +
         general(g.points.back()) +
         (uniform                                  ? ", weight 1\n"
          : L.weights == Weights::GaussHermite ? ", the Gauss-Hermite nodes and weights of the standard normal\n"
                                                   : ", normal density weights summing to 1\n");
  if (!L.conventions.empty()) {
    std::string c;
    for (const std::string& s : L.conventions) c += (c.empty() ? "" : ", ") + s;
    out += "Conventions: " + c + "\n";
  }
  if (verbose) {
    out += wrapped(g.points, "  points  ");
    // With uniform weights the Grid line has already said all there is to say.
    if (!uniform) out += wrapped(g.weights, "  weights ");
  }
  out += "\n";
  // With no results the text ends after the description, without a table head.
  if (results.empty()) return out;
  // The spacing of this head matches the pad widths below (12, 11, 11, 12, 10 and 13, two blanks
  // between columns). Change them together.
  out += "method        A            K            criterion     iterations  gradient norm  converged\n";
  for (const MethodResult& r : results) {
    // A moment method minimises no criterion, so its criterion, iterations and gradient norm show
    // as a dash, not as numbers that would look like a search.
    bool moment = is_moment(r.method);
    out += pad(method_label(r), 12) + "  " + pad(fixed(r.A, 6), 11, true) + "  " + pad(fixed(r.K, 6), 11, true) +
           "  " + pad(moment ? "-" : general(r.criterion), 12) + "  " +
           pad(moment ? "-" : std::to_string(r.iterations), 10, true) + "  " +
           pad(moment ? "-" : general(r.gradient_norm), 13) + "  " + (r.converged ? "yes" : "NO") + "\n";
  }
  out += "\ntheta(TO) = A * theta(FROM) + K; criterion: weighted sum over the grid";
  out += pb.symmetric ? " (symmetric: both directions, each on its own grid)\n" : "\n";
  // Goes through pb.methods, not the results, because what a method leaves out depends on the
  // problem and the method alone.
  for (Method m : pb.methods) {
    AnchorUse use = anchor_use(pb, m);
    if (use.left_out > 0)
      out += std::string(method_code(m)) + " left out " + std::to_string(use.left_out) + " of the " +
             std::to_string(pb.from.size()) + " anchors: " + use.reason + "\n";
  }
  return out;
}

// For a moment method criterion and gradient norm are null, while iterations is still written as a
// number, unlike the dash in the table.
nlohmann::ordered_json result_json(const MethodResult& r) {
  bool moment = is_moment(r.method);
  return {{"method", std::string(method_code(r.method))},
          {"symmetric", r.symmetric},
          {"A", number_or_null(r.A)},
          {"K", number_or_null(r.K)},
          {"criterion", moment ? nlohmann::ordered_json(nullptr) : number_or_null(r.criterion)},
          {"iterations", r.iterations},
          {"gradient_norm", moment ? nlohmann::ordered_json(nullptr) : number_or_null(r.gradient_norm)},
          {"converged", r.converged}};
}

// Builds one JSON object whose keys keep the order in which they are added here. Optional parts
// are left out when they do not apply, so a reader has to test for the key.
std::string results_json(const Linking& L, const std::vector<MethodResult>& results, const Analysis* analysis,
                         const std::string& error) {
  const Problem& pb = L.problem;
  nlohmann::ordered_json j;
  j["schema_version"] = kSchemaVersion;
  j["model"] = L.mixed ? "mixed" : std::string(model_name(L.model));
  j["from"] = {{"file", L.from->label}, {"items", L.from->items.size()},
               {"metric", L.from->normal_metric ? "normal" : "logistic"}};
  j["to"] = {{"file", L.to->label}, {"items", L.to->items.size()},
             {"metric", L.to->normal_metric ? "normal" : "logistic"}};
  if (L.model != Model::Nominal) {
    j["from"]["D"] = L.from->D;
    j["to"]["D"] = L.to->D;
  }
  j["pairing"] = L.pairing;
  j["grid"] = grid_json(pb.to_grid);
  if (!L.conventions.empty()) j["conventions"] = L.conventions;
  // The FROM grid matters only when the criterion runs in both directions, so it is written only
  // then.
  if (pb.symmetric) j["from_grid"] = grid_json(pb.from_grid);
  nlohmann::ordered_json anchors = nlohmann::ordered_json::array();
  // The numbers count items from 1 within their own file: index 0 is written as 1.
  for (std::size_t i = 0; i < L.from_anchors.size(); ++i)
    anchors.push_back({{"from", L.from->items[L.from_anchors[i]].id},
                       {"to", L.to->items[L.to_anchors[i]].id},
                       {"from_number", L.from_anchors[i] + 1},
                       {"to_number", L.to_anchors[i] + 1}});
  j["anchors"] = anchors;
  j["warnings"] = L.warnings;
  nlohmann::ordered_json rs = nlohmann::ordered_json::array();
  // The index m also picks the spread figures from the analysis, so results must be in the order
  // the analysis was made for. The object is pushed first and then extended in place through
  // back().
  for (std::size_t m = 0; m < results.size(); ++m) {
    rs.push_back(result_json(results[m]));
    if (analysis) add_spread_json(rs.back(), *analysis, m);
    rs.back()["anchors_used"] = anchors_used(L, analysis, results[m]);
  }
  j["results"] = rs;
  // This top-level key holds a list of methods, while the same name inside an entry is a count. If
  // no method leaves anything out, the key is absent.
  nlohmann::ordered_json left = nlohmann::ordered_json::array();
  for (Method m : pb.methods) {
    AnchorUse use = anchor_use(pb, m);
    if (use.left_out > 0)
      left.push_back({{"method", std::string(method_code(m))}, {"anchors_used", use.used},
                      {"anchors_left_out", use.left_out}, {"reason", use.reason}});
  }
  if (!left.empty()) j["anchors_left_out"] = left;
  if (L.excluded > 0) j["excluded_by_model"] = L.excluded;
  // An analysis may carry a screening but no standard errors, so the two are tested separately.
  // Sample count and seed go with the bootstrap only.
  if (analysis && analysis->se != SeKind::None) {
    j["se"] = analysis->se == SeKind::Jackknife ? "jackknife" : analysis->se == SeKind::Delta ? "delta" : "bootstrap";
    if (analysis->se == SeKind::Bootstrap)
      j["bootstrap"] = {{"samples", analysis->bootstrap_replicates}, {"seed", analysis->seed}};
  }
  if (analysis && analysis->screening) {
    j["screening"] = screening_json(*analysis->screening);
    j["flagged"] = analysis->screening->dropped;
  }
  // An error is added to whatever was gathered before it; the keys above are still written.
  if (!error.empty()) j["error"] = error;
  // Names come from the files as bytes: one that is no UTF-8 is written with U+FFFD, not refused.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// The names must stay in step with the cells that results_csv_cells writes, eight in each.
std::string results_csv_header() { return "method,symmetric,A,K,criterion,iterations,gradient_norm,converged"; }

// A non-finite number becomes an empty cell, as do the criterion and gradient norm of a moment
// method. The commas stay, so the columns keep their places.
std::string results_csv_cells(const MethodResult& r) {
  auto num = [](double x) { return std::isfinite(x) ? format_number(x) : std::string(); };
  bool moment = is_moment(r.method);
  return std::string(method_code(r.method)) + "," + csv_bool(r.symmetric) + "," + num(r.A) + "," + num(r.K) + "," +
         (moment ? "" : num(r.criterion)) + "," + std::to_string(r.iterations) + "," +
         (moment ? "" : num(r.gradient_norm)) + "," + csv_bool(r.converged);
}

// One row per result, made of the method's cells, its spread cells and two anchor lists.
std::string results_csv(const Linking& L, const std::vector<MethodResult>& results, const Analysis* analysis) {
  static const Analysis kNone{};
  // With no analysis a default one stands in, so the spread columns are still written and the rows
  // match the header. anchors_used gets the original pointer, since it handles null itself.
  const Analysis& a = analysis ? *analysis : kNone;
  // Built once because it is the same in each row; anchors_used is worked out per result, as it
  // depends on the method.
  const std::string anchors = list_cell(anchor_pair_labels(L));
  std::string out = results_csv_header() + "," + spread_csv_header() + ",anchors,anchors_used\n";
  for (std::size_t m = 0; m < results.size(); ++m)
    out += results_csv_cells(results[m]) + "," + spread_csv_cells(a, m) + "," + anchors + "," +
           list_cell(anchors_used(L, analysis, results[m])) + "\n";
  return out;
}

}  // namespace vordex::link
