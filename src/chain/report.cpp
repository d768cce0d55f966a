// The results of a chain as a table, JSON and CSV.
#include "chain/report.h"

#include <algorithm>

#include <cmath>
#include <nlohmann/json.hpp>

#include "fileio/number_text.h"
#include "itemio/csv.h"
#include "link/report.h"

namespace vordex::chain {

namespace {

using json = nlohmann::ordered_json;

// JSON has no number for NaN or infinity. Writing null keeps a value that does not exist distinct
// from a real zero.
json number_or_null(double x) {
  if (!std::isfinite(x)) return nullptr;
  return x;
}

// The CSV counterpart of number_or_null: a value that is not finite leaves its cell empty, while
// the separators around it stay, so the columns do not shift.
std::string cell(double x) { return std::isfinite(x) ? link::format_number(x) : ""; }

std::string fixed(double x, int decimals = 6) { return fileio::fixed_text(x, decimals); }

// Fills on the right up to width, counted in bytes. A string that is already as wide comes back
// whole, so a long value pushes its row to the right and loses no digits.
std::string pad(std::string s, std::size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

std::string method_name(const MethodChain& mc) { return std::string(link::method_code(mc.method)); }

// A simultaneous fit's standard errors of form f: NaN without --se.
link::Spread fit_se(const ChainResult& r, std::size_t m, std::size_t f) {
  // Only m is checked, because the list of standard errors may be shorter than the list of fits. A
  // fit that has an entry must hold one Spread for each form, since f is used unchecked.
  return m < r.simultaneous_se.size() ? r.simultaneous_se[m].forms[f] : link::Spread{};
}

// Whether a step's link came by method result m estimated (used in its row's direction, or
// against it and estimated with the files swapped) rather than inverted.
bool estimated(const ChainResult& r, std::size_t m, const link::Step& s) {
  // s.edge indexes r.links here and plan.rows elsewhere, so both must keep the same order. The
  // index m likewise has to mean the same method in r.chains and in each link's reverse results. A
  // moment method taken backward counts as inverted even if a reverse result is present, and so
  // does any method when reverse is too short.
  const LinkRun& l = r.links[s.edge];
  return s.forward || (m < l.reverse.size() && !link::is_moment(l.reverse[m].method));
}

// How each link of a path came by method result m: "estimated" or "inverted".
std::vector<std::string> path_links(const ChainResult& r, std::size_t m, const link::Path& path) {
  std::vector<std::string> out;
  for (const link::Step& s : path) out.push_back(estimated(r, m, s) ? "estimated" : "inverted");
  return out;
}

// The form a step of a path arrives at.
std::size_t step_form(const Plan& plan, const link::Step& s) {
  // For a row from F1 to F2, a forward step arrives at F2 and a backward step at F1.
  const PlanRow& row = plan.rows[s.edge];
  return s.forward ? row.to : row.from;
}

constexpr std::string_view kPathArrow = " > ";

// Where the table being written holds each form's path (its forms, "F3 > F2 > F1"), by form: a
// path that goes on as the path of the form it steps to, written before, copies that one's text
// whole. On a line every path is one step and the path of the next form, and the path column is
// nearly all of the table (3.5 MB for 1,000 forms).
struct WrittenPaths {
  // Every form starts as kNone, meaning that its path has not been written yet. One object serves
  // one output string that only grows at its end; text inserted or removed earlier in that string
  // would make the recorded positions wrong.
  explicit WrittenPaths(std::size_t forms) : at(forms, kNone), size(forms, 0), path(forms, nullptr) {}
  static constexpr std::size_t kNone = std::size_t(-1);
  // Byte position and length of each form's path text in the output. Positions stay valid when the
  // string reallocates, which pointers into it would not.
  std::vector<std::size_t> at, size;
  // The steps behind each recorded text, borrowed from the caller, so the paths must outlive this
  // object.
  std::vector<const link::Path*> path;
};

// The table's path of a form onto the base, "F3 > F2 > F1", and its note on the links taken
// against their rows' direction, "  (row 1 estimated backward, row 3 inverted)" (none when every
// link is taken in its direction), appended to out.
void append_path(std::string& out, const Plan& plan, const ChainResult& r, std::size_t m, std::size_t form,
                 const link::Path& path, WrittenPaths& written) {
  // Taken before the form's own name is appended, so the recorded text begins with that name and
  // can directly follow an arrow in another form's path.
  const std::size_t start = out.size();
  out += plan.forms[form];
  // A form with an empty path has no first step to look at, so only its name is written.
  const std::size_t next = path.empty() ? WrittenPaths::kNone : step_form(plan, path.front());
  // The steps after the first must equal the path recorded for the next form. Where forms can
  // reach the base by several routes the two may differ, and copying would then show the wrong
  // route. For F3 > F2 > F1, the text "F2 > F1" is copied only if F2 was itself written with that
  // path.
  if (next != WrittenPaths::kNone && written.at[next] != WrittenPaths::kNone &&
      std::equal(path.begin() + 1, path.end(), written.path[next]->begin(), written.path[next]->end())) {
    // The next form's path, copied from where it stands (the room made first: out may move).
    const std::size_t from = written.at[next], size = written.size[next];
    out += kPathArrow;
    const std::size_t to = out.size();
    out.resize(to + size);
    // The source lies wholly before the new room, so the two ranges cannot overlap, as this copy
    // requires. Both pointers are taken after the resize.
    std::char_traits<char>::copy(out.data() + to, out.data() + from, size);
  } else {
    for (const link::Step& s : path) {
      out += kPathArrow;
      out += plan.forms[step_form(plan, s)];
    }
  }
  written.at[form] = start;
  // Measured before the note is added, so a later copy takes the forms without this form's
  // remarks. Each form then writes its own note, covering all the steps of its path.
  written.size[form] = out.size() - start;
  written.path[form] = &path;
  bool first = true;
  for (const link::Step& s : path) {
    if (s.forward) continue;
    // The first backward step opens the bracket and later ones continue the list. The flag also
    // decides whether a closing bracket is due after the loop.
    out += first ? "  (row " : ", row ";
    out += std::to_string(plan.rows[s.edge].row);
    out += estimated(r, m, s) ? " estimated backward" : " inverted";
    first = false;
  }
  if (!first) out += ")";
}

}  // namespace

// The table, the JSON, the CSV and the chart's legend all take the name from here, so a fit can be
// matched between them.
std::string simultaneous_name(const link::HabermanResult& h) { return h.robust ? "haberman-robust" : "haberman"; }

// A path of n steps gives n + 1 names, starting with the form itself; an empty path gives that one
// name.
std::vector<std::string> path_forms(const Plan& plan, std::size_t form, const link::Path& path) {
  std::vector<std::string> out;
  out.reserve(path.size() + 1);
  out.push_back(plan.forms[form]);
  for (const link::Step& s : path) {
    const PlanRow& r = plan.rows[s.edge];
    out.push_back(plan.forms[s.forward ? r.to : r.from]);
  }
  return out;
}

// Writes plan row numbers, not edge indices, with the direction after each. A path that takes row
// 3 as written and then row 1 against its direction gives "3+;1-"; an empty path gives an empty
// string.
std::string path_rows(const Plan& plan, const link::Path& path) {
  std::string s;
  for (const link::Step& st : path)
    s += (s.empty() ? "" : ";") + std::to_string(plan.rows[st.edge].row) + (st.forward ? "+" : "-");
  return s;
}

// Fills an ordered object, so keys come out in the order they are set below and moving an
// assignment changes the output. The forms array holds the chained methods first and then the
// simultaneous fits, each with one entry per form in plan order.
std::string chain_json(const Plan& plan, const ChainResult& r, const ChainOptions& opt) {
  json j;
  j["schema_version"] = link::kSchemaVersion;
  j["base"] = plan.forms[plan.base];
  j["paths"] = rule_token(opt.rule);
  j["backward"] = rule_token(opt.backward);
  // The conventions are read from the first link alone, and the key is left out when there are
  // none.
  if (!r.links.empty() && !r.links.front().linking.conventions.empty()) j["conventions"] = r.links.front().linking.conventions;
  json links = json::array();
  // Every row's links, then those estimated with its files swapped (from and to as estimated).
  for (std::size_t i = 0; i < r.links.size(); ++i)
    for (bool swapped : {false, true})
      for (const link::MethodResult& m : swapped ? r.links[i].reverse : r.links[i].results) {
        // The same test as in estimated(): a link left out here is the one that the path lists
        // call "inverted". Changing one without the other would make the two disagree.
        if (swapped && link::is_moment(m.method)) continue;  // the inverse is taken
        // A swapped link maps the TO form onto the FROM form, so its ends are exchanged. Row 2
        // from F2 to F3 is listed a second time with from F3 and to F2.
        const std::size_t from = swapped ? plan.rows[i].to : plan.rows[i].from;
        const std::size_t to = swapped ? plan.rows[i].from : plan.rows[i].to;
        json l = {{"row", plan.rows[i].row}, {"from", plan.forms[from]}, {"to", plan.forms[to]}};
        // items() only refers to its object, so the result needs a name that lives through the
        // loop. Its fields follow row, from and to, and would overwrite a key of the same name.
        const json fields = link::result_json(m);
        for (auto& [k, v] : fields.items()) l[k] = v;
        l["anchors"] = r.links[i].linking.problem.from.size();
        l["swapped"] = swapped;
        links.push_back(std::move(l));
      }
  j["links"] = std::move(links);
  json forms = json::array();
  // With --se: the replicates each standard error came from, and those left out as failed.
  auto add_counts = [&](json& row, const link::Spread& se) {
    // The delta method draws no replicates, so its rows carry the covariance of A and K in place
    // of the two counts. Without standard errors neither is added.
    if (opt.se == link::SeKind::Delta) {
      row["cov_AK"] = number_or_null(se.cov_AK);
      return;
    }
    if (opt.se == link::SeKind::None) return;
    row["replicates"] = se.replicates;
    row["replicates_failed"] = se.failed;
  };
  for (std::size_t m = 0; m < r.chains.size(); ++m)
    for (std::size_t f = 0; f < plan.forms.size(); ++f) {
      const MethodChain& mc = r.chains[m];
      const FormResult& fr = mc.forms[f];
      // The paths of a form and fr.constants.each are parallel: entry p of one belongs to entry p
      // of the other. There must be at least one path, because the shortest is indexed below
      // without a check.
      const auto& paths = r.paths[f];
      json each = json::array();
      for (std::size_t p = 0; p < paths.size(); ++p)
        each.push_back({{"path", path_forms(plan, f, paths[p])}, {"rows", path_rows(plan, paths[p])},
                        {"links", path_links(r, m, paths[p])},
                        {"A", number_or_null(fr.constants.each[p].A)}, {"K", number_or_null(fr.constants.each[p].K)}});
      // The row names the shortest path, while its A and K come from constants.value. The
      // constants that each single path gives are listed under all_paths, so the two can be
      // compared.
      const std::size_t best = link::shortest_path(paths);
      forms.push_back({{"form", plan.forms[f]}, {"method", method_name(mc)}, {"symmetric", mc.symmetric},
                       {"A", number_or_null(fr.constants.value.A)}, {"K", number_or_null(fr.constants.value.K)},
                       {"path", path_forms(plan, f, paths[best])}, {"links", path_links(r, m, paths[best])},
                       {"se_A", number_or_null(fr.se.se_A)}, {"se_K", number_or_null(fr.se.se_K)}});
      // Called before the spreads are set, which places the counts directly after the standard
      // errors.
      add_counts(forms.back(), fr.se);
      forms.back()["spread_A"] = number_or_null(fr.constants.spread_A);
      forms.back()["spread_K"] = number_or_null(fr.constants.spread_K);
      forms.back()["all_paths"] = std::move(each);
    }
  for (std::size_t m = 0; m < r.simultaneous.size(); ++m) {
    const link::HabermanResult& h = r.simultaneous[m];
    for (std::size_t f = 0; f < plan.forms.size(); ++f) {
      const link::Spread se = fit_se(r, m, f);
      // A simultaneous fit reaches the base without a chain of links, so path is null and the
      // links, spreads and all_paths are absent. Readers must not expect the same keys in every
      // entry of this array.
      forms.push_back({{"form", plan.forms[f]}, {"method", simultaneous_name(h)}, {"symmetric", false},
                       {"A", number_or_null(h.A[f])}, {"K", number_or_null(h.K[f])}, {"path", nullptr},
                       {"se_A", number_or_null(se.se_A)}, {"se_K", number_or_null(se.se_K)}});
      add_counts(forms.back(), se);
    }
  }
  j["forms"] = std::move(forms);
  if (opt.se != link::SeKind::None)
    j["se"] = opt.se == link::SeKind::Delta ? "delta" : opt.se == link::SeKind::Bootstrap ? "bootstrap" : "jackknife";
  // The key appears only when a test was asked for. An empty array therefore means that a test was
  // requested but gave no rows.
  if (opt.test_paths || opt.test_identity) {
    json tests = json::array();
    for (const TestRow& t : test_rows(plan, r)) {
      json row = {{"test", t.test}, {"method", t.method}, {"symmetric", t.symmetric}, {"form", t.form},
                  {"paths", t.paths}, {"statistic", number_or_null(t.wald.statistic)}, {"df", t.wald.df},
                  {"p_value", number_or_null(t.wald.p_value)}};
      // Only a ring has constants of its own, those found by going round it, so a path test gets
      // none of these three keys.
      if (t.test == "identity") {
        row["ring"] = t.ring;
        row["A"] = number_or_null(t.round.A);
        row["K"] = number_or_null(t.round.K);
      }
      tests.push_back(std::move(row));
    }
    j["tests"] = std::move(tests);
  }
  json sim = json::array();
  for (const link::HabermanResult& h : r.simultaneous) {
    json res = json::array();
    auto one = [&](const link::HabermanResidual& e) {
      return json{{"step", e.slope ? "slope" : "location"},
                  {"form", plan.forms[e.form]},
                  {"item", r.sources[e.form]->items[e.item].id},
                  {"unit", e.unit},
                  {"parameter", e.parameter},
                  {"observed", e.observed},
                  {"fitted", e.fitted},
                  {"residual", e.residual},
                  {"weight", e.weight},
                  {"z", e.z}};
    };
    for (const link::HabermanResidual& e : h.residuals) res.push_back(one(e));
    json drift = json::array();
    // h.drift holds positions in h.residuals, so a drifting item appears in both lists with the
    // same values.
    for (std::size_t k : h.drift) drift.push_back(one(h.residuals[k]));
    sim.push_back({{"method", simultaneous_name(h)},
                   {"huber_tuning", h.robust ? json(link::kHuberTuning) : json(nullptr)},
                   {"passes_slope", h.passes_slope},
                   {"passes_location", h.passes_location},
                   {"scale_slope", h.scale_slope},
                   {"scale_location", h.scale_location},
                   {"drift", std::move(drift)},
                   {"residuals", std::move(res)}});
  }
  j["simultaneous"] = std::move(sim);
  // Names come from the files as bytes: one that is no UTF-8 is written with U+FFFD, not refused.
  return j.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

// Brings both kinds of test into one row shape, so that the JSON, the CSV and the table list the
// same tests in the same order: for each method the path tests, then the ring tests. A path test
// leaves the ring empty, and a ring test sets its path count to 0; writers tell them apart by the
// test's name.
std::vector<TestRow> test_rows(const Plan& plan, const ChainResult& r) {
  std::vector<TestRow> out;
  for (const MethodChain& mc : r.chains) {
    for (const PathTest& t : mc.path_tests)
      out.push_back({"paths", method_name(mc), mc.symmetric, plan.forms[t.form], t.paths, "", {}, t.test});
    for (const RingTest& t : mc.ring_tests) {
      // Begins with the starting form and adds the form each step arrives at, so a ring through
      // three forms reads "F1>F2>F3>F1".
      std::string ring = plan.forms[t.start];
      for (const link::Step& st : t.ring) {
        const PlanRow& row = plan.rows[st.edge];
        ring += ">" + plan.forms[st.forward ? row.to : row.from];
      }
      out.push_back({"identity", method_name(mc), mc.symmetric, plan.forms[t.start], 0, ring, t.round, t.test});
    }
  }
  return out;
}

std::string tests_csv(const Plan& plan, const ChainResult& r) {
  std::string out = "test,method,symmetric,form,paths,ring,A,K,statistic,df,p_value\n";
  for (const TestRow& t : test_rows(plan, r)) {
    // Decides which cells stay empty: an identity row has no path count, and a paths row has no A
    // or K. Every row still has the eleven columns of the header.
    const bool ring = t.test == "identity";
    // The ring's forms as a list cell.
    std::string forms = t.ring;
    // test_rows joins the ring with ">", which the JSON and the table keep. The change is made on
    // a copy, and before quoting, so csv_field sees the final text.
    std::replace(forms.begin(), forms.end(), '>', link::kListSeparator);
    out += t.test + "," + t.method + "," + link::csv_bool(t.symmetric) + "," + link::csv_field(t.form) + "," +
           (ring ? "" : std::to_string(t.paths)) + "," + link::csv_field(forms) + "," + (ring ? cell(t.round.A) : "") +
           "," + (ring ? cell(t.round.K) : "") + "," + cell(t.wald.statistic) + "," + std::to_string(t.wald.df) + "," +
           cell(t.wald.p_value) + "\n";
  }
  return out;
}

std::string chain_csv(const Plan& plan, const ChainResult& r, const ChainOptions& opt) {
  std::string out =
      "base,form,method,symmetric,A,K,path,links,paths,spread_A,spread_K,se_A,se_K,replicates,replicates_failed\n";
  // With --se: the replicates each standard error came from, and those left out as failed.
  const auto counts = [&](const link::Spread& se) {
    // Without standard errors the single comma makes two empty cells, so the last two columns
    // exist in every row. With 498 replicates and 2 failures the cells are "498,2".
    return opt.se == link::SeKind::None ? std::string(",")
                                        : std::to_string(se.replicates) + "," + std::to_string(se.failed);
  };
  // Quoted once here, since every row of both loops starts with it.
  const std::string base = link::csv_field(plan.forms[plan.base]);
  for (std::size_t m = 0; m < r.chains.size(); ++m)
    for (std::size_t f = 0; f < plan.forms.size(); ++f) {
      const MethodChain& mc = r.chains[m];
      const FormResult& fr = mc.forms[f];
      const auto& paths = r.paths[f];
      const link::Path& best = paths[link::shortest_path(paths)];
      // The cells have to follow the header's order by hand. The path and links cells describe the
      // shortest path only, and the paths cell after them counts all the paths of the form.
      out += base + "," + link::csv_field(plan.forms[f]) + "," + method_name(mc) + "," +
             link::csv_bool(mc.symmetric) + "," + cell(fr.constants.value.A) + "," + cell(fr.constants.value.K) + "," +
             link::list_cell(path_forms(plan, f, best)) + "," + link::list_cell(path_links(r, m, best)) + "," +
             std::to_string(paths.size()) + "," + cell(fr.constants.spread_A) + "," + cell(fr.constants.spread_K) +
             "," + cell(fr.se.se_A) + "," + cell(fr.se.se_K) + "," + counts(fr.se) + "\n";
    }
  for (std::size_t m = 0; m < r.simultaneous.size(); ++m) {
    const link::HabermanResult& h = r.simultaneous[m];
    for (std::size_t f = 0; f < plan.forms.size(); ++f) {
      const link::Spread se = fit_se(r, m, f);
      // The six commas after K leave five empty cells: path, links, paths, spread_A and spread_K.
      // A new column in that group needs another comma here, or the standard errors land under the
      // wrong headings.
      out += base + "," + link::csv_field(plan.forms[f]) + "," + simultaneous_name(h) + "," + link::csv_bool(false) +
             "," + cell(h.A[f]) + "," + cell(h.K[f]) + ",,,,,," + cell(se.se_A) + "," + cell(se.se_K) + "," + counts(se) +
             "\n";
    }
  }
  return out;
}

// Appends its sections to one string in reading order: heading, links, one table per chained
// method, tests, then one table per simultaneous fit. Sections without data or not asked for are
// skipped.
std::string chain_table(const Plan& plan, const ChainResult& r, const ChainOptions& opt) {
  std::string out = "Chain " + plan.name + ": " + std::to_string(plan.forms.size()) + " forms, " +
                    std::to_string(plan.rows.size()) + " links, base " + plan.forms[plan.base] + ", paths " +
                    std::string(rule_token(opt.rule)) +
                    (opt.backward == link::BackwardRule::Invert ? ", links against their rows inverted" : "") + "\n";
  if (!r.links.empty() && !r.links.front().linking.conventions.empty()) {
    std::string c;
    for (const std::string& s : r.links.front().linking.conventions) c += (c.empty() ? "" : ", ") + s;
    out += "Conventions: " + c + "\n";
  }
  // Starts at 4, the length of "form" and "from", so the headings fit even when every form's name
  // is shorter.
  std::size_t w = 4;
  for (const std::string& f : plan.forms) w = std::max(w, f.size());
  if (!r.chains.empty()) {
    out += "\nLinks (theta(TO) = A * theta(FROM) + K)\n";
    out += "  row  " + pad("from", w) + "  " + pad("to", w) + "  method         A            K            converged\n";
    for (std::size_t i = 0; i < r.links.size(); ++i)
      for (bool swapped : {false, true})
        for (const link::MethodResult& m : swapped ? r.links[i].reverse : r.links[i].results) {
          // Leaves out the same links as the JSON does, so a row marked "-" was really estimated
          // backward.
          if (swapped && link::is_moment(m.method)) continue;
          // A link estimated with the row's files swapped: row "3-", from its TO form onto its FROM form.
          out += "  " + pad(std::to_string(plan.rows[i].row) + (swapped ? "-" : ""), 3) + "  " +
                 pad(plan.forms[swapped ? plan.rows[i].to : plan.rows[i].from], w) + "  " +
                 pad(plan.forms[swapped ? plan.rows[i].from : plan.rows[i].to], w) + "  " +
                 pad(link::method_label(m), 13) + "  " + pad(fixed(m.A), 11) + "  " + pad(fixed(m.K), 11) + "  " +
                 (m.converged ? "yes" : "NO") + "\n";
        }
  }
  const bool se = opt.se != link::SeKind::None;
  for (std::size_t m = 0; m < r.chains.size(); ++m) {
    const MethodChain& mc = r.chains[m];
    out += "\nForms onto " + plan.forms[plan.base] + " by " + method_name(mc) + (mc.symmetric ? " symmetric" : "") +
           " (theta(base) = A * theta(form) + K)\n";
    out += "  " + pad("form", w) + "  A            K            " + (se ? "se(A)      se(K)      " : "") +
           "paths  spread A    spread K    path\n";
    if (m == 0) {
      // Room for every method's rows at once, the paths' forms at their longest name: no copy of
      // a table that grows (the room not written to is never touched).
      std::size_t rows = 0;
      // Adds up the column widths and gaps of one row, then an arrow and a name per step. With
      // names of 4 bytes, no standard errors and a path of two steps, that is 70 + 14 = 84 bytes.
      // The notes on backward links are not counted; the string simply grows if they need more
      // than was reserved.
      for (std::size_t f = 0; f < plan.forms.size(); ++f)
        rows += 2 + w + 2 + 11 + 2 + 11 + 2 + (se ? 22 : 0) + 5 + 2 + 10 + 2 + 10 + 2 + 1 + w +
                (kPathArrow.size() + w) * r.paths[f][link::shortest_path(r.paths[f])].size();
      out.reserve(out.size() + r.chains.size() * (rows + 200));
    }
    // Starts empty for each method, so paths are copied only from within the same table. Forms are
    // written in plan order, so one that steps to a form further down finds nothing recorded and
    // spells its path out.
    WrittenPaths written(plan.forms.size());
    for (std::size_t f = 0; f < plan.forms.size(); ++f) {
      const FormResult& fr = mc.forms[f];
      // This must stay a reference: append_path keeps the address of the chosen path for the forms
      // that follow, and a local copy would be gone by then.
      const auto& paths = r.paths[f];
      out += "  " + pad(plan.forms[f], w) + "  " + pad(fixed(fr.constants.value.A), 11) + "  " +
             pad(fixed(fr.constants.value.K), 11) + "  " +
             (se ? pad(fixed(fr.se.se_A), 9) + "  " + pad(fixed(fr.se.se_K), 9) + "  " : "") +
             pad(std::to_string(paths.size()), 5) + "  " + pad(fixed(fr.constants.spread_A), 10) + "  " +
             pad(fixed(fr.constants.spread_K), 10) + "  ";
      append_path(out, plan, r, m, f, paths[link::shortest_path(paths)], written);
      out += "\n";
    }
  }
  if (opt.se == link::SeKind::Delta)
    out += "\nse(A), se(K): the delta method's, from the forms' item parameter covariances\n";
  if (opt.test_paths || opt.test_identity) {
    out += "\nWald tests by the delta method (paths: every path to a form gives one A and K; identity: round a\n"
           "ring of links A = 1, K = 0)\n";
    const std::vector<TestRow> rows = test_rows(plan, r);
    auto what = [](const TestRow& t) {
      return t.test == "identity" ? t.ring : t.form + " (" + std::to_string(t.paths) + " paths)";
    };
    // 11 is the length of the heading "form / ring", the least width of that column.
    std::size_t tw = 11;
    for (const TestRow& t : rows) tw = std::max(tw, what(t).size());
    auto left = [](std::string x, std::size_t width) { return x + std::string(width > x.size() ? width - x.size() : 0, ' '); };
    out += "  test      " + left("method", 14) + "  " + left("form / ring", tw) + "  statistic    df  p-value\n";
    for (const TestRow& t : rows)
      out += "  " + left(t.test, 8) + "  " + left(t.method + (t.symmetric ? " symmetric" : ""), 14) + "  " +
             left(what(t), tw) + "  " + pad(fixed(t.wald.statistic, 4), 9) + "  " + pad(std::to_string(t.wald.df), 4) +
             "  " + fixed(t.wald.p_value, 4) + "\n";
  }
  for (std::size_t m = 0; m < r.simultaneous.size(); ++m) {
    const link::HabermanResult& h = r.simultaneous[m];
    out += "\nForms onto " + plan.forms[plan.base] + " by " + simultaneous_name(h) +
           (h.robust ? " (Huber weights, tuning constant 1.345)" : " (least squares)") + ": " +
           std::to_string(h.passes_slope) + " + " + std::to_string(h.passes_location) + " reweighting passes\n";
    out += "  " + pad("form", w) + "  A            K" + (se ? "            se(A)      se(K)" : "") + "\n";
    for (std::size_t f = 0; f < plan.forms.size(); ++f) {
      const link::Spread s = fit_se(r, m, f);
      // K is padded only when standard errors follow it, and the last column is not padded, so
      // rows do not end in spaces.
      out += "  " + pad(plan.forms[f], w) + "  " + pad(fixed(h.A[f]), 11) + "  " +
             (se ? pad(fixed(h.K[f]), 11) + "  " + pad(fixed(s.se_A), 9) + "  " + fixed(s.se_K) : fixed(h.K[f])) + "\n";
    }
    // The delta method refits nothing, so it gets a sentence without counts. The other kinds
    // report their refits below.
    if (m < r.simultaneous_se.size() && opt.se == link::SeKind::Delta) {
      out += "  standard errors: the delta method's, from the forms' item parameter covariances\n";
    } else if (m < r.simultaneous_se.size()) {
      const FitSe& fs = r.simultaneous_se[m];
      // Shows the refits that succeeded out of those tried: with 200 bootstrap refits and 3
      // failures it reads "197 of 200 bootstrap samples refitted (3 failed)".
      out += "  standard errors from " + std::to_string(fs.refits - fs.failed) + " of " + std::to_string(fs.refits) +
             (opt.se == link::SeKind::Bootstrap ? " bootstrap samples" : " leave-one-out fits") + " refitted" +
             (fs.failed > 0 ? " (" + std::to_string(fs.failed) + " failed)" : "") + "\n";
    }
    out += "  items that drift most (residual / robust scale of its step):\n";
    for (std::size_t k : h.drift) {
      const link::HabermanResidual& e = h.residuals[k];
      // A residual of the slope step is labelled "log a"; one of the location step shows the name
      // of its parameter.
      out += "    " + pad(plan.forms[e.form], w) + "  " + pad(r.sources[e.form]->items[e.item].id, 10) + "  " +
             pad(e.slope ? "log a" : e.parameter, 6) + "  residual " + pad(fixed(e.residual), 10) + "  z " +
             pad(fixed(e.z, 2), 7) + "  weight " + fixed(e.weight, 3) + "\n";
    }
  }
  return out;
}

}  // namespace vordex::chain
