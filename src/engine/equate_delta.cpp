// The delta method's standard errors of equated scores: true-score equivalents through the roots
// and the characteristic curves, observed-score equivalents through the Lord-Wingersky
// distributions, the synthetic marginals and the equipercentile step.
#include "engine/equate_delta.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <tuple>
#include <unordered_set>

#include "engine/delta_parts.h"
#include "engine/errors.h"
#include "engine/observed_score.h"
#include "engine/parallel.h"
#include "engine/score_forms.h"
#include "engine/true_score.h"

namespace vordex::link {

std::vector<double> true_score_delta_se(const Problem& pb, const MethodResult* link, bool inverted,
                                        std::span<const Item> from_items, std::span<const Item> to_items,
                                        std::span<const TrueScoreRow> rows, double A, double K) {
  need_covariance(pb);
  need_scores(from_items, to_items);
  const LinkRows links = link_rows(pb, link, inverted);
  const RowGradients &lf = links.from, &lt = links.to;
  // A form's curve at theta with its derivative, and its items' parameter derivatives on its rows.
  auto curve = [](std::span<const Item> items, double theta, const ParamCovariance* cov, double& slope,
                  std::vector<double>& grad) {
    double value = 0;
    slope = 0;
    std::vector<Item> listed;
    std::vector<std::vector<double>> per;
    CurveJets j;
    for (const Item& it : items) {
      const std::vector<double> q = item_param_values(it);
      if (is_logistic(it)) {
        double s = 0;
        logistic_parts(logistic_item(it), &theta, 1, &s);
        logistic_jets(it, theta, s, j);
      } else {
        item_jets(it, q, theta, true, j);
      }
      value += j.v[0];
      slope += j.dx(0);
      if (!cov) continue;
      listed.push_back(it);
      std::vector<double> d(q.size());
      for (std::size_t i = 0; i < q.size(); ++i) d[i] = j.dp(0, i);
      per.push_back(std::move(d));
    }
    grad = cov ? on_rows(listed, per, *cov) : std::vector<double>();
    return value;
  };
  std::vector<double> out;
  for (const TrueScoreRow& row : rows) {
    if (row.interpolated || !row.converged || !std::isfinite(row.theta)) {
      out.push_back(kNaN);
      continue;
    }
    const double theta_T = row.theta, theta_F = (theta_T - K) / A;
    double sF = 0, sT = 0;
    std::vector<double> gF, gT;
    curve(from_items, theta_F, pb.from_cov.get(), sF, gF);
    curve(to_items, theta_T, pb.to_cov.get(), sT, gT);
    double var = 0;
    for (auto [cov, own, lg, from_side] : {std::tuple{pb.from_cov.get(), &gF, &lf, true}, std::tuple{pb.to_cov.get(), &gT, &lt, false}}) {
      if (!cov) continue;
      std::vector<double> g(cov->size());
      for (std::size_t r = 0; r < g.size(); ++r)
        g[r] = (from_side ? -sT * A * (*own)[r] / sF : (*own)[r]) + sT * (theta_F * lg->A[r] + lg->K[r]);
      var += quadratic(*cov, g, g);
    }
    out.push_back(std::sqrt(std::max(var, 0.0)));
  }
  return out;
}

namespace {

// A point of the synthetic population for one form: the TO-scale theta its items (as equated) are
// taken at, the theta of its items as read (the FROM scale for FROM), its weight, and how the TO
// theta of the items as equated moves with the link: d theta = tA dA + tK dK.
struct PointMove {
  double theta, own, weight, tA, tK;
};

// One form's synthetic marginal over the points, and its derivatives: in A and K, and in the
// parameters of every item its covariance lists (item_param_names order).
struct Marginal {
  std::vector<double> f, dA, dK;          // [score]
  std::vector<Item> listed;               // the items as read
  std::vector<std::size_t> params;        // each listed item's number of parameters
  std::vector<std::vector<double>> dp;    // [listed][score * params + parameter]
};

// next = f convolved with p (k entries): next[z] = sum over c of f[z - c] p[c].
void convolve(const std::vector<double>& f, const double* p, std::size_t k, std::vector<double>& next) {
  next.assign(f.size() + k - 1, 0.0);
  for (std::size_t z = 0; z < f.size(); ++z)
    for (std::size_t c = 0; c < k; ++c) next[z + c] += f[z] * p[c];
}

// The items of a form whose parameters a covariance lists, with their values.
struct Listed {
  std::vector<std::size_t> slot;           // [item]: its place among the listed, or SIZE_MAX
  std::vector<Item> items;                 // the items as read
  std::vector<std::vector<double>> values; // item_param_values
};

// One point's terms of a marginal, weighted: the distribution, its derivatives in A and K, and in
// each listed item's parameters ([listed][score * parameters + parameter]).
struct PointTerms {
  std::vector<double> f, dA, dK;
  std::vector<std::vector<double>> dp;
};

void point_terms(const ScoreForm& form, const Listed& listed, const PointMove& pt, bool moves, const Cancel* cancel,
                 PointTerms& out) {
  const std::size_t n = form.items.size();
  const std::size_t scores = std::size_t(form.max - form.min) + 1;
  std::vector<std::array<double, kMaxCategories>> P(n), dP(n);
  std::vector<std::size_t> cats(n);
  for (std::size_t j = 0; j < n; ++j) cats[j] = category_probabilities(form.items[j], pt.theta, P[j].data(), dP[j].data());
  // The distribution of the items before each, kept for every item when some are listed (two
  // alternating otherwise).
  const bool keep = !listed.items.empty();
  std::vector<std::vector<double>> prefix(keep ? n + 1 : 2);
  auto before = [&](std::size_t j) -> std::vector<double>& { return prefix[keep ? j : j % 2]; };
  std::vector<double> fx, next, nextx, suffix, loo, dpc;
  // The distribution (Lord-Wingersky) and its derivative in theta, item by item.
  before(0).assign(1, 1.0);
  fx.assign(1, 0.0);
  for (std::size_t j = 0; j < n; ++j) {
    if (moves) {
      convolve(fx, P[j].data(), cats[j], nextx);
      convolve(before(j), dP[j].data(), cats[j], next);
      for (std::size_t z = 0; z < next.size(); ++z) nextx[z] += next[z];
      fx.swap(nextx);
    }
    convolve(before(j), P[j].data(), cats[j], before(j + 1));
  }
  const std::vector<double>& f = before(n);
  out.f.resize(scores);
  out.dA.assign(scores, 0.0);
  out.dK.assign(scores, 0.0);
  for (std::size_t z = 0; z < scores; ++z) out.f[z] = pt.weight * f[z];
  if (moves)
    for (std::size_t z = 0; z < scores; ++z) {
      out.dA[z] = pt.weight * pt.tA * fx[z];
      out.dK[z] = pt.weight * pt.tK * fx[z];
    }
  out.dp.resize(listed.items.size());
  if (!keep) return;
  // Each listed item's parameters: the distribution of the others (the items before it convolved
  // with those after) against its category probabilities' derivatives, at its own theta.
  CurveJets jets;
  suffix.assign(1, 1.0);
  for (std::size_t j = n; j-- > 0;) {
    if (listed.slot[j] != SIZE_MAX) {
      stop_if_asked(cancel);  // a listed item costs the squared score points: large forms take long
      const std::size_t l = listed.slot[j], np = listed.values[l].size(), k = cats[j];
      const Item& it = listed.items[l];
      if (is_logistic(it)) {
        double s = 0;
        logistic_parts(logistic_item(it), &pt.own, 1, &s);
        logistic_jets(it, pt.own, s, jets);
      } else {
        item_jets(it, listed.values[l], pt.own, false, jets);
      }
      // d P_c / d q_i: the curves are every category, or all but the lowest (1 minus their sum).
      dpc.assign(k * np, 0.0);
      const std::size_t shift = jets.count == k ? 0 : 1;
      for (std::size_t c = shift; c < k; ++c)
        for (std::size_t i = 0; i < np; ++i) {
          dpc[c * np + i] = jets.dp(c - shift, i);
          if (shift) dpc[i] -= jets.dp(c - shift, i);
        }
      loo.assign(prefix[j].size() + suffix.size() - 1, 0.0);
      for (std::size_t a = 0; a < prefix[j].size(); ++a)
        for (std::size_t b = 0; b < suffix.size(); ++b) loo[a + b] += prefix[j][a] * suffix[b];
      std::vector<double>& d = out.dp[l];
      d.assign(scores * np, 0.0);
      for (std::size_t z = 0; z < loo.size(); ++z) {
        const double w = pt.weight * loo[z];
        for (std::size_t c = 0; c < k; ++c)
          for (std::size_t i = 0; i < np; ++i) d[(z + c) * np + i] += w * dpc[c * np + i];
      }
    }
    if (j > 0) {
      convolve(suffix, P[j].data(), cats[j], next);
      suffix.swap(next);
    }
  }
}

// A form's points are shared among the threads when a point's products (about the listed items
// times the squared score points over 4, beside the items times the score points) reach this;
// the points then go in blocks of at most the threads, each block's terms taking at most
// kBlockBytes, and are added in their order whatever the block: the figures do not depend on the
// threads.
constexpr double kThreadedPointWork = 1e5;
constexpr std::size_t kBlockBytes = std::size_t(256) << 20;

Marginal marginal(const ScoreForm& form, std::span<const Item> own, const std::vector<PointMove>& points,
                  const ParamCovariance* cov, int threads, const Cancel* cancel) {
  const std::size_t n = form.items.size();
  const std::size_t scores = std::size_t(form.max - form.min) + 1;
  Marginal m;
  m.f.assign(scores, 0.0);
  m.dA.assign(scores, 0.0);
  m.dK.assign(scores, 0.0);
  Listed listed;
  listed.slot.assign(n, SIZE_MAX);
  if (cov) {
    std::unordered_set<std::string> named(cov->items.begin(), cov->items.end());
    for (std::size_t j = 0; j < n; ++j)
      if (named.count(own[j].id)) {
        listed.slot[j] = listed.items.size();
        listed.items.push_back(own[j]);
        listed.values.push_back(item_param_values(own[j]));
      }
  }
  std::size_t width = 3;  // the doubles of one point's terms per score
  for (const std::vector<double>& v : listed.values) {
    m.params.push_back(v.size());
    m.dp.emplace_back(scores * v.size(), 0.0);
    width += v.size();
  }
  m.listed = listed.items;
  bool moves = false;
  for (const PointMove& pt : points) moves = moves || pt.tA != 0 || pt.tK != 0;
  const double work = double(listed.items.size()) * double(scores) * double(scores) / 4 + double(n) * double(scores);
  std::size_t block = 1;
  if (threads > 1 && work >= kThreadedPointWork)
    block = std::clamp<std::size_t>(kBlockBytes / (width * scores * sizeof(double)), 1, std::size_t(threads));
  std::vector<PointTerms> terms(std::min(block, points.size()));
  for (std::size_t start = 0; start < points.size(); start += block) {
    const std::size_t count = std::min(block, points.size() - start);
    for_each_index(count, int(block), [&](std::size_t i) { point_terms(form, listed, points[start + i], moves, cancel, terms[i]); });
    for (std::size_t i = 0; i < count; ++i) {
      const PointTerms& t = terms[i];
      for (std::size_t z = 0; z < scores; ++z) {
        m.f[z] += t.f[z];
        m.dA[z] += t.dA[z];
        m.dK[z] += t.dK[z];
      }
      for (std::size_t l = 0; l < m.dp.size(); ++l)
        for (std::size_t r = 0; r < m.dp[l].size(); ++r) m.dp[l][r] += t.dp[l][r];
    }
  }
  return m;
}

// The least TO frequency, relative to the cumulative it ends at, an inverse may interpolate across
// for a standard error: near the top the cumulatives are 1 less a tail that rounding leaves about
// 1e-16 of, so a step below this holds fewer than about 7 digits and the equivalent there is
// rounding, not a function of the parameters.
constexpr double kResolvedStep = 1e-9;

// The derivative of a cumulative: the running sum, its last value 0 (the cumulative's is fixed at 1).
void cumulate(std::vector<double>& d, std::size_t stride) {
  for (std::size_t z = 1; z * stride < d.size(); ++z)
    for (std::size_t i = 0; i < stride; ++i) d[z * stride + i] += d[(z - 1) * stride + i];
  std::fill(d.end() - long(stride), d.end(), 0.0);
}

}  // namespace

std::vector<double> observed_score_delta_se(const Problem& pb, const MethodResult* link, bool inverted,
                                            std::span<const Item> from_items, std::span<const Item> to_items,
                                            const ObservedScoreEquating& eq, double A, double K, int threads,
                                            const Cancel* cancel) {
  need_covariance(pb);
  need_scores(from_items, to_items);
  const LinkRows links = link_rows(pb, link, inverted);
  const double s1 = eq.w1 / (eq.w1 + eq.w2), s2 = eq.w2 / (eq.w1 + eq.w2);
  // The synthetic population's points. The FROM items as equated are the FROM items carried by
  // (A, K): at a fixed TO theta they move as the FROM theta (theta - K) / A does, d theta =
  // -theta_F dA - dK in the carried items' units; at a carried point they stay (theta_F fixed) and
  // the TO items move instead, d theta = theta_F dA + dK.
  std::vector<PointMove> on_from, on_to;
  auto add = [&](const Population& pop, double share, bool carried) {
    for (std::size_t i = 0; i < pop.theta.size(); ++i) {
      const double theta = pop.theta[i], theta_F = (theta - K) / A, w = share * pop.weight[i];
      on_from.push_back({theta, theta_F, w, carried ? 0.0 : -theta_F, carried ? 0.0 : -1.0});
      on_to.push_back({theta, theta, w, carried ? theta_F : 0.0, carried ? 1.0 : 0.0});
    }
  };
  if (!eq.pop1_carried && eq.pop2.theta == eq.pop1.theta && eq.pop2.weight == eq.pop1.weight) {
    add(eq.pop1, s1 + s2, false);
  } else {
    add(eq.pop1, s1, eq.pop1_carried);
    add(eq.pop2, s2, false);
  }
  Marginal mf = marginal(eq.forms.from, from_items, on_from, pb.from_cov.get(), threads, cancel);
  Marginal mt = marginal(eq.forms.to, to_items, on_to, pb.to_cov.get(), threads, cancel);
  const std::vector<double> F = cumulative(mf.f), G = cumulative(mt.f);
  for (Marginal* m : {&mf, &mt}) {
    cumulate(m->dA, 1);
    cumulate(m->dK, 1);
    for (std::size_t l = 0; l < m->listed.size(); ++l) cumulate(m->dp[l], m->params[l]);
  }
  std::vector<double> out;
  std::vector<std::vector<double>> per;
  for (std::size_t x = 0; x < F.size(); ++x) {
    const double P = percentile_rank(F, x);
    const PercentileInverse inv = percentile_inverse(G, eq.forms.to.min, P);
    if ((eq.lowest_set && x == 0) || inv.upper_above == kCutOff || inv.lower_above == kCutOff) {
      out.push_back(kNaN);
      continue;
    }
    // de = sum of the FROM terms' coefficients times dF at their scores, plus the TO terms' times dG.
    std::vector<std::pair<std::size_t, double>> from_terms, to_terms;
    const double p = P / 100.0;
    double dp = 0;  // the coefficient of dp: half of each inverse's 1 / (G_hi - G_lo)
    auto at = [&](std::ptrdiff_t j) { return j < 0 ? 0.0 : G[std::size_t(j)]; };
    bool resolved = true;
    for (auto [lo, hi] : {std::pair{inv.upper_below, inv.upper_above}, std::pair{inv.lower_below, inv.lower_above}}) {
      const double width = at(hi) - at(lo), r = (p - at(lo)) / width;
      resolved = resolved && width >= kResolvedStep * at(hi);
      dp += 0.5 / width;
      if (lo >= 0) to_terms.push_back({std::size_t(lo), -0.5 * (1 - r) / width});
      to_terms.push_back({std::size_t(hi), -0.5 * r / width});
    }
    if (!resolved) {
      out.push_back(kNaN);
      continue;
    }
    // p = (F(x - 1) + F(x)) / 2.
    if (x > 0) from_terms.push_back({x - 1, 0.5 * dp});
    from_terms.push_back({x, 0.5 * dp});
    auto along = [](const std::vector<std::pair<std::size_t, double>>& terms, const std::vector<double>& d) {
      double s = 0;
      for (auto [z, c] : terms) s += c * d[z];
      return s;
    };
    const double eA = along(from_terms, mf.dA) + along(to_terms, mt.dA);
    const double eK = along(from_terms, mf.dK) + along(to_terms, mt.dK);
    double var = 0;
    for (auto [cov, m, terms, lg] : {std::tuple{pb.from_cov.get(), &mf, &from_terms, &links.from},
                                     std::tuple{pb.to_cov.get(), &mt, &to_terms, &links.to}}) {
      if (!cov) continue;
      per.assign(m->listed.size(), {});
      for (std::size_t l = 0; l < m->listed.size(); ++l) {
        const std::size_t np = m->params[l];
        per[l].assign(np, 0.0);
        for (auto [z, c] : *terms)
          for (std::size_t i = 0; i < np; ++i) per[l][i] += c * m->dp[l][z * np + i];
      }
      std::vector<double> g = on_rows(m->listed, per, *cov);
      for (std::size_t r = 0; r < g.size(); ++r) g[r] += eA * lg->A[r] + eK * lg->K[r];
      var += quadratic(*cov, g, g);
    }
    out.push_back(std::sqrt(std::max(var, 0.0)));
  }
  return out;
}

}  // namespace vordex::link
