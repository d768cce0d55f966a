// Jackknife and bootstrap standard errors and robust-z anchor screening on top of solve.
#include "engine/uncertainty.h"

#include "engine/delta.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <exception>
#include <numeric>
#include <sstream>

#include "engine/parallel.h"

namespace vordex::link {

// Links the anchors that picks names, and turns a std::exception from the solver into an empty
// list. The jackknife and the bootstrap read a method absent from the list as a failed sample, so
// one set of anchors that cannot be linked costs a replicate and not the whole run.
std::vector<MethodResult> try_solve(const Problem& p, std::span<const std::size_t> picks, const Solver& solver) {
  try {
    return solver(with_anchors(p, picks));
  } catch (const std::exception&) {
    return {};
  }
}

namespace {

// Sample standard deviation around the mean with the divisor given.
double spread_around_mean(const std::vector<double>& v, double divisor) {
  long double mean = 0;
  for (double x : v) mean += x;
  mean /= static_cast<long double>(v.size());
  long double ss = 0;
  for (double x : v) ss += (x - mean) * (x - mean);
  // The divisor is the caller's: n/(n-1) for the jackknife, the replicates less one for the
  // bootstrap.
  return static_cast<double>(std::sqrt(ss / divisor));
}

std::string join_ids(const std::vector<std::string>& ids) {
  std::string s;
  for (const std::string& id : ids) s += (s.empty() ? "" : ", ") + id;
  return s;
}

}  // namespace

// Interpolates linearly at position (count - 1) * p of the sorted values: for 1, 2, 4, 8 and p =
// 0.25 the position is 0.75, which gives 1 + 0.75 * (2 - 1) = 1.75. p must lie in 0 to 1, since a
// negative position has no index. The values come by copy because they are filtered and sorted
// here.
double quantile(std::vector<double> values, double p) {
  std::erase_if(values, [](double v) { return std::isnan(v); });  // NaN has no place in an order
  if (values.empty()) return kNaN;
  std::sort(values.begin(), values.end());
  const double h = static_cast<double>(values.size() - 1) * p;
  const std::size_t lo = static_cast<std::size_t>(std::floor(h));
  // At p = 1, or with a single value, there is no upper neighbour to interpolate towards.
  if (lo + 1 >= values.size()) return values.back();
  return values[lo] + (h - static_cast<double>(lo)) * (values[lo + 1] - values[lo]);
}

// Solves once with all anchors to learn how many methods there are, then n times with one anchor
// left out. At least 3 anchors are asked for, so that each of those links still has 2.
std::vector<Spread> jackknife(const Problem& p, const Solver& solver) {
  const std::size_t n = p.from.size();
  if (n < 3) throw DataError("the jackknife needs at least 3 anchor items, not " + std::to_string(n));
  const std::vector<MethodResult> full = solver(p);
  std::vector<Spread> out(full.size());
  std::vector<std::vector<double>> as(full.size()), ks(full.size());
  std::vector<std::size_t> picks(n - 1);
  for (std::size_t left_out = 0; left_out < n; ++left_out) {
    for (std::size_t i = 0, k = 0; i < n; ++i)
      if (i != left_out) picks[k++] = i;
    const std::vector<MethodResult> r = try_solve(p, picks, solver);
    for (std::size_t m = 0; m < full.size(); ++m) {
      if (m < r.size() && usable(r[m])) {
        as[m].push_back(r[m].A);
        ks[m].push_back(r[m].K);
      } else {
        ++out[m].failed;
      }
    }
  }
  // The jackknife variance is (n-1)/n times the sum of squares, unlike the usual 1/(n-1), because
  // leave-one-out estimates differ so little from each other. With n = 5 the divisor is 1.25: a
  // sum of squares of 0.05 gives a variance of 0.04 and a standard error of 0.2.
  const double factor = static_cast<double>(n) / static_cast<double>(n - 1);  // divisor n/(n−1)
  for (std::size_t m = 0; m < full.size(); ++m) {
    out[m].replicates = static_cast<int>(as[m].size());
    // The formula needs all n leave-one-out links, so a single failure leaves this method without
    // standard errors; the bootstrap instead goes on with the replicates that worked.
    if (out[m].failed > 0) continue;
    out[m].se_A = spread_around_mean(as[m], factor);
    out[m].se_K = spread_around_mean(ks[m], factor);
  }
  return out;
}

// The state moves by a fixed odd step and the output is a scrambled copy of it; the unsigned
// wraparound is intended.
std::uint64_t SplitMix64::next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// n must not be 0. For n = 10, UINT64_MAX % 10 is 5, so the limit ends at a multiple of 10 and the
// top 6 values are drawn again.
std::uint64_t SplitMix64::below(std::uint64_t n) {
  // Accept only draws under the largest multiple of n that fits, so every residue is equally likely.
  const std::uint64_t limit = UINT64_MAX - UINT64_MAX % n;
  std::uint64_t x;
  do x = next();
  while (x >= limit);
  return x % n;
}

// Draws n anchors with replacement, so an anchor can occur several times or not at all. The picks
// depend on the seed, the replicate and n alone, which lets any thread draw any replicate.
std::vector<std::size_t> bootstrap_picks(std::uint64_t seed, std::size_t replicate, std::size_t n) {
  // Two generator steps separate the seed and the index, so neighbouring seeds and neighbouring
  // replicates start far apart.
  SplitMix64 mix(seed);
  const std::uint64_t base = mix.next();
  SplitMix64 idx(static_cast<std::uint64_t>(replicate));
  SplitMix64 gen(base ^ idx.next());
  std::vector<std::size_t> picks(n);
  for (std::size_t& k : picks) k = static_cast<std::size_t>(gen.below(n));
  return picks;
}

std::vector<Spread> bootstrap(const Problem& p, int replicates, std::uint64_t seed, int threads,
                              const Solver& solver) {
  const std::size_t n = p.from.size();
  if (n < 2) throw DataError("the bootstrap needs at least 2 anchor items, not " + std::to_string(n));
  if (replicates < 2) throw UsageError("the bootstrap needs at least 2 replicates");
  // Solved outside try_solve, so a failure with all the anchors reaches the caller. These
  // estimates are also the centre of the basic intervals.
  const std::vector<MethodResult> full = solver(p);
  const std::size_t methods = full.size();

  // Each replicate's coefficients go to its own slot, so the figures below never depend on
  // which thread linked which sample, or in what order.
  std::vector<std::vector<MethodResult>> reps(static_cast<std::size_t>(replicates));
  // With more than one thread the solver is called concurrently, so it must not change shared
  // state unguarded.
  for_each_index(reps.size(), threads,
                 [&](std::size_t r) { reps[r] = try_solve(p, bootstrap_picks(seed, r, n), solver); });

  std::vector<Spread> out(methods);
  for (std::size_t m = 0; m < methods; ++m) {
    std::vector<double> as, ks;
    for (const auto& r : reps) {
      if (m < r.size() && usable(r[m])) {
        as.push_back(r[m].A);
        ks.push_back(r[m].K);
      } else {
        ++out[m].failed;
      }
    }
    Spread& s = out[m];
    s.replicates = static_cast<int>(as.size());
    // One value has no spread, and its divisor would be 0; the figures keep their defaults.
    if (as.size() < 2) continue;
    s.se_A = spread_around_mean(as, static_cast<double>(as.size() - 1));
    s.se_K = spread_around_mean(ks, static_cast<double>(ks.size() - 1));
    const double a_lo = quantile(as, kIntervalLow), a_hi = quantile(as, kIntervalHigh);
    const double k_lo = quantile(ks, kIntervalLow), k_hi = quantile(ks, kIntervalHigh);
    s.ci_A_low = a_lo, s.ci_A_high = a_hi, s.ci_K_low = k_lo, s.ci_K_high = k_hi;
    // The basic interval reflects the quantiles about the full estimate, so the upper quantile
    // gives the lower end: an estimate of 1.00 with quantiles 0.90 and 1.20 gives 0.80 to 1.10.
    s.basic_A_low = 2 * full[m].A - a_hi, s.basic_A_high = 2 * full[m].A - a_lo;
    s.basic_K_low = 2 * full[m].K - k_hi, s.basic_K_high = 2 * full[m].K - k_lo;
  }
  return out;
}

namespace {

double difficulty(const Item& item) {
  if (item.b.empty()) return kNaN;
  long double sum = 0;
  for (double b : item.b) sum += b;
  return static_cast<double>(sum / static_cast<long double>(item.b.size()));
}

// The mean/sigma link of the anchors still in: the difficulty differences are taken after it, so
// that a slope coefficient away from 1 does not make every anchor far from the middle look drifted.
MethodResult moment_link(const Problem& p, const std::vector<std::size_t>& kept) {
  Problem q = with_anchors(p, kept);
  // One method is asked for, so front() is its result, whatever methods the caller's problem
  // lists.
  q.methods = {Method::MeanSigma};
  q.symmetric = false;
  return solve(q).front();
}

// z of each value, or false when the values have no spread to scale by (IQR 0).
bool robust_z(const std::vector<double>& d, std::vector<double>& z) {
  // Median and quartiles are used because an outlier hardly moves them. For 0, 0.1, 0.2, 0.3, 2
  // the median is 0.2 and the IQR 0.2, so the last value gets 1.8 / (0.2 * kIqrScale),
  // undiminished by its own size.
  const double median = quantile(d, 0.5);
  const double iqr = quantile(d, 0.75) - quantile(d, 0.25);
  z.assign(d.size(), kNaN);
  // Written as a negation so that a NaN IQR, from an empty or all-NaN list, also ends here with
  // every z NaN.
  if (!(iqr > 0) || !std::isfinite(iqr)) return false;
  for (std::size_t i = 0; i < d.size(); ++i) z[i] = (d[i] - median) / (kIqrScale * iqr);
  return true;
}

}  // namespace

// Each round scales the anchors still in, flags the outlying ones, drops them together and links
// again, until a round flags none. Every round that goes on removes at least one anchor, so the
// loop ends.
Screening screen(const Problem& p, double cut, const Solver& solver) {
  // The anchors screened: those with the moment methods' location values (nominal and
  // multiple-choice anchors are kept unscreened); the slopes of those whose slope is free.
  auto screened = [&](std::size_t k) { return face(p.from[k]).moment_role() == MomentRole::Pooled; };
  auto free_slope = [&](std::size_t k) { return screened(k) && face(p.from[k]).free_slopes(); };
  if (std::none_of(p.from.begin(), p.from.end(),
                   [](const Item& it) { return face(it).moment_role() == MomentRole::Pooled; }))
    throw UsageError("--screen robust-z needs 1PL, 2PL, 3PL, graded, GPCM or PCM anchors, not only nominal or "
                     "multiple-choice ones");
  const std::size_t n = p.from.size();
  Screening out;
  out.cut = cut;
  out.kept.resize(n);
  std::iota(out.kept.begin(), out.kept.end(), std::size_t{0});
  std::vector<MethodResult> current = solver(with_anchors(p, out.kept));
  const bool slopes = std::any_of(out.kept.begin(), out.kept.end(), free_slope);
  for (;;) {
    ScreenRound round;
    round.before = current;
    std::vector<double> db, da, zb, za;
    const MethodResult scale = moment_link(p, out.kept);
    round.scale_A = scale.A;
    round.scale_K = scale.K;
    // The values of the screened anchors only, z of the others NaN (never flagged).
    std::vector<std::size_t> with_b, with_a;
    for (std::size_t i = 0; i < out.kept.size(); ++i) {
      // i counts within this round's lists, k within the problem, where from[k] and to[k] are the
      // same anchor.
      std::size_t k = out.kept[i];
      // With A = 1.1 and K = 0.2, a FROM difficulty of 1.0 is expected at 1.3; a TO difficulty of
      // 1.6 leaves 0.3.
      db.push_back(screened(k) ? difficulty(p.to[k]) - (scale.A * difficulty(p.from[k]) + scale.K) : kNaN);
      // The scale's A is not needed here: it would shift every log ratio by the same amount, which
      // the median takes away.
      da.push_back(screened(k) ? std::log(p.to[k].a / p.from[k].a) : kNaN);
      if (screened(k)) with_b.push_back(i);
      if (free_slope(k)) with_a.push_back(i);
    }
    // Scales only the chosen anchors, then puts each z back at its place in the full list.
    auto z_of = [&](const std::vector<double>& all, const std::vector<std::size_t>& which, std::vector<double>& z) {
      std::vector<double> v, zv;
      for (std::size_t i : which) v.push_back(all[i]);
      bool ok = robust_z(v, zv);
      z.assign(all.size(), kNaN);
      for (std::size_t j = 0; j < which.size(); ++j) z[which[j]] = zv[j];
      return ok;
    };
    round.difficulty_scaled = z_of(db, with_b, zb);
    round.slope_scaled = slopes && z_of(da, with_a, za);
    // z_of did not run, yet za is indexed for every anchor below.
    if (!slopes) za.assign(da.size(), kNaN);
    std::vector<std::size_t> keep;
    for (std::size_t i = 0; i < out.kept.size(); ++i) {
      AnchorZ z{out.kept[i], p.from[out.kept[i]].id, db[i], da[i], zb[i], za[i], false};
      z.flagged = std::fabs(zb[i]) > cut || std::fabs(za[i]) > cut;  // NaN compares false
      if (z.flagged)
        round.flagged.push_back(z.id);
      else
        keep.push_back(out.kept[i]);
      round.anchors.push_back(std::move(z));
    }
    if (round.flagged.empty()) {
      round.after = current;
      out.rounds.push_back(std::move(round));
      return out;
    }
    // Counts the drops of all rounds against the original n, before anything is linked again. With
    // n = 7 the limit is 3, so 2 earlier drops and 2 new flags fail; with n = 6, dropping 3 still
    // passes.
    if (out.dropped.size() + round.flagged.size() > n / 2) {
      std::vector<std::string> all = out.dropped;
      all.insert(all.end(), round.flagged.begin(), round.flagged.end());
      // Stored before the message is built, so that the failing round is listed too; its flags
      // were copied into all before the move.
      out.rounds.push_back(std::move(round));
      std::ostringstream msg;
      msg << "robust-z screening (cut " << cut << ") would drop " << all.size() << " of the " << n
          << " anchor items, more than half: " << join_ids(all) << ". Rounds:";
      for (std::size_t i = 0; i < out.rounds.size(); ++i)
        msg << (i ? ";" : "") << " " << i + 1 << " of " << out.rounds[i].anchors.size() << " anchors flagged "
            << join_ids(out.rounds[i].flagged);
      msg << ". The way on: a larger cut (--screen robust-z:CUT with CUT above " << cut
          << "), or --anchors without the drifting items";
      throw ScreenFailure(msg.str(), std::move(out));
    }
    out.dropped.insert(out.dropped.end(), round.flagged.begin(), round.flagged.end());
    out.kept = std::move(keep);
    current = solver(with_anchors(p, out.kept));
    round.after = current;
    out.rounds.push_back(std::move(round));
  }
}

// The stop is asked about before each link, so a link under way runs to its end. The pointer is
// kept, so cancel must outlive the returned solver.
Solver checked(const Solver& solver, const Cancel* cancel) {
  if (!cancel) return solver;
  return [solver, cancel](const Problem& p) {
    stop_if_asked(cancel);
    return solver(p);
  };
}

Analysis analyse(const Problem& p, const AnalysisOptions& o, const Solver& unchecked) {
  const Solver solver = checked(unchecked, o.cancel);
  Analysis a;
  a.se = o.se;
  a.seed = o.seed;
  // Declared out here because base may point to it until the end of the function.
  Problem screened;
  const Problem* base = &p;
  if (o.screen_cut) {
    a.screening = screen(p, *o.screen_cut, solver);
    // The last round flagged nothing, so its link is the one of the anchors kept.
    a.results = a.screening->rounds.back().after;
    screened = with_anchors(p, a.screening->kept);
    base = &screened;
  } else {
    a.results = solver(p);
  }
  // The standard errors are taken on the kept anchors with the screening held fixed: it is not
  // repeated within the samples.
  if (o.se == SeKind::Jackknife) a.spread = jackknife(*base, solver);
  if (o.se == SeKind::Delta) a.spread = delta_spread(*base, a.results);
  if (o.se == SeKind::Bootstrap) {
    a.spread = bootstrap(*base, o.bootstrap, o.seed, o.threads, solver);
    a.bootstrap_replicates = o.bootstrap;
  }
  // The samples linked after a stop was asked failed at once: none of the figures stands.
  stop_if_asked(o.cancel);
  return a;
}

}  // namespace vordex::link
