// One equating: the link, the conversions and their bootstrap standard errors.
#include "equate/equating.h"

#include "engine/equate_delta.h"

#include "engine/chain.h"

#include <cmath>
#include <sstream>

namespace vordex::equate {

using link::DataError;

namespace {

// Copies the items at these positions, in the order of the positions and not of the list; a
// repeated position gives a repeated item. Positions are not checked, so each must be below
// items.size().
std::vector<link::Item> picked(const std::vector<link::Item>& items, const std::vector<std::size_t>& at) {
  std::vector<link::Item> out;
  out.reserve(at.size());
  for (std::size_t i : at) out.push_back(items[i]);
  return out;
}

// The equatings asked for, with the coefficients (A, K).
struct Run {
  // The request and the loaded data are held by reference and must outlive the Run; the picked
  // items are its own copies.
  const Request& r;
  const Loaded& L;
  std::vector<link::Item> from, to;

  // The forms depend on the coefficients, so they are built anew for each pair (A, K): once for
  // the estimate and once for each bootstrap link.
  link::EquatingForms forms(double A, double K) const { return link::equating_forms(from, to, A, K, r.score); }
  // A population given on the FROM scale moves with the link and has to be carried again for each
  // (A, K). One already on the TO scale stays as it is.
  link::Population pop1(double A, double K) const { return L.pop1_from ? link::carried_population(L.pop1, A, K) : L.pop1; }
  // threads: for the points of one equating (a bootstrap sample's equating takes one, the samples
  // themselves being spread over the threads).
  std::vector<link::TrueScoreRow> tse(const link::EquatingForms& f, int threads = 1) const {
    // A null pointer, not an empty list, says that no true scores were named on the command line.
    return link::true_score_equating(f, L.tse_low, r.true_scores_given ? &r.true_scores : nullptr, threads);
  }
  std::vector<link::ObservedScoreRow> ose(const link::EquatingForms& f, const link::Population& p1,
                                          int threads = 1) const {
    std::vector<link::ObservedScoreRow> rows = link::observed_score_equating(f, p1, L.pop2, r.synthetic1, r.synthetic2, threads);
    // The lowest score's equivalent the lowest TO score, as some programs set it.
    if (L.ose_lowest && !rows.empty()) rows.front().equivalent = f.to.min;
    return rows;
  }
};

}  // namespace

// Works in a fixed order: the link, the forms on the TO scale, the conversions, then their
// standard errors, which need the finished rows. Unusable coefficients throw before any form is
// built; missing convergence does not throw and stays marked in the outcome.
Outcome compute(const Request& r, const Loaded& L, int threads, const link::Cancel* cancel) {
  Outcome o;
  const link::Problem& pb = L.linking.problem;
  link::MethodResult estimate;  // the link as estimated (before an inversion)
  // Only A is tested, and K is read along with it: a request that sets A must set K too.
  o.given = r.A.has_value();
  if (o.given) {
    o.link.A = *r.A;
    o.link.K = *r.K;
  } else {
    link::AnalysisOptions ao = link::analysis_options(r.link);
    ao.se = link::SeKind::None;  // the equivalents take their own bootstrap below
    ao.threads = threads;
    ao.cancel = cancel;
    // Estimated TO onto FROM and inverted, when the equatings are paired so.
    link::Analysis a = link::analyse(L.link_inverted ? link::swapped(pb) : pb, ao);
    // This copy has to be taken before the loop below inverts the results, because the delta
    // method is given the link in the direction it was estimated, with a flag for the inversion.
    for (const link::MethodResult& m : a.results)
      if (m.method == pb.methods.front() && m.symmetric == pb.symmetric) estimate = m;
    if (L.link_inverted)
      for (link::MethodResult& m : a.results) {
        // Turns the line round, as y = 2x + 1 becomes x = 0.5y - 0.5. Only A and K are replaced;
        // the convergence flag and iteration count still describe the linking as it was run.
        const link::Constants c = link::backward({m.A, m.K});
        m.A = c.A, m.K = c.K;
      }
    o.screening = a.screening;
    const bool symmetric = pb.symmetric;
    bool found = false;
    // One method can have a symmetric and a non-symmetric result, so both fields must match the
    // request.
    for (const link::MethodResult& m : a.results)
      if (m.method == pb.methods.front() && m.symmetric == symmetric) {
        o.link = m;
        found = true;
      }
    if (!found) throw DataError("the linking gave no result for " + r.link_method);
    // Stops here because the forms, the populations and every equivalent are computed from these
    // two numbers.
    if (!link::usable_constants(o.link.A, o.link.K))
      throw DataError(link::method_label(o.link) + " gave no coefficients to equate with (A " + std::to_string(o.link.A) +
                      ", K " + std::to_string(o.link.K) + ")");
  }
  Run run{r, L, picked(L.linking.from->items, L.from_items), picked(L.linking.to->items, L.to_items)};
  o.forms = run.forms(o.link.A, o.link.K);
  if (r.tse) o.tse = run.tse(o.forms, threads);
  if (r.ose) {
    // Kept in the outcome on the TO scale, beside population 2, since the delta method and the
    // report read both from there.
    o.pop1 = run.pop1(o.link.A, o.link.K);
    o.pop2 = L.pop2;
    o.ose = run.ose(o.forms, o.pop1, threads);
  }
  // One NaN per row from the start, so the reports can index the errors by row even when none were
  // asked for.
  o.tse_se.assign(o.tse.size(), link::kNaN);
  o.ose_se.assign(o.ose.size(), link::kNaN);
  if (r.se_delta) {
    // The problem is not swapped here, unlike for the bootstrap; the inversion is passed as a
    // flag. The kept positions come from the analysis, which may have run on the swapped problem,
    // so swapping must leave the order of the anchors alone.
    link::Problem base = pb;
    if (o.screening) base = link::with_anchors(base, o.screening->kept);
    o.delta = true;
    // A given link was not estimated from the anchors, so there is no estimate to pass, and null
    // says so.
    const link::MethodResult* moving = o.given ? nullptr : &estimate;
    if (r.tse) o.tse_se = link::true_score_delta_se(base, moving, L.link_inverted, run.from, run.to, o.tse, o.link.A, o.link.K);
    if (r.ose)
      o.ose_se = link::observed_score_delta_se(
          base, moving, L.link_inverted, run.from, run.to,
          {o.forms, o.pop1, L.pop1_from, o.pop2, r.synthetic1, r.synthetic2, L.ose_lowest}, o.link.A, o.link.K,
          threads, cancel);
  }
  if (r.se_bootstrap) {
    // The anchors the screening kept, when it ran: the samples are drawn from them, as in link.
    link::Problem base = L.link_inverted ? link::swapped(pb) : pb;
    if (o.screening) base = link::with_anchors(base, o.screening->kept);
    // Maps one sample's coefficients to a flat list of equivalents, true-score rows first, then
    // observed-score rows. The samples are linked in the estimate's direction, so an inverted link
    // is turned round here before equating.
    auto at = [&](double A, double K) {
      if (L.link_inverted) {
        const link::Constants c = link::backward({A, K});
        A = c.A, K = c.K;
      }
      link::EquatingForms f = run.forms(A, K);
      std::vector<double> eq;
      // A score without a theta still takes its place as NaN; skipping it would shift all later
      // equivalents against their rows.
      if (r.tse)
        for (const link::TrueScoreRow& row : run.tse(f)) eq.push_back(row.converged ? row.equivalent : link::kNaN);
      if (r.ose)
        for (const link::ObservedScoreRow& row : run.ose(f, run.pop1(A, K))) eq.push_back(row.equivalent);
      return eq;
    };
    o.bootstrap = r.link.bootstrap;
    o.seed = r.link.seed;
    // The method and its symmetry are those of the chosen result, so the samples repeat the
    // linking whose coefficients were used.
    o.spread = link::bootstrap_equivalents(base, o.link.method, o.link.symmetric, r.link.bootstrap, r.link.seed, threads, at,
                                           link::checked(link::solve, cancel));
    link::stop_if_asked(cancel);  // the samples after a stop failed at once: no figure stands
    for (std::size_t i = 0; i < o.tse.size() && i < o.spread->se.size(); ++i) o.tse_se[i] = o.spread->se[i];
    // The observed-score errors begin after the true-score ones: with 3 true-score and 4
    // observed-score rows, entries 0 to 2 belong to the first and 3 to 6 to the second.
    for (std::size_t i = 0; i < o.ose.size() && o.tse.size() + i < o.spread->se.size(); ++i)
      o.ose_se[i] = o.spread->se[o.tse.size() + i];
  }
  return o;
}

// Observed-score rows play no part, so without true-score rows the answer rests on the link alone.
bool converged(const Outcome& o) {
  if (!o.given && !o.link.converged) return false;
  for (const link::TrueScoreRow& row : o.tse)
    if (!row.converged) return false;
  return true;
}

std::vector<std::string> warnings(const Outcome& o) {
  std::vector<std::string> out;
  if (!o.given && !o.link.converged)
    out.push_back("the linking " + link::method_label(o.link) + " did not converge (" + std::to_string(o.link.iterations) +
                  " iterations); the equating used its last coefficients");
  for (const link::TrueScoreRow& row : o.tse)
    if (!row.converged) {
      // A stream with 12 digits writes a score of 2.5 as "2.5", where std::to_string would give
      // "2.500000".
      std::ostringstream s;
      s.precision(12);
      s << "true score " << row.score << ": theta not found (" << row.why << ")";
      out.push_back(s.str());
    }
  if (o.spread && o.spread->failed_links > 0)
    out.push_back(std::to_string(o.spread->failed_links) + " of " + std::to_string(o.spread->samples) +
                  " bootstrap samples gave no usable linking and were left out of the standard errors");
  return out;
}

}  // namespace vordex::equate
