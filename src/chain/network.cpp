// Linking every row of a plan and putting the forms onto the base.
#include "chain/network.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "engine/parallel.h"

#include "cli/options.h"

namespace vordex::chain {

namespace {

// A linking's constants by method, NaN where it failed or did not converge.
std::vector<link::Constants> constants_of(const std::vector<link::MethodResult>& r, std::size_t methods) {
  std::vector<link::Constants> out(methods, {link::kNaN, link::kNaN});
  for (std::size_t m = 0; m < methods && m < r.size(); ++m)
    if (link::usable(r[m])) out[m] = {r[m].A, r[m].K};
  return out;
}


}  // namespace

std::uint64_t row_seed(std::uint64_t seed, int row) {
  link::SplitMix64 mix(seed);
  std::uint64_t s = 0;
  for (int r = 0; r < row; ++r) s = mix.next();
  return s;
}

std::string_view rule_token(link::PathRule r) {
  for (const PathRuleRow& row : kPathRules)
    if (row.rule == r) return row.token;
  return "";
}
std::string_view rule_token(link::BackwardRule r) {
  for (const BackwardRuleRow& row : kBackwardRules)
    if (row.rule == r) return row.token;
  return "";
}

namespace {

template <typename Rows>
auto rule_named(const Rows& rows, const char* option, const std::string& value) {
  std::string listed;
  for (std::size_t k = 0; k < std::size(rows); ++k) {
    if (rows[k].token == value) return rows[k].rule;
    listed += (k == 0 ? "" : k + 1 == std::size(rows) ? " or " : ", ") + std::string(rows[k].token);
  }
  cli::refuse(option, value, "expected " + listed);
}

}  // namespace

link::PathRule path_rule_named(const std::string& value) { return rule_named(kPathRules, "paths", value); }
link::BackwardRule backward_rule_named(const std::string& value) {
  return rule_named(kBackwardRules, "backward", value);
}

bool estimated_backward(const std::vector<LinkRun>& links, std::size_t m) {
  for (const LinkRun& l : links)
    if (m < l.reverse.size()) return !link::is_moment(l.reverse[m].method);
  return false;
}

ChainResult run_chain(const Plan& plan, const ChainOptions& opt) {
  ChainResult out;
  const std::size_t rows = plan.rows.size();
  out.links.resize(rows);
  const std::vector<link::Edge> edges = plan.edges();
  out.paths = link::paths_to_base(plan.forms.size(), edges, plan.base);
  // The rows some path takes against their direction: estimated again with the files swapped.
  std::vector<bool> reversed(rows, false);
  if (opt.backward == link::BackwardRule::Estimate)
    for (const std::vector<link::Path>& paths : out.paths)
      for (const link::Path& p : paths)
        for (const link::Step& s : p)
          if (!s.forward) reversed[s.edge] = true;
  // Every form's file read once, whatever the rows that name it (the plan gave them one file and
  // one set of reading options).
  link::SourceCache cache;
  link::for_each_index(rows, opt.threads, [&](std::size_t i) {
    const PlanRow& row = plan.rows[i];
    try {
      out.links[i].linking = link::load_linking(row.request, plan.dir, &cache);
      out.links[i].results = opt.pairwise ? link::solve(out.links[i].linking.problem) : std::vector<link::MethodResult>{};
      if (opt.pairwise && reversed[i]) out.links[i].reverse = link::solve(link::swapped(out.links[i].linking.problem));
    } catch (const link::UsageError& e) {
      throw link::UsageError(plan.where(row) + ": " + e.what());
    } catch (const link::DataError& e) {
      throw link::DataError(plan.where(row) + ": " + e.what());
    }
  });

  out.files_read = cache.reads();

  // Each form's items as read, from the first row that names it. The plan gave every row the same
  // file and reading options; a categories file may still give a form read with a format other
  // counts as FROM in one row than as TO in another, which is an error naming both rows.
  out.sources.assign(plan.forms.size(), nullptr);
  std::vector<int> first_row(plan.forms.size(), 0);
  for (std::size_t i = 0; i < rows; ++i) {
    const PlanRow& row = plan.rows[i];
    for (auto [f, src] : {std::pair{row.from, &out.links[i].linking.from}, std::pair{row.to, &out.links[i].linking.to}}) {
      if (!out.sources[f]) {
        out.sources[f] = src;
        first_row[f] = row.row;
        continue;
      }
      const std::vector<link::Item>& a = out.sources[f]->items;
      const std::vector<link::Item>& b = src->items;
      const std::string at = plan.name + ": form " + plan.forms[f] + " is read differently in row " +
                             std::to_string(first_row[f]) + " and row " + std::to_string(row.row) + ": ";
      if (a.size() != b.size())
        throw link::DataError(at + std::to_string(a.size()) + " items and " + std::to_string(b.size()) +
                              " (check the categories files)");
      for (std::size_t k = 0; k < a.size(); ++k) {
        const std::size_t ca = link::face(a[k]).categories(a[k]), cb = link::face(b[k]).categories(b[k]);
        if (ca != cb || a[k].model != b[k].model)
          throw link::DataError(at + "its item " + std::to_string(k + 1) + " has " + std::to_string(ca) +
                                " categories and " + std::to_string(cb) + " (check the categories files)");
      }
    }
  }


  if (opt.se == link::SeKind::Delta)
    throw link::UsageError("chain --se delta: the delta method's standard errors are given by vordex link for "
                           "one link at a time; a chain takes jackknife or bootstrap");
  // Each link's replicates for the standard errors: bootstrap samples or leave-one-out sets.
  const std::size_t methods = rows > 0 ? out.links.front().results.size() : 0;
  // Every row's replicates forward, then (rows + i) taken backward.
  std::vector<std::vector<std::vector<link::Constants>>> reps(methods, std::vector<std::vector<link::Constants>>(2 * rows));
  if (opt.se != link::SeKind::None)
    for (std::size_t i = 0; i < rows; ++i) {
      const std::size_t n = out.links[i].linking.problem.from.size();
      if (opt.se == link::SeKind::Jackknife && n < 3)
        throw link::DataError(plan.where(plan.rows[i]) + ": the jackknife needs at least 3 anchor items, not " +
                              std::to_string(n));
      if (opt.se == link::SeKind::Bootstrap && n < 2)
        throw link::DataError(plan.where(plan.rows[i]) + ": the bootstrap needs at least 2 anchor items, not " +
                              std::to_string(n));
    }
  if (opt.se != link::SeKind::None && methods > 0) {
    struct Job {
      std::size_t row, rep;
    };
    std::vector<Job> jobs;
    for (std::size_t i = 0; i < rows; ++i) {
      const std::size_t n = out.links[i].linking.problem.from.size();
      const std::size_t count = opt.se == link::SeKind::Jackknife ? n : static_cast<std::size_t>(opt.bootstrap);
      for (std::size_t r = 0; r < count; ++r) jobs.push_back({i, r});
    }
    std::vector<std::vector<link::Constants>> slot(jobs.size()), reverse_slot(jobs.size());
    link::for_each_index(jobs.size(), opt.threads, [&](std::size_t j) {
      const link::Problem& p = out.links[jobs[j].row].linking.problem;
      const std::size_t n = p.from.size();
      std::vector<std::size_t> picks;
      if (opt.se == link::SeKind::Bootstrap) {
        picks = link::bootstrap_picks(row_seed(opt.seed, plan.rows[jobs[j].row].row), jobs[j].rep, n);
      } else {
        for (std::size_t k = 0; k < n; ++k)
          if (k != jobs[j].rep) picks.push_back(k);
      }
      slot[j] = constants_of(link::try_solve(p, picks), methods);
      if (reversed[jobs[j].row]) reverse_slot[j] = constants_of(link::try_solve(link::swapped(p), picks), methods);
    });
    for (std::size_t j = 0; j < jobs.size(); ++j)
      for (std::size_t m = 0; m < methods; ++m) {
        reps[m][jobs[j].row].push_back(slot[j][m]);
        // A backward step's replicate: the swapped linking's on the same sample, or the inverse.
        if (!reverse_slot[j].empty() && !link::is_moment(out.links[jobs[j].row].results[m].method))
          reps[m][rows + jobs[j].row].push_back(reverse_slot[j][m]);
        else
          reps[m][rows + jobs[j].row].push_back(link::backward(slot[j][m]));
      }
  }

  if (opt.pairwise)
    for (std::size_t m = 0; m < methods; ++m) {
      MethodChain mc;
      mc.method = out.links.front().results[m].method;
      mc.symmetric = out.links.front().results[m].symmetric;
      // Every row's constants forward, then (rows + i) taken backward: the swapped linking's, or
      // the inverse.
      std::vector<link::Constants> full(2 * rows);
      for (std::size_t i = 0; i < rows; ++i) {
        const LinkRun& l = out.links[i];
        full[i] = {l.results[m].A, l.results[m].K};
        full[rows + i] = !l.reverse.empty() && !link::is_moment(l.results[m].method)
                             ? link::Constants{l.reverse[m].A, l.reverse[m].K}
                             : link::backward(full[i]);
      }
      for (std::size_t f = 0; f < plan.forms.size(); ++f) {
        FormResult fr;
        const std::vector<link::Path>& paths = out.paths[f];
        link::Composite composite = [&paths, rule = opt.rule, rows](std::span<const link::Constants> e) {
          return link::form_constants(paths, e.first(rows), rule, e.subspan(rows)).value;
        };
        fr.constants = link::form_constants(paths, std::span(full).first(rows), opt.rule, std::span(full).subspan(rows));
        if (opt.se == link::SeKind::Bootstrap) fr.se = link::composed_bootstrap(composite, full, reps[m]);
        if (opt.se == link::SeKind::Jackknife) fr.se = link::composed_jackknife(composite, full, reps[m], rows);
        mc.forms.push_back(std::move(fr));
      }
      out.chains.push_back(std::move(mc));
    }

  if (opt.haberman || opt.haberman_robust) {
    const link::CommonItems items = common_items(plan, out);
    for (bool robust : {false, true})
      if (robust ? opt.haberman_robust : opt.haberman) out.simultaneous.push_back(link::haberman(items, plan.base, robust));
    if (opt.se != link::SeKind::None) out.simultaneous_se = simultaneous_se(plan, items, out.simultaneous, opt);
  }
  return out;
}

std::vector<FitSe> simultaneous_se(const Plan& plan, const link::CommonItems& items,
                                   const std::vector<link::HabermanResult>& fits, const ChainOptions& opt) {
  const std::size_t rows = items.links.size(), forms = items.names.size();
  // The refits: bootstrap sample r of every row at once, or one anchor pair of one row left out.
  struct Job {
    std::size_t row, rep;
  };
  std::vector<Job> jobs;
  if (opt.se == link::SeKind::Bootstrap)
    for (std::size_t r = 0; r < static_cast<std::size_t>(opt.bootstrap); ++r) jobs.push_back({0, r});
  else
    for (std::size_t i = 0; i < rows; ++i)
      for (std::size_t k = 0; k < items.links[i].pairs.size(); ++k) jobs.push_back({i, k});
  std::vector<std::uint64_t> seeds(rows);
  for (std::size_t i = 0; i < rows; ++i) seeds[i] = row_seed(opt.seed, plan.rows[i].row);
  // slot[j][m]: refit j of fit m, by form (NaN where it failed); why[j][m]: its error.
  std::vector<std::vector<std::vector<link::Constants>>> slot(jobs.size());
  std::vector<std::vector<std::string>> why(jobs.size());
  link::for_each_index(jobs.size(), opt.threads, [&](std::size_t j) {
    link::PairCounts counts(rows);
    for (std::size_t i = 0; i < rows; ++i) {
      const std::size_t n = items.links[i].pairs.size();
      if (opt.se == link::SeKind::Bootstrap) {
        counts[i].assign(n, 0);
        for (std::size_t k : link::bootstrap_picks(seeds[i], jobs[j].rep, n)) ++counts[i][k];
      } else {
        counts[i].assign(n, 1);
        if (i == jobs[j].row) counts[i][jobs[j].rep] = 0;
      }
    }
    slot[j].assign(fits.size(), std::vector<link::Constants>(forms, {link::kNaN, link::kNaN}));
    why[j].resize(fits.size());
    for (std::size_t m = 0; m < fits.size(); ++m) {
      try {
        const link::HabermanResult h = link::haberman_refit(items, plan.base, fits[m].robust, counts);
        if (h.passes_slope >= link::kRobustPasses || h.passes_location >= link::kRobustPasses) {
          why[j][m] = "the reweighting did not settle in " + std::to_string(link::kRobustPasses) + " passes";
          continue;
        }
        bool finite = true;
        for (std::size_t f = 0; f < forms; ++f) finite = finite && std::isfinite(h.A[f]) && std::isfinite(h.K[f]);
        if (!finite) {
          why[j][m] = "its constants are not finite";
          continue;
        }
        for (std::size_t f = 0; f < forms; ++f) slot[j][m][f] = {h.A[f], h.K[f]};
      } catch (const link::DataError& e) {
        why[j][m] = e.what();
      }
    }
  });

  std::vector<FitSe> out(fits.size());
  for (std::size_t m = 0; m < fits.size(); ++m) {
    FitSe& se = out[m];
    se.refits = static_cast<int>(jobs.size());
    for (std::size_t j = 0; j < jobs.size(); ++j) {
      if (why[j][m].empty()) continue;
      if (se.failed++ == 0)
        se.failure = (opt.se == link::SeKind::Bootstrap
                          ? "bootstrap sample " + std::to_string(jobs[j].rep + 1)
                          : "the fit without anchor pair " + std::to_string(jobs[j].rep + 1) + " of " +
                                plan.where(plan.rows[jobs[j].row])) +
                      ": " + why[j][m];
    }
    for (std::size_t f = 0; f < forms; ++f) {
      link::Spread s;
      if (opt.se == link::SeKind::Bootstrap) {
        std::vector<link::Constants> each(jobs.size());
        for (std::size_t j = 0; j < jobs.size(); ++j) each[j] = slot[j][m][f];
        s = link::refit_bootstrap(each, {fits[m].A[f], fits[m].K[f]});
      } else {
        std::vector<std::vector<link::Constants>> loo(rows);
        for (std::size_t j = 0; j < jobs.size(); ++j) loo[jobs[j].row].push_back(slot[j][m][f]);
        s = link::refit_jackknife(loo);
      }
      if (f == plan.base) s.se_A = s.se_K = 0;  // the base keeps (1, 0) in every fit
      se.forms.push_back(s);
    }
  }
  return out;
}

link::CommonItems common_items(const Plan& plan, const ChainResult& r) {
  link::CommonItems c;
  c.names = plan.forms;
  for (const link::ItemSource* s : r.sources) c.items.push_back(s->items);
  for (std::size_t i = 0; i < plan.rows.size(); ++i) {
    link::CommonItems::Link l;
    l.from = plan.rows[i].from;
    l.to = plan.rows[i].to;
    const link::Linking& L = r.links[i].linking;
    for (std::size_t k = 0; k < L.from_anchors.size(); ++k) l.pairs.push_back({L.from_anchors[k], L.to_anchors[k]});
    c.links.push_back(std::move(l));
  }
  return c;
}

}  // namespace vordex::chain
