// Entry points of the fuzz targets for the readers of many forms, shared with their replay test: the
// mixed item file (then linked), the equate command's population file and options (then equated),
// and the chain plan (then linked, composed and fitted simultaneously). Only the normal outcomes
// (a result, a DataError or UsageError with a message) are accepted.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "chain/network.h"
#include "chain/plan.h"
#include "chain/report.h"
#include "engine/engine.h"
#include "equate/equating.h"
#include "equate/report.h"
#include "equate/request.h"
#include "harness.h"
#include "itemio/mixed_table.h"
#include "link/request.h"

namespace vordex::fuzz {

enum class FormsTarget { MixedItems, Equate, ChainPlan };

inline const char* forms_target_name(FormsTarget t) {
  switch (t) {
    case FormsTarget::MixedItems: return "mixed_items";
    case FormsTarget::Equate: return "equate";
    case FormsTarget::ChainPlan: return "chain_plan";
  }
  return "?";
}

// A fixture of the test suite, read once. The fuzzers and the tests know the source folder.
inline const std::string& fixture(const std::string& relative) {
  static std::map<std::string, std::string> cache;
  auto it = cache.find(relative);
  if (it != cache.end()) return it->second;
  std::string text = read_file(std::string(VORDEX_SOURCE_DIR) + "/tests/" + relative);
  if (text.empty()) finding("harness: fixture tests/" + relative + " is missing");
  return cache.emplace(relative, std::move(text)).first->second;
}

inline void message_names(const std::exception& e, std::string_view name, const std::string& label) {
  std::string_view w = e.what();
  if (w.empty()) finding(label + ": an error without a message");
  if (!name.empty() && w.find(name) == std::string_view::npos)
    finding(label + ": the message does not name " + std::string(name) + ": " + std::string(w));
}

// Every field a file gives an item, compared bit for bit.
inline bool same_item(const link::Item& x, const link::Item& y) {
  return x.id == y.id && x.model == y.model && x.scaling == y.scaling && x.a == y.a && x.c == y.c && x.b == y.b &&
         x.slopes == y.slopes && x.intercepts == y.intercepts && x.location_form == y.location_form &&
         x.location == y.location && x.d == y.d;
}

inline bool all_finite(const link::Item& it) {
  auto ok = [](const std::vector<double>& v) {
    for (double x : v)
      if (!std::isfinite(x)) return false;
    return true;
  };
  return std::isfinite(it.a) && std::isfinite(it.c) && std::isfinite(it.scaling) && std::isfinite(it.location) &&
         ok(it.b) && ok(it.slopes) && ok(it.intercepts) && ok(it.d);
}

// A converged result links something: A positive and finite, K and the criterion finite.
inline void check_results(const std::vector<link::MethodResult>& r, const std::string& label) {
  for (const link::MethodResult& x : r)
    if (x.converged && !(std::isfinite(x.A) && x.A > 0 && std::isfinite(x.K) && std::isfinite(x.criterion)))
      finding(label + ": " + link::method_label(x) + " converged to A " + std::to_string(x.A) + ", K " +
              std::to_string(x.K));
}

// ---------------------------------------------------------------------------------------------
// mixed_items. Byte 1: bit 0 the file's D (1 or 1.702), bits 1-4 the model of every row (8 and up:
// none, the file needs a model column), bit 5 the symmetric criteria, bits 6-7 the grid (5 to 11
// points). The rest: a mixed item file. A file read writes back as read and reads again the same;
// its items moved by (1.25, 0.3) write and read back as the moved items; up to 8 of them are
// linked onto themselves moved by that transformation, by every method that takes an anchor.
inline void mixed_items_target(std::string_view data) {
  using namespace vordex::link;
  using vordex::link::Model;  // not the dialog run's Model
  const std::string label = "mixed_items";
  if (data.empty()) return;
  const unsigned char opt = static_cast<unsigned char>(data[0]);
  const std::string text(data.substr(1));
  const double D = (opt & 1) ? kNormalMetric : 1.0;
  std::optional<Model> every;
  if (((opt >> 1) & 15) < 8) every = Model((opt >> 1) & 15);
  MixedTable t;
  try {
    t = read_mixed_table(text, "fuzz.csv", D, every);
  } catch (const DataError& e) {
    if (std::string_view(e.what()).rfind("fuzz.csv:", 0) != 0) finding(label + ": unplaced message: " + e.what());
    return;
  }
  if (t.items.empty()) finding(label + ": a file without items was accepted");
  if (t.own_scaling.size() != t.items.size()) finding(label + ": own_scaling and items differ in number");
  // The limits every item file keeps (engine.h); a step of the location form is b - d_v.
  auto within = [](const Item& it, double steps) {
    bool ok = std::fabs(it.a) <= kMaxSlope && std::fabs(it.location) <= kMaxLocation;
    for (double x : it.slopes) ok = ok && std::fabs(x) <= kMaxSlope;
    for (double x : it.b) ok = ok && std::fabs(x) <= steps;
    for (const std::vector<double>* v : {&it.intercepts, &it.d})
      for (double x : *v) ok = ok && std::fabs(x) <= kMaxLocation;
    return ok;
  };
  for (const Item& it : t.items) {
    if (!all_finite(it)) finding(label + ": item " + it.id + " has a parameter that is not finite");
    if (!within(it, 2 * kMaxLocation)) finding(label + ": item " + it.id + " has a parameter beyond the item files' limits");
  }

  // The file as read, written back unchanged: read again, the same items.
  const std::string back = write_mixed_table(t, t.items);
  MixedTable again;
  try {
    again = read_mixed_table(back, "fuzz.csv", D, every);
  } catch (const DataError& e) {
    finding(label + ": the file written back unchanged is refused: " + e.what());
  }
  if (again.items.size() != t.items.size()) finding(label + ": the write-back changed the number of items");
  for (std::size_t i = 0; i < t.items.size(); ++i)
    if (!same_item(t.items[i], again.items[i]) || t.own_scaling[i] != again.own_scaling[i])
      finding(label + ": item " + t.items[i].id + " reads back differently");

  // The items moved: written and read again, the moved items (1PL and PCM now with a free slope).
  // A file read as one model of a fixed slope (1PL, PCM) is linked with A = 1 and so moved only by K:
  // its layout has no slope column for a moved slope.
  const double A = every && !model_face(*every).free_slopes() ? 1.0 : 1.25, K = 0.3;
  std::vector<Item> moved;
  for (const Item& it : t.items) moved.push_back(without_scaling(transform_item(with_scaling(it, it.scaling), A, K)));
  const std::string out = write_mixed_table(t, moved);
  MixedTable reread;
  bool inside = true;  // moved items near the limits may leave them: such a file is refused
  for (const Item& it : moved) inside = inside && within(it, kMaxLocation);
  try {
    reread = read_mixed_table(out, "fuzz.csv", D, every);
  } catch (const DataError& e) {
    if (inside) finding(label + ": the moved items written are refused: " + e.what());
    reread.items = moved;
  }
  if (reread.items.size() != moved.size()) finding(label + ": the moved write changed the number of items");
  for (std::size_t i = 0; i < moved.size(); ++i) {
    const Item& want = moved[i];
    const Item& got = reread.items[i];
    const Model m = want.model == Model::OnePL && got.model == Model::TwoPL ? Model::TwoPL
                    : want.model == Model::Pcm && got.model == Model::Gpcm  ? Model::Gpcm
                                                                              : want.model;
    if (got.model != m) finding(label + ": item " + want.id + " is read back as another model");
    // A step of the location form is b - d_v, worked out again on reading: equal to rounding.
    bool steps = got.b.size() == want.b.size();
    for (std::size_t v = 0; steps && v < got.b.size(); ++v)
      steps = want.location_form ? std::fabs(got.b[v] - want.b[v]) <= 1e-12 * (1 + std::fabs(want.b[v]))
                                 : got.b[v] == want.b[v];
    if (got.slopes != want.slopes || got.intercepts != want.intercepts || got.d != want.d ||
        got.location_form != want.location_form || (want.location_form && got.location != want.location) ||
        (m != Model::Nominal && m != Model::Mcm && (got.a != want.a || !steps)) ||
        (m == Model::ThreePL && got.c != want.c))
      finding(label + ": item " + want.id + " moved reads back with other parameters");
  }

  // The engine on them: TO the items as read, FROM the same moved back.
  Problem pb;
  for (std::size_t i = 0; i < t.items.size() && i < 8; ++i) {
    Item to = with_scaling(t.items[i], t.items[i].scaling);
    pb.from.push_back(transform_item(to, 1 / A, -K / A));
    pb.to.push_back(std::move(to));
  }
  pb.to_grid = pb.from_grid = make_grid(5 + 2 * ((opt >> 6) & 3), -3, 3, (opt & 0x20) == 0);
  pb.symmetric = (opt & 0x20) != 0;
  for (const MethodRow& row : method_rows())
    if (anchor_use(pb, row.method).used > 0) pb.methods.push_back(row.method);
  if (pb.methods.empty()) finding(label + ": no method takes any anchor (Haebara takes every one)");
  std::vector<MethodResult> r = solve(pb);
  std::size_t want = pb.methods.size();
  if (pb.symmetric)
    for (Method m : pb.methods) want += method_row(m).symmetric ? 1 : 0;
  if (r.size() != want) finding(label + ": a method went missing");
  check_results(r, label);
}

// ---------------------------------------------------------------------------------------------
// equate. Bytes 1 and 2 choose the options (below), the rest is a population file theta,weight,
// written as pop.csv beside the fixed forms. Either the equating is computed, or a UsageError or a
// DataError says why not; a DataError about the population names pop.csv. The populations are
// finite weights at or above 0 summing to 1, the equivalents finite numbers, the results written
// as JSON a JSON document.
inline void equate_target(std::string_view data, Scratch& scratch) {
  const std::string label = "equate";
  if (data.size() < 2) return;
  const unsigned char b0 = static_cast<unsigned char>(data[0]), b1 = static_cast<unsigned char>(data[1]);
  const std::string_view pop = data.substr(2);
  scratch.wipe();
  const bool kb04 = (b0 & 0x80) != 0;
  const std::string dir = kb04 ? "equate/data/kb04/" : "equate/data/mixed/";
  write_file(scratch.path("from.csv"), fixture(dir + "from.csv"));
  write_file(scratch.path("to.csv"), fixture(dir + "to.csv"));
  write_file(scratch.path("pop.csv"), pop);

  equate::Request r;
  bool population_file = false;
  try {
    r.link.from = "from.csv";
    r.link.to = "to.csv";
    auto set = [&](std::string_view name, std::string_view value) { equate::set_option(r, name, value); };
    if (kb04) {
      set("model", "3pl");
      set("D", "1.7");
    }
    set("points", "9");
    set("range", "-4:4");
    static const char* const kLinks[] = {"given", "mm", "ms", "hb", "sl", "hb-symmetric", "sl-symmetric", "given2"};
    const std::string link = kLinks[b0 & 7];
    if (link == "given") {
      set("A", "1.05");
      set("K", "0.15");
    } else if (link == "given2") {
      set("A", "0.8");
      set("K", "-0.4");
    } else {
      set("link-method", link);
      set("anchors", kb04 ? "3,6,9,12,15,18,21,24,30,33,36" : "1-6");
      if (b1 & 0x40) {
        set("se", "bootstrap");
        set("bootstrap", "4");
      }
    }
    static const char* const kMethods[] = {"tse,ose", "ose", "ose,tse", "tse"};
    set("method", kMethods[(b0 >> 3) & 3]);
    if (b0 & 0x20) set("score", "1");
    if (b0 & 0x40) set("tse-low", "none");
    if (b1 & 1) set("pop1-scale", "from");
    if (b1 & 2) {
      set("pop1", "normal:0.2,1.1");
      set("pop2", "pop.csv");
    } else {
      set("pop1", "pop.csv");
    }
    population_file = ((b0 >> 3) & 3) != 3;
    static const char* const kSynthetic[] = {"0.5,0.5", "1,0", "0,1", "0.3,0.7"};
    set("synthetic", kSynthetic[(b1 >> 2) & 3]);
    if (b1 & 0x10) set("true-scores", "0,0.5,3.25,12,40");
    if (b1 & 0x20) set("exclude-items", "2");
    if (b1 & 0x80) set(kb04 ? "to-D" : "D", "1.702");
  } catch (const link::UsageError& e) {
    finding(label + ": the harness's options are refused: " + e.what());
  }

  equate::Loaded L;
  equate::Outcome o;
  try {
    L = equate::load(r, scratch.dir());
    o = equate::compute(r, L, 1);
  } catch (const link::UsageError& e) {
    message_names(e, "", label);
    scratch.check_and_clean(label);
    return;
  } catch (const link::DataError& e) {
    // The population file's faults name it (the forms are fixed and sound).
    const std::string_view w = e.what();
    message_names(e, "", label);
    if ((w.find("weight") != std::string_view::npos || w.find("header") != std::string_view::npos) &&
        w.find("pop.csv") == std::string_view::npos)
      finding(label + ": a population fault that does not name pop.csv: " + e.what());
    scratch.check_and_clean(label);
    return;
  }
  if (population_file && !r.ose) finding(label + ": harness: ose expected");
  for (const link::Population* p : {&L.pop1, &L.pop2, &o.pop1, &o.pop2}) {
    if (!r.ose) break;
    if (p->theta.size() != p->weight.size() || p->theta.empty()) finding(label + ": a population without points");
    double sum = 0;
    for (std::size_t i = 0; i < p->theta.size(); ++i) {
      if (!std::isfinite(p->theta[i]) || !std::isfinite(p->weight[i]) || p->weight[i] < 0)
        finding(label + ": a population point or weight that is not a finite number at or above 0");
      sum += p->weight[i];
    }
    if (!(std::fabs(sum - 1) < 1e-9)) finding(label + ": population weights sum to " + std::to_string(sum));
  }
  if (!o.given && o.link.converged && !(std::isfinite(o.link.A) && o.link.A > 0 && std::isfinite(o.link.K)))
    finding(label + ": a converged link that is not a number");
  for (const link::TrueScoreRow& t : o.tse)
    if (std::isinf(t.equivalent) || (t.converged && !std::isnan(t.theta) && !std::isfinite(t.theta)))
      finding(label + ": a true-score equivalent or theta that is infinite");
  double freq = 0;
  for (const link::ObservedScoreRow& x : o.ose) {
    if (!std::isfinite(x.equivalent) || !std::isfinite(x.from_freq) || x.from_freq < 0)
      finding(label + ": an observed-score row at score " + std::to_string(x.score) + " that is not a number");
    freq += x.from_freq;
  }
  if (r.ose && !(std::fabs(freq - 1) < 1e-6)) finding(label + ": the FROM score distribution sums to " + std::to_string(freq));
  const std::string json = equate::equate_json(r, L, o);
  if (!nlohmann::json::accept(json)) finding(label + ": the JSON results are not a JSON document");
  (void)equate::equate_table(r, L, o);
  scratch.check_and_clean(label);
}

// ---------------------------------------------------------------------------------------------
// chain_plan. Byte 1: bit 0 the average path rule, bit 1 Haberman's fit, bit 2 its robust form,
// bit 3 no link method (the simultaneous fits alone), bit 4 the symmetric criteria, bit 5 the base
// named "Z" (else the first row's TO form). The rest: a plan, beside the item files x.csv, y.csv,
// z.csv (three forms of one test) and g3.csv ... g8.csv (six more). Either the chain is run, or a
// UsageError or DataError says why not. The base's own constants are (1, 0) by every method and by
// the simultaneous fits; the results written as JSON are a JSON document.
inline void chain_plan_target(std::string_view data, Scratch& scratch) {
  const std::string label = "chain_plan";
  if (data.empty()) return;
  const unsigned char opt = static_cast<unsigned char>(data[0]);
  // File cells lose '/': a plan reads only the files beside it, never a device or a folder elsewhere.
  std::string text(data.substr(1));
  std::replace(text.begin(), text.end(), '/', '_');
  scratch.wipe();
  for (const char* f : {"x", "y", "z"})
    write_file(scratch.path(std::string(f) + ".csv"), fixture(std::string("chain/data/triangle/") + f + ".csv"));
  for (int g = 3; g <= 8; ++g)
    write_file(scratch.path("g" + std::to_string(g) + ".csv"),
               fixture("chain/data/six-forms/g" + std::to_string(g) + ".csv"));

  link::Request defaults;
  chain::ChainOptions co;
  co.rule = (opt & 1) ? link::PathRule::Average : link::PathRule::Shortest;
  co.haberman = (opt & 2) != 0;
  co.haberman_robust = (opt & 4) != 0;
  co.pairwise = (opt & 8) == 0 || !(co.haberman || co.haberman_robust);
  co.threads = 1;
  link::set_option(defaults, "points", "9");
  link::set_option(defaults, "method", co.pairwise ? "mm,ms,hb,sl" : "mm");
  defaults.symmetric = co.pairwise && (opt & 0x10) != 0;

  chain::Plan plan;
  chain::ChainResult result;
  try {
    plan = chain::parse_plan(text, scratch.dir(), "plan.csv", defaults, (opt & 0x20) ? "Z" : "");
    // Keep each input's work small: a few links on small grids.
    if (plan.rows.size() > 12) return;
    for (const chain::PlanRow& row : plan.rows)
      if (row.request->points > 41) return;
    if (plan.forms.size() < 2) finding(label + ": a plan of fewer than two forms was accepted");
    result = chain::run_chain(plan, co);
  } catch (const link::UsageError& e) {
    message_names(e, "", label);
    scratch.check_and_clean(label);
    return;
  } catch (const link::DataError& e) {
    message_names(e, "", label);
    scratch.check_and_clean(label);
    return;
  }
  if (result.links.size() != plan.rows.size()) finding(label + ": a link went missing");
  for (const chain::LinkRun& l : result.links) check_results(l.results, label);
  for (std::size_t f = 0; f < plan.forms.size(); ++f) {
    if (result.paths[f].empty()) finding(label + ": form " + plan.forms[f] + " has no path to the base");
    if (!result.sources[f]) finding(label + ": form " + plan.forms[f] + " has no items");
  }
  for (const chain::MethodChain& mc : result.chains) {
    const link::Constants c = mc.forms[plan.base].constants.value;
    if (c.A != 1 || c.K != 0) finding(label + ": the base is not (1, 0) by a link method");
  }
  for (const link::HabermanResult& h : result.simultaneous) {
    if (h.A.size() != plan.forms.size() || h.K.size() != plan.forms.size())
      finding(label + ": a simultaneous fit without every form");
    if (h.A[plan.base] != 1 || h.K[plan.base] != 0) finding(label + ": the base is not (1, 0) by " + chain::simultaneous_name(h));
  }
  if (!nlohmann::json::accept(chain::chain_json(plan, result, co))) finding(label + ": the JSON results are not a JSON document");
  (void)chain::chain_csv(plan, result, co);
  (void)chain::chain_table(plan, result, co);
  scratch.check_and_clean(label);
}

// ---------------------------------------------------------------------------------------------

inline void run_forms_one(FormsTarget t, std::string_view data) {
  guarded(forms_target_name(t), [&] {
    switch (t) {
      case FormsTarget::MixedItems: mixed_items_target(data); break;
      case FormsTarget::Equate: equate_target(data, process_scratch()); break;
      case FormsTarget::ChainPlan: chain_plan_target(data, process_scratch()); break;
    }
  });
}

inline int forms_fuzz_entry(FormsTarget t, const uint8_t* data, std::size_t size) {
  return abort_on_finding([&] { run_forms_one(t, std::string_view(reinterpret_cast<const char*>(data), size)); });
}

}  // namespace vordex::fuzz
