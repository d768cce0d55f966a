// The conversions of one equating as a readable table, as JSON and as CSV rows.
#include "equate/report.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "itemio/csv.h"
#include "link/report.h"

namespace vordex::equate {

namespace {

// x with these decimals, as printf's %.*f writes it: std::to_chars rounds the exact value the same
// way, ties to even included, at a tenth of the cost (the table was an eighth of a whole run).
std::string fixed(double x, int decimals) {
  // A value that is missing or infinite becomes a dash, which the table's last line explains.
  if (!std::isfinite(x)) return "-";
  char buf[400];  // the largest double with 6 decimals fits
  // The error code is not looked at, which holds while few decimals are asked for: a sign, 309
  // digits, a point and 6 decimals make 317 of the 400 characters. The text has no closing zero,
  // so its end is taken from r.ptr.
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, decimals);
  return std::string(buf, r.ptr);
}

// Up to ten significant digits without trailing zeros, so 40 is written "40" and 0.5 stays "0.5".
// Unlike fixed, it has no dash for a value that is not finite.
std::string general(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.10g", x);
  return buf;
}

// Fills with spaces on the left. A text already as wide as the column is returned whole, so a
// large number pushes its row out of line but loses no digits.
std::string pad(std::string s, std::size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

// JSON has no NaN or infinity, so a figure that is missing is written as null and its key stays in
// place.
nlohmann::ordered_json number_or_null(double x) {
  if (!std::isfinite(x)) return nullptr;
  return x;
}

// In CSV a missing figure is an empty cell, where the table has a dash and the JSON null.
std::string cell(double x) { return std::isfinite(x) ? link::format_number(x) : std::string(); }

// A score's cell: a real number always, as in the JSON ("3.0", "2.5"), never an integer's text.
std::string score_cell(double x) {
  // Adds ".0" only to plain digits: "3" becomes "3.0", while a text with a point or an exponent is
  // left alone. The empty cell of a value that is not finite stays empty.
  std::string s = cell(x);
  if (!s.empty() && s.find_first_of(".eEni") == std::string::npos) s += ".0";
  return s;
}

std::string scored_side(const link::ItemSource& src, std::size_t scored, const link::ScoreForm& f) {
  std::string s = src.label + " (" + std::to_string(scored) + " of " + std::to_string(src.items.size()) +
                  " items scored, " + general(f.min) + " to " + general(f.max) + ", lowest expected " +
                  fixed(f.lowest, 4) + ")";
  return s;
}

}  // namespace

std::string equate_table(const Request& r, const Loaded& L, const Outcome& o) {
  const link::Linking& lk = L.linking;
  std::string out = "Equating " + scored_side(*lk.from, L.from_items.size(), o.forms.from) + "\n     onto " +
                    scored_side(*lk.to, L.to_items.size(), o.forms.to) + ": model " +
                    link::models_text(lk) + ", categories scored from " + std::to_string(r.score) +
                    "\n";
  // FROM comes before TO, as in the heading; a source without such a text adds no line.
  for (const link::ItemSource* src : {lk.from.get(), lk.to.get()})
    if (!src->calibration.empty()) out += src->calibration + "\n";  // a calibration program's file, as read
  if (o.given)
    out += "Link given: A " + fixed(o.link.A, 6) + ", K " + fixed(o.link.K, 6) + "\n";
  else
    out += "Link " + link::method_label(o.link) + " over " + std::to_string(lk.problem.from.size()) +
           " anchor pairs" + (o.screening ? " (" + std::to_string(o.screening->kept.size()) + " kept by the screen)" : "") +
           ": A " + fixed(o.link.A, 6) + ", K " + fixed(o.link.K, 6) + (o.link.converged ? "" : " (NOT converged)") + "\n";
  // The number of samples includes the failed ones, and failures are mentioned only when there are
  // some.
  if (o.spread)
    out += "Standard errors: " + std::to_string(o.spread->samples) + " bootstrap samples of the anchors, seed " +
           std::to_string(o.seed) + (o.spread->failed_links ? ", " + std::to_string(o.spread->failed_links) + " failed" : "") +
           "\n";
  if (o.delta) out += "Standard errors: the delta method's, from the item parameters' covariance\n";
  // This one flag decides the extra column in the headings and in the rows of both tables, which
  // keeps them in step.
  const bool se = o.spread.has_value() || o.delta;
  if (r.tse) {
    out += "\nTrue-score equating\n";
    // The widths of these headings are matched by the padding below: 10 characters for the score,
    // then 12 for each further column, two of them the gap. A change to one needs the other.
    out += "     score       theta  equivalent" + std::string(se ? "          se" : "") + "\n";
    for (std::size_t i = 0; i < o.tse.size(); ++i) {
      const link::TrueScoreRow& t = o.tse[i];
      // Interpolation is named first, so a row that is both interpolated and not converged shows
      // only "interpolated".
      std::string note = t.interpolated ? "  interpolated" : !t.converged ? "  NOT converged" : "";
      out += pad(fixed(t.score, 4), 10) + "  " + pad(fixed(t.theta, 6), 10) + "  " + pad(fixed(t.equivalent, 6), 10) +
             (se ? "  " + pad(fixed(o.tse_se[i], 6), 10) : "") + note + "\n";
    }
  }
  if (r.ose) {
    out += "\nObserved-score equating: population 1 " + L.pop1_text + (L.pop1_from ? " (FROM scale)" : "") + ", " +
           std::to_string(o.pop1.theta.size()) + " points; population 2 " + L.pop2_text + ", " +
           std::to_string(o.pop2.theta.size()) + " points; synthetic weights " + general(r.synthetic1) + ", " +
           general(r.synthetic2) + "\n";
    // Here the first column is 6 characters wide and the others 12 with their gap, again matched
    // by the padding in the rows.
    out += " score  equivalent   from_freq     to_freq         eap      eap_sd" + std::string(se ? "          se" : "") +
           "\n";
    for (std::size_t i = 0; i < o.ose.size(); ++i) {
      const link::ObservedScoreRow& s = o.ose[i];
      // The score is written without padded decimals, so whole scores stay short enough for the
      // narrow first column.
      out += pad(general(s.score), 6) + "  " + pad(fixed(s.equivalent, 6), 10) + "  " + pad(fixed(s.from_freq, 6), 10) +
             "  " + pad(fixed(s.to_freq, 6), 10) + "  " + pad(fixed(s.eap, 6), 10) + "  " + pad(fixed(s.eap_sd, 6), 10) +
             (se ? "  " + pad(fixed(o.ose_se[i], 6), 10) : "") + "\n";
    }
  }
  out += "\nEquivalents are TO-form scores; theta is on the TO scale (- : none)\n";
  return out;
}

std::string equate_json(const Request& r, const Loaded& L, const Outcome& o) {
  const link::Linking& lk = L.linking;
  nlohmann::ordered_json j;
  j["schema_version"] = link::kSchemaVersion;
  nlohmann::ordered_json lj;
  // Both branches are made JSON values because the conditional needs one common type for the
  // literal and the method's code.
  lj["method"] = o.given ? nlohmann::ordered_json("given") : nlohmann::ordered_json(std::string(link::method_code(o.link.method)));
  lj["symmetric"] = o.link.symmetric;
  lj["A"] = number_or_null(o.link.A);
  lj["K"] = number_or_null(o.link.K);
  lj["converged"] = o.link.converged;
  lj["anchors"] = lk.problem.from.size();
  // The key is there only when a screening ran, so a reader can tell an empty list, nothing
  // dropped, from no screening at all.
  if (o.screening) lj["flagged"] = o.screening->dropped;
  j["link"] = lj;
  j["model"] = lk.mixed ? "mixed" : std::string(link::model_name(lk.model));
  j["score"] = r.score;
  // Builds the same object for either form. "items" counts the whole source and "scored" only the
  // items picked for equating.
  auto side = [](const link::ItemSource& src, std::size_t scored, const link::ScoreForm& f) {
    return nlohmann::ordered_json{{"file", src.label}, {"items", src.items.size()}, {"scored", scored},
                                  {"min", f.min}, {"max", f.max}, {"lowest", f.lowest}};
  };
  j["from"] = side(*lk.from, L.from_items.size(), o.forms.from);
  j["to"] = side(*lk.to, L.to_items.size(), o.forms.to);
  // The delta method is marked by a word, the bootstrap by an object with its sample count, seed
  // and failures, so the source of the rows' "se" can be told from the top level.
  if (o.delta) j["se"] = "delta";
  if (o.spread) j["bootstrap"] = {{"samples", o.spread->samples}, {"seed", o.seed}, {"failed", o.spread->failed_links}};
  if (r.tse) {
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < o.tse.size(); ++i) {
      const link::TrueScoreRow& t = o.tse[i];
      nlohmann::ordered_json row{{"score", t.score}, {"theta", number_or_null(t.theta)},
                                 {"equivalent", number_or_null(t.equivalent)}, {"interpolated", t.interpolated},
                                 {"converged", t.converged}};
      // Without standard errors the key is left out; with them, a row that has none gets null.
      if (o.spread || o.delta) row["se"] = number_or_null(o.tse_se[i]);
      rows.push_back(row);
    }
    j["tse"] = rows;
  }
  if (r.ose) {
    // The scale is recorded because population 1 may have been given on the FROM scale and carried
    // over by the link, while its text shows it as given.
    j["populations"] = {{"pop1", L.pop1_text}, {"pop1_scale", L.pop1_from ? "from" : "to"}, {"pop2", L.pop2_text},
                        {"synthetic", {r.synthetic1, r.synthetic2}}};
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < o.ose.size(); ++i) {
      const link::ObservedScoreRow& s = o.ose[i];
      nlohmann::ordered_json row{{"score", s.score},          {"equivalent", number_or_null(s.equivalent)},
                                 {"from_freq", s.from_freq},  {"to_freq", number_or_null(s.to_freq)},
                                 {"eap", number_or_null(s.eap)}, {"eap_sd", number_or_null(s.eap_sd)}};
      if (o.spread || o.delta) row["se"] = number_or_null(o.ose_se[i]);
      rows.push_back(row);
    }
    j["ose"] = rows;
  }
  // Names come from the files as bytes: one that is no UTF-8 is written with U+FFFD, not refused.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// Both kinds of row share these 11 columns. equate_csv_rows fills them by position, so a new
// column has to be added here and in both of its loops. There is no line break at the end; callers
// add it.
std::string equate_csv_header() {
  return "method,score,theta,equivalent,interpolated,converged,from_freq,to_freq,eap,eap_sd,se";
}

std::string equate_csv_rows(const Outcome& o) {
  std::string out;
  for (std::size_t i = 0; i < o.tse.size(); ++i) {
    const link::TrueScoreRow& t = o.tse[i];
    // The five commas after the converged flag leave from_freq, to_freq, eap and eap_sd empty, as
    // these belong to observed-score rows, and bring the error into the last column.
    out += "tse," + score_cell(t.score) + "," + cell(t.theta) + "," + cell(t.equivalent) + "," +
           link::csv_bool(t.interpolated) + "," + link::csv_bool(t.converged) + ",,,,," + cell(o.tse_se[i]) + "\n";
  }
  for (std::size_t i = 0; i < o.ose.size(); ++i) {
    const link::ObservedScoreRow& s = o.ose[i];
    // Theta is left empty after the score, and interpolated and converged after the equivalent,
    // because an observed-score row has none of them.
    out += "ose," + score_cell(s.score) + ",," + cell(s.equivalent) + ",,," + cell(s.from_freq) + "," + cell(s.to_freq) + "," +
           cell(s.eap) + "," + cell(s.eap_sd) + "," + cell(o.ose_se[i]) + "\n";
  }
  return out;
}

}  // namespace vordex::equate
