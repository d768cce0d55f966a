// The engine's composition, paths and simultaneous linking against tools/chain_reference.py, fed
// from the reference fixtures themselves (the links' constants, the observed item parameters), so
// each part is checked apart from the item readers; and a run's reading of the forms' files.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

#include "chain/fixtures.h"
#include "chain/network.h"
#include "chain/plan.h"
#include "engine/chain.h"
#include "engine/haberman.h"

namespace vordex::testing {
namespace {

using link::Constants;
using link::Edge;
using link::Path;

constexpr double kTol = 1e-8;

struct Network {
  std::vector<std::string> forms;  // in order of first appearance in the plan
  std::vector<Edge> edges;
  std::size_t index(const std::string& f) const { return std::find(forms.begin(), forms.end(), f) - forms.begin(); }
};

Network network(const fs::path& folder) {
  Network n;
  for (const Row& r : csv_rows(folder / "plan.csv")) {
    for (const std::string& f : {r.at("from"), r.at("to")})
      if (std::find(n.forms.begin(), n.forms.end(), f) == n.forms.end()) n.forms.push_back(f);
    n.edges.push_back({n.index(r.at("from")), n.index(r.at("to"))});
  }
  return n;
}

std::string rows_of(const Path& p) {
  std::string s;
  for (const link::Step& st : p) s += (s.empty() ? "" : ";") + std::to_string(st.edge + 1) + (st.forward ? "+" : "-");
  return s;
}

TEST(ChainEngine, CompositionOfTwoLinksAndItsInverse) {
  // (A2, K2) after (A1, K1) carries t to A2 (A1 t + K1) + K2; backward undoes a link.
  const Constants c1{1.3, -0.4}, c2{0.8, 0.25};
  const Constants c = link::compose(c1, c2);
  EXPECT_DOUBLE_EQ(c.A * 0.7 + c.K, c2.A * (c1.A * 0.7 + c1.K) + c2.K);
  const Constants id = link::compose(c, link::backward(c));
  EXPECT_NEAR(id.A, 1, 1e-15);
  EXPECT_NEAR(id.K, 0, 1e-15);
}

TEST(ChainEngine, PathsAndTheirConstantsAgreeWithTheReference) {
  for (const char* name : {"triangle", "six-forms", "triangle-3pl", "six-forms-3pl"}) {
    SCOPED_TRACE(name);
    const fs::path folder = kChainData / name;
    const Network n = network(folder);
    // Each method's link constants, by plan row.
    // Each method's links backward under `estimate`: the HB and SL links estimated with the
    // files swapped, the moment links inverted.
    std::map<std::string, std::vector<Constants>> links, reverse;
    for (const Row& r : csv_rows(folder / "links.csv")) {
      const std::string m = r.at("method") + r.at("symmetric");
      links[m].resize(n.edges.size());
      reverse[m].resize(n.edges.size());
      links[m][std::stoul(r.at("row")) - 1] = {num(r, "A"), num(r, "K")};
      reverse[m][std::stoul(r.at("row")) - 1] = link::backward({num(r, "A"), num(r, "K")});
    }
    for (const Row& r : csv_rows(folder / "reverse_links.csv"))
      reverse.at(r.at("method") + r.at("symmetric"))[std::stoul(r.at("row")) - 1] = {num(r, "A"), num(r, "K")};
    std::map<std::string, std::vector<Row>> paths;  // backward, base, form, method → the reference's paths in order
    for (const Row& r : csv_rows(folder / "paths.csv"))
      paths[r.at("backward") + "|" + r.at("base") + "|" + r.at("form") + "|" + r.at("method") + r.at("symmetric")]
          .push_back(r);
    std::size_t checked = 0;
    for (const Row& r : csv_rows(folder / "forms.csv")) {
      const std::string key =
          r.at("backward") + "|" + r.at("base") + "|" + r.at("form") + "|" + r.at("method") + r.at("symmetric");
      SCOPED_TRACE(key);
      const std::vector<Path> ps =
          link::all_paths(n.forms.size(), n.edges, n.index(r.at("form")), n.index(r.at("base")));
      const std::vector<Row>& ref = paths.at(key);
      ASSERT_EQ(ps.size(), ref.size());
      const std::vector<Constants>& edges = links.at(r.at("method") + r.at("symmetric"));
      const std::vector<Constants> none;
      const std::vector<Constants>& back = r.at("backward") == "estimate" ? reverse.at(r.at("method") + r.at("symmetric")) : none;
      const link::FormConstants fc = link::form_constants(ps, edges, link::PathRule::Average, back);
      for (std::size_t p = 0; p < ps.size(); ++p) {
        EXPECT_EQ(rows_of(ps[p]), ref[p].at("rows"));
        EXPECT_NEAR(fc.each[p].A, num(ref[p], "A"), kTol);
        EXPECT_NEAR(fc.each[p].K, num(ref[p], "K"), kTol);
        EXPECT_EQ(link::shortest_path(ps) == p, ref[p].at("shortest") == "true");
      }
      EXPECT_NEAR(fc.shortest.A, num(r, "shortest_A"), kTol);
      EXPECT_NEAR(fc.shortest.K, num(r, "shortest_K"), kTol);
      EXPECT_NEAR(fc.average.A, num(r, "average_A"), kTol);
      EXPECT_NEAR(fc.average.K, num(r, "average_K"), kTol);
      EXPECT_NEAR(fc.bisector.A, num(r, "bisector_A"), kTol);
      EXPECT_NEAR(fc.bisector.K, num(r, "bisector_K"), kTol);
      EXPECT_NEAR(fc.spread_A, num(r, "spread_A"), kTol);
      EXPECT_NEAR(fc.spread_K, num(r, "spread_K"), kTol);
      EXPECT_EQ(fc.value.A, fc.average.A);
      ++checked;
    }
    EXPECT_GT(checked, 0u);
  }
}

TEST(ChainEngine, PathsTryTheRowsInOrderAndStopAtTheBase) {
  // 0-1 twice (rows 1, 2), 1-2, 0-2: from 0 to 2 the paths 1+;3+, 2+;3+ and 4+; shortest row 4.
  const std::vector<Edge> edges = {{0, 1}, {0, 1}, {1, 2}, {0, 2}};
  const std::vector<Path> ps = link::all_paths(3, edges, 0, 2);
  ASSERT_EQ(ps.size(), 3u);
  EXPECT_EQ(rows_of(ps[0]), "1+;3+");
  EXPECT_EQ(rows_of(ps[1]), "2+;3+");
  EXPECT_EQ(rows_of(ps[2]), "4+");
  EXPECT_EQ(link::shortest_path(ps), 2u);
  // From the base's side, the links are used backward; a path never passes through the base.
  const std::vector<Path> back = link::all_paths(3, edges, 2, 1);
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(rows_of(back[0]), "3-");
  EXPECT_EQ(rows_of(back[1]), "4-;1+");
  EXPECT_EQ(rows_of(back[2]), "4-;2+");
  // Two paths of one link each from 0 to 1 (rows 1 and 2): the shortest is the first of them.
  const std::vector<Path> tied = link::all_paths(3, edges, 0, 1);
  ASSERT_EQ(tied.size(), 3u);
  EXPECT_EQ(rows_of(tied[0]), "1+");
  EXPECT_EQ(rows_of(tied[1]), "2+");
  EXPECT_EQ(rows_of(tied[2]), "4+;3-");
  EXPECT_EQ(link::shortest_path(tied), 0u);
  EXPECT_EQ(link::all_paths(3, edges, 1, 1).size(), 1u);  // the base: the empty path
  const std::vector<bool> in = link::reaching(4, edges, 2);
  EXPECT_EQ(in, (std::vector<bool>{true, true, true, false}));
}

TEST(ChainEngine, EveryFormsPathsAreTheEnumeratedOnes) {
  // paths_to_base reads single paths off a breadth-first search and enumerates the rest: each
  // form's list must be the depth-first enumeration's, on networks with bridges, cycles, parallel
  // links, self-links and forms apart, and on drawn ones.
  struct Case {
    const char* what;
    std::size_t forms, base;
    std::vector<Edge> edges;
  };
  std::vector<Case> cases = {
      {"line, base at one end", 6, 0, {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}}},
      {"line, base inside, links both ways", 6, 3, {{0, 1}, {2, 1}, {2, 3}, {4, 3}, {4, 5}}},
      {"star", 5, 0, {{1, 0}, {0, 2}, {3, 0}, {0, 4}}},
      {"parallel pair inside a line", 5, 0, {{1, 0}, {2, 1}, {2, 1}, {3, 2}, {4, 3}}},
      {"cycle hanging off a line", 6, 0, {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {4, 2}, {5, 4}}},
      {"cycle at the base, tail beyond it", 6, 0, {{1, 0}, {2, 1}, {2, 0}, {3, 2}, {4, 3}, {5, 3}}},
      {"self-link and a form apart", 5, 1, {{0, 1}, {2, 2}, {2, 1}, {3, 3}}},
      {"two cycles joined by a bridge", 7, 0, {{1, 0}, {2, 1}, {2, 0}, {3, 2}, {4, 3}, {5, 4}, {5, 3}, {6, 5}}},
  };
  std::mt19937 draw(34);
  for (int k = 0; k < 300; ++k) {
    Case c{"drawn", 2 + draw() % 6, 0, {}};
    c.base = draw() % c.forms;
    for (std::size_t e = 0, n = draw() % 9; e < n; ++e) c.edges.push_back({draw() % c.forms, draw() % c.forms});
    cases.push_back(c);
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(std::string(c.what) + " #" + std::to_string(i));
    const std::vector<std::vector<Path>> got = link::paths_to_base(c.forms, c.edges, c.base);
    ASSERT_EQ(got.size(), c.forms);
    for (std::size_t f = 0; f < c.forms; ++f) {
      const std::vector<Path> want = link::all_paths(c.forms, c.edges, f, c.base);
      ASSERT_EQ(got[f].size(), want.size()) << "form " << f;
      for (std::size_t p = 0; p < want.size(); ++p) EXPECT_EQ(rows_of(got[f][p]), rows_of(want[p])) << "form " << f;
      EXPECT_EQ(link::reaching(c.forms, c.edges, c.base)[f], !want.empty()) << "form " << f;
    }
  }
}

TEST(ChainEngine, ComposedJackknifeAddsTheLinksVariances) {
  // A composite that adds the two links' K: its delete-one variance is the sum of each link's.
  const std::vector<Constants> full = {{1, 0.5}, {1, 0.2}};
  const std::vector<std::vector<Constants>> loo = {{{1, 0.4}, {1, 0.6}, {1, 0.5}}, {{1, 0.1}, {1, 0.3}}};
  link::Composite sum = [](std::span<const Constants> e) { return Constants{e[0].A * e[1].A, e[0].K + e[1].K}; };
  const link::Spread s = link::composed_jackknife(sum, full, loo);
  const double v0 = 2.0 / 3.0 * (0.01 + 0.01 + 0.0), v1 = 1.0 / 2.0 * (0.01 + 0.01);
  EXPECT_NEAR(s.se_K, std::sqrt(v0 + v1), 1e-15);
  EXPECT_NEAR(s.se_A, 0, 1e-15);
  EXPECT_EQ(s.replicates, 5);
  // A link the composite does not use adds nothing.
  link::Composite first = [](std::span<const Constants> e) { return e[0]; };
  EXPECT_NEAR(link::composed_jackknife(first, full, loo).se_K, std::sqrt(v0), 1e-15);
  // Twins: one link estimated both ways (edge 0 and edge 1 = 0 + twin) leaves the same anchor out
  // of both at once, so a composite of both varies with their product, not with each apart
  // (numpy: sqrt(3/4 sum (c_i - mean c)^2) of c_i = a_i b_i, 0.0124420908612660; apart, each
  // against the other's full value: 0.0651574487299802).
  const std::vector<Constants> twins_full = {{1.09, 0}, {0.91, 0}};
  const std::vector<std::vector<Constants>> twins_loo = {{{1.10, 0}, {1.12, 0}, {1.05, 0}, {1.08, 0}},
                                                         {{0.90, 0}, {0.88, 0}, {0.95, 0}, {0.93, 0}}};
  EXPECT_NEAR(link::composed_jackknife(sum, twins_full, twins_loo, 1).se_A, 0.0124420908612660, 1e-15);
  EXPECT_NEAR(link::composed_jackknife(sum, twins_full, twins_loo).se_A, 0.0651574487299802, 1e-15);
  // Bootstrap: replicate r takes every link's replicate r; a failed one is left out.
  const std::vector<std::vector<Constants>> reps = {{{1, 0.4}, {1, 0.6}, {link::kNaN, link::kNaN}},
                                                    {{1, 0.1}, {1, 0.5}, {1, 0.2}}};
  const link::Spread b = link::composed_bootstrap(sum, full, reps);
  EXPECT_EQ(b.replicates, 2);
  EXPECT_EQ(b.failed, 1);
  EXPECT_NEAR(b.se_K, (1.1 - 0.5) / std::sqrt(2.0), 1e-12);  // sums 0.5 and 1.1, divisor R - 1
  // The percentile interval interpolates between the two sums at 0.025 and 0.975; the basic one
  // reflects it about the full chain's K, 0.5 + 0.2.
  EXPECT_NEAR(b.ci_K_low, 0.5 + 0.025 * 0.6, 1e-12);
  EXPECT_NEAR(b.ci_K_high, 0.5 + 0.975 * 0.6, 1e-12);
  EXPECT_NEAR(b.basic_K_low, 2 * 0.7 - (0.5 + 0.975 * 0.6), 1e-12);
  EXPECT_NEAR(b.basic_K_high, 2 * 0.7 - (0.5 + 0.025 * 0.6), 1e-12);
}

// The forms' common items rebuilt from the reference's residual rows (observed log(D a) and b
// values) and its anchor pairs: 3PL items as themselves, items with steps as graded items with
// those locations, which the simultaneous linking takes alike.
link::CommonItems rebuilt(const fs::path& folder, const Network& n) {
  link::CommonItems c;
  c.names = n.forms;
  c.items.resize(n.forms.size());
  std::vector<std::map<std::string, std::size_t>> position(n.forms.size());
  const std::vector<Row> pairs = csv_rows(folder / "pairs.csv");
  c.links.resize(n.edges.size());
  for (std::size_t e = 0; e < n.edges.size(); ++e) c.links[e].from = n.edges[e].from, c.links[e].to = n.edges[e].to;
  auto place = [&](std::size_t f, const std::string& id, std::size_t pos) {
    auto& items = c.items[f];
    if (items.size() < pos) items.resize(pos);
    items[pos - 1].id = id;
    position[f][id] = pos - 1;
  };
  for (const Row& r : pairs) {
    const std::size_t row = std::stoul(r.at("row")) - 1;
    place(n.index(r.at("from")), r.at("from_item"), std::stoul(r.at("from_position")));
    place(n.index(r.at("to")), r.at("to_item"), std::stoul(r.at("to_position")));
    c.links[row].pairs.push_back({std::stoul(r.at("from_position")) - 1, std::stoul(r.at("to_position")) - 1});
  }
  const std::string base = csv_rows(folder / "haberman_residuals.csv").front().at("base");
  for (const Row& r : csv_rows(folder / "haberman_residuals.csv")) {
    if (r.at("base") != base || r.at("method") != "haberman") continue;
    const std::size_t f = n.index(r.at("form"));
    link::Item& it = c.items[f][position[f].at(r.at("item"))];
    if (r.at("parameter") == "a") {
      it.a = std::exp(num(r, "observed"));
    } else {
      it.model = r.at("parameter") == "b" ? link::Model::ThreePL : link::Model::Graded;
      it.b.push_back(num(r, "observed"));
    }
  }
  return c;
}

TEST(ChainEngine, HabermanAgreesWithTheReferenceOnEveryBase) {
  for (const char* name : {"triangle", "six-forms", "triangle-3pl", "six-forms-3pl"}) {
    SCOPED_TRACE(name);
    const fs::path folder = kChainData / name;
    const Network n = network(folder);
    const link::CommonItems items = rebuilt(folder, n);
    std::map<std::string, const Row*> residual;  // base|method|step|form|item|parameter
    const std::vector<Row> resid_rows = csv_rows(folder / "haberman_residuals.csv");
    for (const Row& r : resid_rows)
      residual[r.at("base") + "|" + r.at("method") + "|" + r.at("step") + "|" + r.at("form") + "|" + r.at("item") +
               "|" + r.at("parameter")] = &r;
    std::set<std::string> fitted;
    for (const Row& r : csv_rows(folder / "haberman.csv")) {
      const std::string fit = r.at("base") + "|" + r.at("method");
      if (!fitted.insert(fit).second) continue;
      SCOPED_TRACE(fit);
      const bool robust = r.at("method") == "haberman-robust";
      const link::HabermanResult h = link::haberman(items, n.index(r.at("base")), robust);
      for (const Row& f : csv_rows(folder / "haberman.csv")) {
        if (f.at("base") + "|" + f.at("method") != fit) continue;
        const std::size_t k = n.index(f.at("form"));
        EXPECT_NEAR(h.A[k], num(f, "A"), kTol) << f.at("form");
        EXPECT_NEAR(h.K[k], num(f, "K"), kTol) << f.at("form");
        EXPECT_EQ(h.passes_slope, std::stoi(f.at("passes_slope")));
        EXPECT_EQ(h.passes_location, std::stoi(f.at("passes_location")));
        EXPECT_NEAR(h.scale_slope, num(f, "scale_slope"), kTol);
        EXPECT_NEAR(h.scale_location, num(f, "scale_location"), kTol);
      }
      std::size_t matched = 0;
      for (const link::HabermanResidual& e : h.residuals) {
        const std::string key = fit + "|" + (e.slope ? "slope" : "location") + "|" + n.forms[e.form] + "|" +
                                items.items[e.form][e.item].id + "|" + e.parameter;
        auto it = residual.find(key);
        ASSERT_NE(it, residual.end()) << key;
        const Row& ref = *it->second;
        EXPECT_EQ(e.unit, ref.at("unit")) << key;
        EXPECT_NEAR(e.fitted, num(ref, "fitted"), kTol) << key;
        EXPECT_NEAR(e.residual, num(ref, "residual"), kTol) << key;
        EXPECT_NEAR(e.weight, num(ref, "weight"), kTol) << key;
        EXPECT_NEAR(e.z, num(ref, "z"), kTol) << key;
        ++matched;
      }
      std::size_t expected = 0;
      for (const Row& ref : resid_rows) expected += ref.at("base") + "|" + ref.at("method") == fit;
      EXPECT_EQ(matched, expected);
    }
  }
}

TEST(ChainEngine, TheDriftedItemsOfTheSixGradesLeadTheDriftList) {
  // Two common items were moved on purpose (drift.csv): each heads its step's residuals.
  const fs::path folder = kChainData / "six-forms-3pl";
  const Network n = network(folder);
  const link::CommonItems items = rebuilt(folder, n);
  for (bool robust : {false, true}) {
    const link::HabermanResult h = link::haberman(items, 0, robust);
    std::set<std::string> top;
    for (std::size_t k = 0; k < 4 && k < h.drift.size(); ++k) {
      const link::HabermanResidual& e = h.residuals[h.drift[k]];
      top.insert(items.items[e.form][e.item].id);
    }
    for (const Row& d : csv_rows(folder / "drift.csv")) EXPECT_TRUE(top.contains(d.at("item"))) << d.at("item");
  }
}

TEST(ChainEngine, HabermanRefusesFormsNoCommonItemJoins) {
  link::CommonItems c;
  c.names = {"P", "Q", "R"};
  link::Item a;
  a.id = "x";
  a.b = {0.1};
  c.items = {{a}, {a}, {a}};
  c.links = {{0, 1, {{0, 0}}}};
  try {
    link::haberman(c, 0, false);
    FAIL() << "no error";
  } catch (const link::DataError& e) {
    EXPECT_STREQ(e.what(), "the simultaneous linking: no chain of common items joins R to the base P");
  }
}

// The simultaneous fits' standard errors are the same to the bit on any number of threads: every
// refit writes its own slot and the figures are summed in the refits' order.
TEST(ChainEngine, SimultaneousStandardErrorsDoNotDependOnTheThreads) {
  const chain::Plan plan = chain::read_plan(kChainData / "triangle" / "plan.csv", link::Request(), "");
  for (link::SeKind kind : {link::SeKind::Bootstrap, link::SeKind::Jackknife}) {
    std::vector<std::vector<double>> each;
    for (int threads : {1, 3, 8}) {
      chain::ChainOptions opt;
      opt.haberman = opt.haberman_robust = true;
      opt.se = kind;
      opt.bootstrap = 40;
      opt.seed = 5;
      opt.threads = threads;
      const chain::ChainResult r = chain::run_chain(plan, opt);
      ASSERT_EQ(r.simultaneous_se.size(), 2u);
      std::vector<double> v;
      for (const chain::FitSe& fs : r.simultaneous_se)
        for (const link::Spread& sp : fs.forms) v.insert(v.end(), {sp.se_A, sp.se_K});
      each.push_back(v);
    }
    for (double x : each[0]) EXPECT_TRUE(std::isfinite(x));
    EXPECT_EQ(each[0], each[1]);
    EXPECT_EQ(each[0], each[2]);
  }
}

// A form named in several rows is read once per run, on any number of threads: the triangle's 3
// forms in 6 row sides, the six grades in 10.
TEST(ChainEngine, EachFormsFileIsReadOnceWhateverTheRowsThatNameIt) {
  for (const char* name : {"triangle", "six-forms"})
    for (int threads : {1, 4}) {
      SCOPED_TRACE(std::string(name) + " threads " + std::to_string(threads));
      const chain::Plan plan = chain::read_plan(kChainData / name / "plan.csv", link::Request(), "");
      chain::ChainOptions opt;
      opt.threads = threads;
      const chain::ChainResult r = chain::run_chain(plan, opt);
      EXPECT_EQ(r.files_read, plan.forms.size());
      for (std::size_t f = 0; f < plan.forms.size(); ++f) ASSERT_NE(r.sources[f], nullptr);
    }
}

}  // namespace
}  // namespace vordex::testing
