// Linking every row of a plan and putting the forms onto the base.
#include "chain/network.h"

#include <algorithm>
#include <array>
#include <optional>
#include <cmath>
#include <exception>

#include "engine/haberman_delta.h"
#include "engine/parallel.h"

#include "cli/options.h"

namespace vordex::chain {

namespace {

// A linking's constants by method, NaN where it failed or did not converge.
std::vector<link::Constants> constants_of(const std::vector<link::MethodResult>& r, std::size_t methods) {
  // The result has exactly methods entries even when r is shorter, or empty because the solving
  // failed, so callers may index it by method without a check. NaN marks an entry that must not
  // count as an estimate.
  std::vector<link::Constants> out(methods, {link::kNaN, link::kNaN});
  for (std::size_t m = 0; m < methods && m < r.size(); ++m)
    if (link::usable(r[m])) out[m] = {r[m].A, r[m].K};
  return out;
}


}  // namespace

// Row numbers count from 1: row 3 draws three outputs and keeps the third, and row 0 would give 0.
// The result depends on nothing but the seed and the number, so rows added at the end of a plan
// leave the samples of the earlier ones as they were. The resampling of the links and of the
// simultaneous fits both take their seeds here.
std::uint64_t row_seed(std::uint64_t seed, int row) {
  link::SplitMix64 mix(seed);
  std::uint64_t s = 0;
  for (int r = 0; r < row; ++r) s = mix.next();
  return s;
}

// The inverse of path_rule_named, over the same table; a value that is in no row gives an empty
// token.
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

// Looks for an exact match, capitals included, and gathers the tokens passed over for the message.
// Three tokens a, b and c are listed as "a, b or c": nothing before the first, " or " before the
// last, a comma elsewhere. cli::refuse must not return, as no value follows it.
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

// The first link that was solved backward decides for method m, since the methods stand in the
// same order in every link. A moment method gives false even then, because its backward constants
// come from inverting the forward ones. Without any backward solution the answer is false too.
bool estimated_backward(const std::vector<LinkRun>& links, std::size_t m) {
  for (const LinkRun& l : links)
    if (m < l.reverse.size()) return !link::is_moment(l.reverse[m].method);
  return false;
}

namespace {

// The delta method's standard errors of every form's constants by one method, and the tests.
void delta_chain(const Plan& plan, const ChainResult& out, std::size_t m, const std::vector<link::Constants>& full,
                 const std::vector<const link::ParamCovariance*>& form_cov, const ChainOptions& opt, MethodChain& mc) {
  const std::size_t rows = out.links.size();
  // full holds 2 * rows entries, the forward constants and then the backward ones. edges, grads
  // and usable below keep that layout, so index e means the same use of the same row in all of
  // them.
  const std::span<const link::Constants> forward = std::span(full).first(rows), reverse = std::span(full).subspan(rows);
  // Every row used forward, then (rows + i) used backward: estimated with its files swapped, or
  // the forward linking inverted.
  std::vector<link::Edge> edges = plan.edges();
  for (std::size_t i = 0; i < rows; ++i) edges.push_back({plan.rows[i].to, plan.rows[i].from});
  std::vector<link::EdgeGradient> grads(2 * rows);
  std::vector<bool> usable(2 * rows);
  for (std::size_t i = 0; i < rows; ++i) {
    const LinkRun& l = out.links[i];
    // Either pointer may be null, for a form whose covariance no row gives. They are swapped along
    // with the problem below, so that each stays with its own form.
    const link::ParamCovariance *from = form_cov[plan.rows[i].from], *to = form_cov[plan.rows[i].to];
    usable[i] = link::usable(l.results[m]);
    if (usable[i]) grads[i] = link::edge_gradient(l.linking.problem, l.results[m], from, to);
    if (!l.reverse.empty() && !link::is_moment(l.results[m].method)) {
      // The backward estimate is judged by its own result: a row can be usable forward and not
      // backward, or the reverse.
      usable[rows + i] = link::usable(l.reverse[m]);
      if (usable[rows + i]) grads[rows + i] = link::edge_gradient(link::swapped(l.linking.problem), l.reverse[m], to, from);
    } else {
      usable[rows + i] = usable[i];
      // An inverted link has no estimate of its own, so its gradient follows from the forward one
      // and from the constants at which the inversion is made.
      if (usable[i]) grads[rows + i] = link::inverted_gradient(grads[i], full[i]);
    }
  }
  // Composites that use no unusable link, with their covariance.
  auto covariance = [&](const std::vector<link::ComposedJacobian>& cs) -> std::optional<std::vector<double>> {
    // An unusable link matters only where a composite depends on it, that is where its four
    // derivatives are not all 0. One bad link therefore costs the forms whose paths cross it and
    // leaves the others their standard errors. The result for n composites is a 2n by 2n matrix by
    // rows, in the order A, K of the first, A, K of the second and so on.
    for (const link::ComposedJacobian& c : cs)
      for (std::size_t e = 0; e < 2 * rows; ++e)
        if (!usable[e] && c.by_edge[e] != std::array<double, 4>{0, 0, 0, 0}) return std::nullopt;
    return link::composed_covariance(cs, edges, grads, form_cov);
  };
  for (std::size_t f = 0; f < plan.forms.size(); ++f) {
    const std::vector<link::Path>& paths = out.paths[f];
    link::Spread& se = mc.forms[f].se;
    // A form without a path has nothing to compose, and its spread stays as it was.
    if (paths.empty()) continue;
    link::ComposedJacobian c;
    if (opt.rule == link::PathRule::WeightedBisector) {
      // The weights from the paths' delta covariance; the form's constants are the weighted ones.
      std::vector<link::ComposedJacobian> each;
      // The paths are taken together, not one by one, because paths that share a link or a form
      // are correlated and the weights depend on that.
      for (const link::Path& p : paths) each.push_back(link::along_jacobian(p, forward, reverse));
      const auto Vp = covariance(each);
      if (!Vp) {
        // Without the covariance there are no weights, so the rule defines no constants for the
        // form. NaN replaces the value that compose_chains put there, lest it be read as a
        // weighted result.
        mc.forms[f].se.failed = 1;
        mc.forms[f].constants.value = {link::kNaN, link::kNaN};
        continue;
      }
      c = link::weighted_jacobian(each, link::least_variance_weights(*Vp, paths.size()));
      // The constants that compose_chains stored for this rule are replaced by the weighted ones,
      // so that the value and the standard error describe the same composite.
      mc.forms[f].constants.value = c.value;
    } else {
      c = link::rule_jacobian(paths, opt.rule, forward, reverse);
    }
    if (auto V = covariance({c})) {
      // For one composite the matrix is 2 by 2: entry 0 is the variance of A, entry 1 the
      // covariance, entry 3 the variance of K. Rounding can leave a variance of about 0 slightly
      // negative, and the max keeps the root from becoming NaN.
      se.se_A = std::sqrt(std::max((*V)[0], 0.0));
      se.se_K = std::sqrt(std::max((*V)[3], 0.0));
      se.cov_AK = (*V)[1];
    } else {
      se.failed = 1;
    }
    if (opt.test_paths && paths.size() >= 2) {
      std::vector<link::ComposedJacobian> each;
      for (const link::Path& p : paths) each.push_back(link::along_jacobian(p, forward, reverse));
      // Recorded even when the covariance cannot be had; test then stays as it was made, and the
      // form and its number of paths are still reported.
      PathTest t;
      t.form = f;
      t.paths = paths.size();
      if (auto V = covariance(each)) {
        // d = (c_k - c_1) for k >= 2, V_d = L V L'.
        const std::size_t n = 2 * paths.size(), k = n - 2;
        std::vector<double> d(k), Vd(k * k);
        // The contrast matrix, worked out instead of stored. For two paths it has the rows (-1, 0,
        // 1, 0) and (0, -1, 0, 1), which give A2 - A1 and K2 - K1. Even rows are about A and odd
        // rows about K, hence the row % 2 for the column of the first path.
        auto L = [&](std::size_t row, std::size_t col) {
          return col == row + 2 ? 1.0 : col == row % 2 ? -1.0 : 0.0;
        };
        for (std::size_t i = 0; i < k; ++i) {
          // Two entries of d per path after the first: i = 0 and 1 belong to the second path, i =
          // 2 and 3 to the third.
          const link::Constants& ci = each[i / 2 + 1].value;
          d[i] = i % 2 == 0 ? ci.A - each[0].value.A : ci.K - each[0].value.K;
        }
        for (std::size_t i = 0; i < k; ++i)
          for (std::size_t j = 0; j < k; ++j) {
            double s = 0;
            for (std::size_t a = 0; a < n; ++a)
              for (std::size_t b = 0; b < n; ++b) s += L(i, a) * (*V)[a * n + b] * L(j, b);
            Vd[i * k + j] = s;
          }
        t.test = link::wald_test(d, Vd);
      }
      mc.path_tests.push_back(t);
    }
  }
  // Rings belong to the plan and not to a form, so they are tested once per method, after the
  // forms.
  if (opt.test_identity)
    for (const link::Path& ring : link::rings(plan.forms.size(), plan.edges())) {
      RingTest t;
      t.ring = ring;
      t.start = edges[ring.front().edge].from;
      const link::ComposedJacobian c = link::along_jacobian(ring, forward, reverse);
      t.round = c.value;
      if (auto V = covariance({c})) {
        // Going once round a ring should bring a scale back to itself, A = 1 and K = 0, so these
        // are the distances from that. A round of (1.02, -0.03) gives d = (0.02, -0.03).
        const double d[2] = {c.value.A - 1, c.value.K};
        t.test = link::wald_test(d, *V);
      }
      mc.ring_tests.push_back(t);
    }
}

}  // namespace

namespace {

// Every row linked (and, where a path takes it backward, linked again with its files swapped),
// each form's file read once whatever the rows that name it. Returns the rows taken backward.
std::vector<bool> link_rows(const Plan& plan, const ChainOptions& opt, ChainResult& out) {
  // Needs out.links already sized to the rows and out.paths already found. Each pass of the
  // parallel loop writes to its own element of out.links, and reversed is filled beforehand and
  // only read by the threads.
  const std::size_t rows = plan.rows.size();
  // The rows some path takes against their direction: estimated again with the files swapped.
  std::vector<bool> reversed(rows, false);
  // Under the other rule no row is marked, and every backward step later uses the inverse of the
  // forward constants.
  if (opt.backward == link::BackwardRule::Estimate)
    for (const std::vector<link::Path>& paths : out.paths)
      for (const link::Path& p : paths)
        for (const link::Step& s : p)
          if (!s.forward) reversed[s.edge] = true;
  // Every form's file read once, whatever the rows that name it (the plan gave them one file and
  // one set of reading options).
  link::SourceCache cache;
  link::for_each_index(rows, opt.threads, [&](std::size_t i) {
    link::stop_if_asked(opt.cancel);
    const PlanRow& row = plan.rows[i];
    try {
      out.links[i].linking = link::load_linking(*row.request, row.files, plan.dir, &cache);
      // Without pairwise methods the row is still loaded, since the simultaneous fits need its
      // items and anchors; its results stay empty.
      out.links[i].results = opt.pairwise ? link::solve(out.links[i].linking.problem) : std::vector<link::MethodResult>{};
      if (opt.pairwise && reversed[i]) out.links[i].reverse = link::solve(link::swapped(out.links[i].linking.problem));
    } catch (const link::UsageError& e) {
      // Each kind of error is thrown again as its own kind, with the plan row put in front,
      // because a wrong plan and bad data lead to different exit statuses.
      throw link::UsageError(plan.where(row) + ": " + e.what());
    } catch (const link::DataError& e) {
      throw link::DataError(plan.where(row) + ": " + e.what());
    }
  }, link::start_thread, link::kShareLongWork);

  // Read after the loop has ended, when no thread can add to the count any more.
  out.files_read = cache.reads();

  return reversed;
}

// Each form's items as read, from the first row that names it. The plan gave every row the same
// file and reading options; a categories file may still give a form read with a format other
// counts as FROM in one row than as TO in another, which is an error naming both rows.
void take_sources(const Plan& plan, ChainResult& out) {
  // The pointers stored are not owned: the items belong to the linkings in out.links, which must
  // stay as long as out.sources is used.
  const std::size_t rows = plan.rows.size();
  out.sources.assign(plan.forms.size(), nullptr);
  std::vector<int> first_row(plan.forms.size(), 0);
  for (std::size_t i = 0; i < rows; ++i) {
    const PlanRow& row = plan.rows[i];
    for (auto [f, src] : {std::pair{row.from, out.links[i].linking.from.get()}, std::pair{row.to, out.links[i].linking.to.get()}}) {
      // The first row that names the form sets the reference; later rows are compared with it and
      // do not replace it.
      if (!out.sources[f]) {
        out.sources[f] = src;
        first_row[f] = row.row;
        continue;
      }
      const std::vector<link::Item>& a = out.sources[f]->items;
      const std::vector<link::Item>& b = src->items;
      const std::string at = plan.name + ": form " + plan.forms[f] + " is read differently in row " +
                             std::to_string(first_row[f]) + " and row " + std::to_string(row.row) + ": ";
      // The sizes come first, because the loop below walks both lists with one index.
      if (a.size() != b.size())
        throw link::DataError(at + std::to_string(a.size()) + " items and " + std::to_string(b.size()) +
                              " (check the categories files)");
      for (std::size_t k = 0; k < a.size(); ++k) {
        // Items are compared by model and by number of categories, not by their parameter values.
        const std::size_t ca = link::face(a[k]).categories(a[k]), cb = link::face(b[k]).categories(b[k]);
        if (ca != cb || a[k].model != b[k].model)
          throw link::DataError(at + "its item " + std::to_string(k + 1) + " has " + std::to_string(ca) +
                                " categories and " + std::to_string(cb) + " (check the categories files)");
      }
    }
  }
}

// The delta method's covariance of each form, from the rows that name it (they must agree); none
// for the other standard errors.
std::vector<const link::ParamCovariance*> form_covariances(const Plan& plan, const ChainOptions& opt,
                                                           const ChainResult& out) {
  // The checks on the options come first and apply whatever the plan holds. The pointers returned
  // are indexed by form and point into the linkings' problems, so they last no longer than
  // out.links.
  const std::size_t rows = plan.rows.size();
  if (opt.rule == link::PathRule::WeightedBisector && opt.se != link::SeKind::Delta)
    throw link::UsageError("--paths weighted-bisector weighs the paths by the delta method's covariance: give --se "
                           "delta and the forms' covariance files");
  if ((opt.test_paths || opt.test_identity) && opt.se != link::SeKind::Delta)
    throw link::UsageError("--test compares paths and rings by the delta method's covariance: give --se delta and "
                           "the forms' covariance files");
  // The delta method: one covariance per form, from the rows that name it (they must agree).
  std::vector<const link::ParamCovariance*> form_cov(plan.forms.size(), nullptr);
  if (opt.se == link::SeKind::Delta) {
    std::vector<int> given_in(plan.forms.size(), 0);
    for (std::size_t i = 0; i < rows; ++i) {
      const link::Problem& p = out.links[i].linking.problem;
      for (auto [f, cov] : {std::pair{plan.rows[i].from, p.from_cov.get()}, std::pair{plan.rows[i].to, p.to_cov.get()}}) {
        // A row may leave the covariance out. That is no disagreement with a row that gives it,
        // and the form is then covered by the other row.
        if (!cov) continue;
        const link::ParamCovariance* had = form_cov[f];
        // Compared by content, since two rows may hold separate copies of the same matrix. The
        // values must be exactly equal, without a tolerance.
        if (had && (had->items != cov->items || had->params != cov->params || had->values != cov->values))
          throw link::DataError(plan.name + ": form " + plan.forms[f] + " has one covariance in row " +
                                std::to_string(given_in[f]) + " and another in row " + std::to_string(plan.rows[i].row));
        if (!had) form_cov[f] = cov, given_in[f] = plan.rows[i].row;
      }
    }
    // One covariance is enough to go on; a form without any keeps a null pointer, which
    // delta_chain and haberman_delta are handed as it is.
    if (std::none_of(form_cov.begin(), form_cov.end(), [](const link::ParamCovariance* c) { return c != nullptr; }))
      throw link::UsageError("--se delta needs the covariance of some form's item parameters: plan columns from_cov "
                             "and to_cov");
  }
  return form_cov;
}

// Each link's replicates for the standard errors, by method: bootstrap samples or leave-one-out
// sets, every row's forward, then (rows + i) taken backward.
std::vector<std::vector<std::vector<link::Constants>>> link_replicates(const Plan& plan, const ChainOptions& opt,
                                                                       const ChainResult& out,
                                                                       const std::vector<bool>& reversed) {
  const std::size_t rows = plan.rows.size();
  // Each link's replicates for the standard errors: bootstrap samples or leave-one-out sets.
  const std::size_t methods = rows > 0 ? out.links.front().results.size() : 0;
  // Every row's replicates forward, then (rows + i) taken backward.
  std::vector<std::vector<std::vector<link::Constants>>> reps(methods, std::vector<std::vector<link::Constants>>(2 * rows));
  if (opt.se != link::SeKind::None)
    for (std::size_t i = 0; i < rows; ++i) {
      // All rows are checked before any replicate is solved, so the error names the first short
      // row in plan order. Three anchors leave two for each jackknife fit, while with two just one
      // would remain.
      const std::size_t n = out.links[i].linking.problem.from.size();
      if (opt.se == link::SeKind::Jackknife && n < 3)
        throw link::DataError(plan.where(plan.rows[i]) + ": the jackknife needs at least 3 anchor items, not " +
                              std::to_string(n));
      if (opt.se == link::SeKind::Bootstrap && n < 2)
        throw link::DataError(plan.where(plan.rows[i]) + ": the bootstrap needs at least 2 anchor items, not " +
                              std::to_string(n));
    }
  if (opt.se != link::SeKind::None && methods > 0) {
    // One job is one replicate of one row, a finer division than by row, so a plan with few rows
    // still keeps all threads busy. For the jackknife, rows with 3 and 4 anchors make 7 jobs; for
    // the bootstrap, two rows with 200 samples make 400.
    struct Job {
      std::size_t row, rep;
    };
    std::vector<Job> jobs;
    for (std::size_t i = 0; i < rows; ++i) {
      const std::size_t n = out.links[i].linking.problem.from.size();
      const std::size_t count = opt.se == link::SeKind::Jackknife ? n : static_cast<std::size_t>(opt.bootstrap);
      for (std::size_t r = 0; r < count; ++r) jobs.push_back({i, r});
    }
    // Each job writes to its own slot, and the slots are read after the loop in job order. The
    // replicates are therefore the same whatever the number of threads.
    std::vector<std::vector<link::Constants>> slot(jobs.size()), reverse_slot(jobs.size());
    link::for_each_index(jobs.size(), opt.threads, [&](std::size_t j) {
      link::stop_if_asked(opt.cancel);
      const link::Problem& p = out.links[jobs[j].row].linking.problem;
      const std::size_t n = p.from.size();
      std::vector<std::size_t> picks;
      if (opt.se == link::SeKind::Bootstrap) {
        // The sample depends on the seed, the row number and the replicate number, not on the
        // thread or on the order of the jobs. simultaneous_se draws from the same seeds.
        picks = link::bootstrap_picks(row_seed(opt.seed, plan.rows[jobs[j].row].row), jobs[j].rep, n);
      } else {
        for (std::size_t k = 0; k < n; ++k)
          if (k != jobs[j].rep) picks.push_back(k);
      }
      slot[j] = constants_of(link::try_solve(p, picks), methods);
      // The swapped problem is solved on the same picks, so that replicate r forward and replicate
      // r backward describe one sample and can be combined in one composite.
      if (reversed[jobs[j].row]) reverse_slot[j] = constants_of(link::try_solve(link::swapped(p), picks), methods);
    }, link::start_thread, link::kShareLongWork);
    for (std::size_t j = 0; j < jobs.size(); ++j)
      for (std::size_t m = 0; m < methods; ++m) {
        // Jobs were listed by row and then by replicate, so the entry appended here is replicate
        // number rep of its row.
        reps[m][jobs[j].row].push_back(slot[j][m]);
        // A backward step's replicate: the swapped linking's on the same sample, or the inverse.
        if (!reverse_slot[j].empty() && !link::is_moment(out.links[jobs[j].row].results[m].method))
          reps[m][rows + jobs[j].row].push_back(reverse_slot[j][m]);
        else
          reps[m][rows + jobs[j].row].push_back(link::backward(slot[j][m]));
      }
  }
  return reps;
}

// Each method's chain: every form's constants composed along its paths, with their standard errors.
void compose_chains(const Plan& plan, const ChainOptions& opt,
                    const std::vector<std::vector<std::vector<link::Constants>>>& reps,
                    const std::vector<const link::ParamCovariance*>& form_cov, ChainResult& out) {
  // Takes the number of methods from reps, which link_replicates sizes even when it makes no
  // replicates. With no pairwise method out.chains stays empty, and applied_constants falls back
  // on the simultaneous fits.
  const std::size_t rows = plan.rows.size();
  const std::size_t methods = reps.size();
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
        // Taken as solved, also when the method did not converge, which warn reports later. The
        // replicates are stricter, as constants_of turns an unusable one into NaN.
        full[i] = {l.results[m].A, l.results[m].K};
        full[rows + i] = !l.reverse.empty() && !link::is_moment(l.results[m].method)
                             ? link::Constants{l.reverse[m].A, l.reverse[m].K}
                             : link::backward(full[i]);
      }
      for (std::size_t f = 0; f < plan.forms.size(); ++f) {
        FormResult fr;
        const std::vector<link::Path>& paths = out.paths[f];
        // Composes one form from any set of link constants in the layout of full, so the bootstrap
        // and the jackknife can repeat the composition on each replicate. paths is held by
        // reference into out.paths, which does not change while the chains are built.
        link::Composite composite = [&paths, rule = opt.rule, rows](std::span<const link::Constants> e) {
          return link::form_constants(paths, e.first(rows), rule, e.subspan(rows)).value;
        };
        fr.constants = link::form_constants(paths, std::span(full).first(rows), opt.rule, std::span(full).subspan(rows));
        if (opt.se == link::SeKind::Bootstrap) fr.se = link::composed_bootstrap(composite, full, reps[m]);
        // rows tells the jackknife where the backward half of full starts: entries i and rows + i
        // come from the same anchors of one link.
        if (opt.se == link::SeKind::Jackknife) fr.se = link::composed_jackknife(composite, full, reps[m], rows);
        mc.forms.push_back(std::move(fr));
      }
      // Comes after the loop because it fills in the entries of mc.forms and, under the weighted
      // rule, replaces their constants.
      if (opt.se == link::SeKind::Delta) delta_chain(plan, out, m, full, form_cov, opt, mc);
      out.chains.push_back(std::move(mc));
    }
}

}  // namespace

// Each step rests on the ones before it. The paths show which rows are taken backward, the
// linkings supply the items and covariances, and the replicates are composed into the chains. The
// simultaneous fits come last and use the anchors and items of the same linkings, not the chains.
// An error in any step ends the run without a result.
ChainResult run_chain(const Plan& plan, const ChainOptions& opt) {
  ChainResult out;
  out.links.resize(plan.rows.size());
  out.paths = link::paths_to_base(plan.forms.size(), plan.edges(), plan.base);
  const std::vector<bool> reversed = link_rows(plan, opt, out);
  take_sources(plan, out);
  const std::vector<const link::ParamCovariance*> form_cov = form_covariances(plan, opt, out);
  const auto reps = link_replicates(plan, opt, out, reversed);
  compose_chains(plan, opt, reps, form_cov, out);
  if (opt.haberman || opt.haberman_robust) {
    const link::CommonItems items = common_items(plan, out);
    // The plain fit is made before the robust one, an order that applied_constants relies on when
    // it takes the last.
    for (bool robust : {false, true})
      if (robust ? opt.haberman_robust : opt.haberman) out.simultaneous.push_back(link::haberman(items, plan.base, robust));
    if (opt.se == link::SeKind::Jackknife || opt.se == link::SeKind::Bootstrap)
      out.simultaneous_se = simultaneous_se(plan, items, out.simultaneous, opt);
    // The delta method makes no refits, so the counts are 0 and there is no failure to tell. One
    // entry is added per fit, in the order of out.simultaneous, as the readers match the two by
    // index.
    if (opt.se == link::SeKind::Delta)
      for (const link::HabermanResult& h : out.simultaneous)
        out.simultaneous_se.push_back({link::haberman_delta(items, plan.base, h.robust, form_cov), 0, 0, {}});
  }
  return out;
}

std::vector<FitSe> simultaneous_se(const Plan& plan, const link::CommonItems& items,
                                   const std::vector<link::HabermanResult>& fits, const ChainOptions& opt) {
  // The links of items stand in the order of the plan's rows, one for each, so i serves for both.
  const std::size_t rows = items.links.size(), forms = items.names.size();
  // The refits: bootstrap sample r of every row at once, or one anchor pair of one row left out.
  struct Job {
    std::size_t row, rep;
  };
  // In a bootstrap job row is not used and stays 0, as each refit resamples all rows together. The
  // jackknife makes one job per anchor pair: links with 10 and 12 pairs give 22 refits.
  std::vector<Job> jobs;
  if (opt.se == link::SeKind::Bootstrap)
    for (std::size_t r = 0; r < static_cast<std::size_t>(opt.bootstrap); ++r) jobs.push_back({0, r});
  else
    for (std::size_t i = 0; i < rows; ++i)
      for (std::size_t k = 0; k < items.links[i].pairs.size(); ++k) jobs.push_back({i, k});
  std::vector<std::uint64_t> seeds(rows);
  // Worked out once here, since row_seed runs through the outputs from the start on every call.
  for (std::size_t i = 0; i < rows; ++i) seeds[i] = row_seed(opt.seed, plan.rows[i].row);
  // slot[j][m]: refit j of fit m, by form (NaN where it failed); why[j][m]: its error.
  std::vector<std::vector<std::vector<link::Constants>>> slot(jobs.size());
  std::vector<std::vector<std::string>> why(jobs.size());
  link::for_each_index(jobs.size(), opt.threads, [&](std::size_t j) {
    link::stop_if_asked(opt.cancel);
    // A refit keeps the items and changes how often each pair counts. For three pairs the picks 0,
    // 0, 2 become the counts 2, 0, 1; the jackknife gives every pair 1 and the one left out 0.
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
    // Starts as NaN and is filled only once the whole refit is accepted, so a failed refit leaves
    // no form with a value that looks sound.
    slot[j].assign(fits.size(), std::vector<link::Constants>(forms, {link::kNaN, link::kNaN}));
    why[j].resize(fits.size());
    for (std::size_t m = 0; m < fits.size(); ++m) {
      // A refit may fail on its data without ending the run: the reason is noted and the next fit
      // tried. Errors of other kinds pass through, and the check for a stop stands outside the
      // try.
      try {
        const link::HabermanResult h = link::haberman_refit(items, plan.base, fits[m].robust, counts);
        // Judged as strictly as the full fit: constants from a reweighting that ran out of passes
        // would distort the spread.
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
  }, link::start_thread, link::kShareLongWork);

  std::vector<FitSe> out(fits.size());
  for (std::size_t m = 0; m < fits.size(); ++m) {
    FitSe& se = out[m];
    se.refits = static_cast<int>(jobs.size());
    for (std::size_t j = 0; j < jobs.size(); ++j) {
      if (why[j][m].empty()) continue;
      // Counts every failure but keeps the first message only. This runs after the threads are
      // done, so the first is the lowest job number and the text is the same on each run. Numbers
      // are shown from 1: rep 0 is bootstrap sample 1.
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
        // Failed refits stay in the list as NaN, so refit_bootstrap gets one entry per sample
        // along with the full fit's constants.
        for (std::size_t j = 0; j < jobs.size(); ++j) each[j] = slot[j][m][f];
        s = link::refit_bootstrap(each, {fits[m].A[f], fits[m].K[f]});
      } else {
        // Grouped by row because the jackknife leaves out one pair of one link at a time, and each
        // link has its own number of pairs.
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

// Brings the linkings into the form the simultaneous fit takes: the names and items by form, and
// for each row the pairs of positions that are the same item. take_sources must have run first,
// since every entry of r.sources is followed here.
link::CommonItems common_items(const Plan& plan, const ChainResult& r) {
  link::CommonItems c;
  c.names = plan.forms;
  for (const link::ItemSource* s : r.sources) c.items.push_back(s->items);
  for (std::size_t i = 0; i < plan.rows.size(); ++i) {
    link::CommonItems::Link l;
    l.from = plan.rows[i].from;
    l.to = plan.rows[i].to;
    const link::Linking& L = r.links[i].linking;
    // The two anchor lists run in parallel, entry k of one matching entry k of the other, so they
    // must have the same length.
    for (std::size_t k = 0; k < L.from_anchors.size(); ++k) l.pairs.push_back({L.from_anchors[k], L.to_anchors[k]});
    c.links.push_back(std::move(l));
  }
  return c;
}

}  // namespace vordex::chain
