// Writing standard errors, intervals and screening rounds for people and for programs.
#include "link/uncertainty_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "fileio/number_text.h"
#include "itemio/csv.h"

namespace vordex::link {

namespace {

// The results can outnumber the spreads, so an index past the end yields a default Spread instead
// of reading out of bounds. It is static because a reference to it is returned; the other
// reference lasts as long as the analysis and its spread vector are left alone.
const Spread& spread_of(const Analysis& a, std::size_t m) {
  static const Spread kNone{};
  return m < a.spread.size() ? a.spread[m] : kNone;
}

// A value that is not finite becomes an empty CSV field, so the columns after it keep their
// places.
std::string cell(double x) { return std::isfinite(x) ? format_number(x) : std::string(); }

// JSON has no NaN or infinity; the key stays, with null as its value.
nlohmann::ordered_json number_or_null(double x) { return std::isfinite(x) ? nlohmann::ordered_json(x) : nlohmann::ordered_json(nullptr); }

// For the printed tables: six decimals, or a dash for a value that is not finite.
std::string fixed(double x) {
  if (!std::isfinite(x)) return "-";
  return fileio::fixed_text(x, 6);
}

// Aligns to the right. Text already as wide as the column is returned whole, so a large number
// pushes the row out but loses no digits.
std::string pad(std::string s, std::size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

std::string interval(double lo, double hi) { return "[" + fixed(lo) + ", " + fixed(hi) + "]"; }

std::string coefficients(const std::vector<MethodResult>& rs) {
  std::string s;
  for (const MethodResult& r : rs)
    s += (s.empty() ? "" : "; ") + method_label(r) + " A " + fixed(r.A) + " K " + fixed(r.K);
  return s;
}

// The short form of a linking used for the before and after of a screening round. Each braced list
// of key and value pairs becomes a JSON object, and the ordered type keeps the keys as written
// here.
nlohmann::ordered_json results_brief(const std::vector<MethodResult>& rs) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const MethodResult& r : rs)
    out.push_back({{"method", std::string(method_code(r.method))},
                   {"symmetric", r.symmetric},
                   {"A", number_or_null(r.A)},
                   {"K", number_or_null(r.K)},
                   {"converged", r.converged}});
  return out;
}

}  // namespace

// The anchors dropped over the whole screening, joined by ";"; empty both without screening and
// when nothing was dropped.
std::string flagged_list(const Analysis& a) {
  std::string s;
  if (a.screening)
    for (const std::string& id : a.screening->dropped) s += (s.empty() ? "" : ";") + id;
  return s;
}

// These 14 names must match the fields of spread_csv_cells in number and order. Neither string has
// a comma or line break at its ends, so the caller joins them to its own columns.
std::string spread_csv_header() {
  return "se_A,se_K,cov_AK,replicates,replicates_failed,ci_A_low,ci_A_high,ci_K_low,ci_K_high,basic_A_low,basic_A_high,"
         "basic_K_low,basic_K_high,flagged";
}

// Writes all 14 fields whatever the kind of standard error, so rows of different analyses fit
// under one header.
std::string spread_csv_cells(const Analysis& a, std::size_t m) {
  const Spread& s = spread_of(a, m);
  const std::string flagged = list_cell(a.screening ? a.screening->dropped : std::vector<std::string>{});
  // Only the resampling kinds have replicates to count. For the others the two fields stay blank,
  // since a 0 would read as a count.
  const bool counted = a.se == SeKind::Jackknife || a.se == SeKind::Bootstrap;
  return cell(s.se_A) + "," + cell(s.se_K) + "," + cell(s.cov_AK) + "," + (counted ? std::to_string(s.replicates) : "") + "," +
         (counted ? std::to_string(s.failed) : "") + "," + cell(s.ci_A_low) + "," + cell(s.ci_A_high) + "," +
         cell(s.ci_K_low) + "," + cell(s.ci_K_high) + "," + cell(s.basic_A_low) + "," + cell(s.basic_A_high) + "," +
         cell(s.basic_K_low) + "," + cell(s.basic_K_high) + "," + flagged;
}

// Unlike the CSV, which has fixed columns, the keys here depend on the kind, and each early return
// ends the set: none adds nothing, delta adds the errors and covariance, jackknife the errors and
// counts, and bootstrap the intervals as well.
void add_spread_json(nlohmann::ordered_json& j, const Analysis& a, std::size_t m) {
  if (a.se == SeKind::None) return;
  const Spread& s = spread_of(a, m);
  j["se_A"] = number_or_null(s.se_A);
  j["se_K"] = number_or_null(s.se_K);
  if (a.se == SeKind::Delta) {
    j["cov_AK"] = number_or_null(s.cov_AK);
    return;
  }
  j["replicates"] = s.replicates;
  j["replicates_failed"] = s.failed;
  if (a.se != SeKind::Bootstrap) return;
  j["ci_A_low"] = number_or_null(s.ci_A_low);
  j["ci_A_high"] = number_or_null(s.ci_A_high);
  j["ci_K_low"] = number_or_null(s.ci_K_low);
  j["ci_K_high"] = number_or_null(s.ci_K_high);
  j["basic_A_low"] = number_or_null(s.basic_A_low);
  j["basic_A_high"] = number_or_null(s.basic_A_high);
  j["basic_K_low"] = number_or_null(s.basic_K_low);
  j["basic_K_high"] = number_or_null(s.basic_K_high);
}

// Keeps each round in full, with the statistics of its anchors, so a reader can follow why an
// anchor was flagged. Statistics that are not finite appear as null.
nlohmann::ordered_json screening_json(const Screening& s) {
  nlohmann::ordered_json rounds = nlohmann::ordered_json::array();
  for (const ScreenRound& r : s.rounds) {
    nlohmann::ordered_json anchors = nlohmann::ordered_json::array();
    for (const AnchorZ& z : r.anchors)
      anchors.push_back({{"id", z.id},
                         {"difficulty_difference", number_or_null(z.difficulty_diff)},
                         {"log_slope_ratio", number_or_null(z.log_slope_ratio)},
                         {"z_difficulty", number_or_null(z.z_difficulty)},
                         {"z_slope", number_or_null(z.z_slope)},
                         {"flagged", z.flagged}});
    // Here "flagged" lists the ids of this round, while "dropped" at the end belongs to the whole
    // screening. "after" is an empty array when the round holds no results for it.
    rounds.push_back({{"anchors", anchors},
                      {"flagged", r.flagged},
                      {"difficulty_scaled", r.difficulty_scaled},
                      {"slope_scaled", r.slope_scaled},
                      {"difficulty_link", {{"method", "MS"}, {"A", number_or_null(r.scale_A)}, {"K", number_or_null(r.scale_K)}}},
                      {"before", results_brief(r.before)},
                      {"after", results_brief(r.after)}});
  }
  return {{"method", "robust-z"}, {"cut", s.cut}, {"rounds", rounds}, {"dropped", s.dropped}};
}

// Builds up to two sections, the screening and then the standard errors, each starting with a
// blank line to set it off from the text above. With neither, the result is empty.
std::string uncertainty_table(const Analysis& a) {
  std::string out;
  if (a.screening) {
    const Screening& s = *a.screening;
    // %g prints a double in at most 13 characters, so the line with its two numbers fits the
    // buffer uncut.
    char buf[160];
    std::snprintf(buf, sizeof buf, "\nRobust-z screening of the anchors (cut %g; z = (d - median d) / (%g IQR d))\n",
                  s.cut, kIqrScale);
    out += buf;
    for (std::size_t i = 0; i < s.rounds.size(); ++i) {
      const ScreenRound& r = s.rounds[i];
      out += "Round " + std::to_string(i + 1) + ": " + std::to_string(r.anchors.size()) + " anchors";
      // With A 1.1 and K 0.2, an anchor with b 0.5 in FROM and 0.8 in TO has d(b) = 0.8 - (0.55 +
      // 0.2) = 0.05.
      out += "; d(b) = b(TO) - (A b(FROM) + K) after their mean/sigma link A " + fileio::fixed_text(r.scale_A, 6) +
             " K " + fileio::fixed_text(r.scale_K, 6);
      if (!r.difficulty_scaled) out += "; the difficulty differences have no spread (IQR 0) and flag nothing";
      if (!r.slope_scaled) out += "; the log slope ratios are not used (no spread, or 1PL)";
      // The item column as wide as the longest name: names are never cut.
      std::size_t width = 10;
      // Starting from 10 also keeps width - 3 below from wrapping around, as the type is unsigned.
      // Heading and rows both give the name part width + 3 characters: a 4-letter name at width 10
      // is followed by 7 spaces.
      for (const AnchorZ& z : r.anchors) width = std::max(width, z.id.size());
      out += "\n  item" + std::string(width - 3, ' ') + "   d(b)      z(b)   log(a ratio)   z(a)\n";
      for (const AnchorZ& z : r.anchors) {
        // A z value is a dash when its statistic is not used.
        std::string line = "  " + z.id + std::string(width + 1 - z.id.size(), ' ');
        // The width parameter hides the outer one, which belongs to the item column. The dash is
        // padded to the same width as a number, so the later columns stay in line.
        auto num = [](double v, int width, int decimals) {
          if (!std::isfinite(v)) return pad("-", static_cast<std::size_t>(width));
          return fileio::fixed_text(v, decimals, width);
        };
        line += num(z.difficulty_diff, 9, 4) + " " + num(z.z_difficulty, 9, 2) + " " + num(z.log_slope_ratio, 14, 4) +
                " " + num(z.z_slope, 6, 2) + (z.flagged ? "   flagged" : "") + "\n";
        out += line;
      }
      // With nothing flagged the anchors stay the same, so there is no before and after to
      // compare.
      if (r.flagged.empty()) {
        out += "  none flagged\n";
      } else {
        std::string ids;
        for (const std::string& id : r.flagged) ids += (ids.empty() ? "" : ", ") + id;
        out += "  flagged: " + ids + "\n  before: " + coefficients(r.before) + "\n";
        // No results after the round means its flagged anchors were not taken out; the test after
        // the loop relies on the same sign.
        if (!r.after.empty()) out += "  after:  " + coefficients(r.after) + "\n";
      }
    }
    std::string dropped;
    for (const std::string& id : s.dropped) dropped += (dropped.empty() ? "" : ", ") + id;
    // A last round that flagged anchors but has no results after it is how a stopped screening is
    // recognised. back() and front() need at least one round whenever a screening is present.
    if (s.rounds.back().after.empty() && !s.rounds.back().flagged.empty())
      out += "Screening stopped: round " + std::to_string(s.rounds.size()) + " would drop more than half of the " +
             std::to_string(s.rounds.front().anchors.size()) + " anchors. The way on: a larger cut (--screen "
             "robust-z:CUT with CUT above " + [&] {
               char b[32];
               std::snprintf(b, sizeof b, "%g", s.cut);
               return std::string(b);
             }() + "), or --anchors without the drifting items.\n";
    else
    out += s.dropped.empty() ? "No anchor dropped.\n"
                             : "Dropped: " + dropped + "; the results above use the " + std::to_string(s.kept.size()) +
                                   " anchors kept.\n";
  }
  if (a.se == SeKind::Delta) {
    out += "\nDelta-method standard errors (from the covariance of the item parameters)\n";
    out += "method           SE(A)      SE(K)   cov(A,K)\n";
    // Bounded by both vectors, as the label comes from results and the numbers from spread at the
    // same index; a method without a spread gets no row.
    for (std::size_t m = 0; m < a.results.size() && m < a.spread.size(); ++m) {
      const Spread& s = a.spread[m];
      std::string label = method_label(a.results[m]);
      // The label takes 13 characters, or its own length and one space if longer. With the 9 for
      // SE(A) that column ends at character 22, where its heading ends too.
      out += label + std::string(label.size() < 13 ? 13 - label.size() : 1, ' ') + pad(fixed(s.se_A), 9) + "  " +
             pad(fixed(s.se_K), 9) + "  " + pad(fixed(s.cov_AK), 9) + "\n";
    }
  } else if (a.se != SeKind::None) {
    // This branch serves jackknife and bootstrap alike; the flag must choose the same layout for
    // the heading and for the rows.
    const bool boot = a.se == SeKind::Bootstrap;
    out += boot ? "\nBootstrap standard errors (" + std::to_string(a.bootstrap_replicates) +
                      " samples of the anchor pairs, seed " + std::to_string(a.seed) + "), 95% intervals\n"
                : "\nJackknife standard errors (each anchor left out in turn)\n";
    out += boot ? "method           SE(A)      SE(K)  percentile A              percentile K              "
                  "basic A                   basic K                   samples\n"
                : "method           SE(A)      SE(K)  linkings\n";
    for (std::size_t m = 0; m < a.results.size() && m < a.spread.size(); ++m) {
      const Spread& s = a.spread[m];
      std::string label = method_label(a.results[m]);
      std::string line = label + std::string(label.size() < 13 ? 13 - label.size() : 1, ' ') + pad(fixed(s.se_A), 9) +
                         "  " + pad(fixed(s.se_K), 9);
      if (boot) {
        // The order has to follow the heading: percentile A and K, then basic A and K. Each
        // interval is filled up to 24 characters on the right, so "[0.950000, 1.050000]", 20 long,
        // gets 4 spaces.
        for (const std::string& iv : {interval(s.ci_A_low, s.ci_A_high), interval(s.ci_K_low, s.ci_K_high),
                                      interval(s.basic_A_low, s.basic_A_high), interval(s.basic_K_low, s.basic_K_high)})
          line += "  " + iv + std::string(iv.size() < 24 ? 24 - iv.size() : 0, ' ');
      }
      // Failures are mentioned only when there are some, as in "997 (3 failed)". This column comes
      // last because its width varies.
      line += "  " + std::to_string(s.replicates) + (s.failed > 0 ? " (" + std::to_string(s.failed) + " failed)" : "");
      out += line + "\n";
    }
  }
  return out;
}

}  // namespace vordex::link
