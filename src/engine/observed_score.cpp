// Observed-score equating: Lord-Wingersky distributions, synthetic marginals, equipercentile.
#include "engine/observed_score.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/errors.h"
#include "engine/parallel.h"

namespace vordex::link {

Population normalised_population(std::vector<double> theta, std::vector<double> weight) {
  if (theta.size() != weight.size())
    throw DataError("a population needs one weight per point, not " + std::to_string(weight.size()) + " for " +
                    std::to_string(theta.size()));
  if (theta.empty()) throw DataError("a population needs at least one point");
  double sum = 0;
  for (std::size_t i = 0; i < theta.size(); ++i) {
    if (!std::isfinite(theta[i])) throw DataError("population point " + std::to_string(i + 1) + " is not finite");
    if (!(std::isfinite(weight[i]) && weight[i] >= 0))
      throw DataError("population weight " + std::to_string(i + 1) + " is not a finite number at or above 0");
    sum += weight[i];
  }
  if (!(sum > 0) || !std::isfinite(sum)) throw DataError("population weights sum to " + std::to_string(sum));
  for (double& w : weight) w /= sum;
  return {std::move(theta), std::move(weight)};
}

Population normal_population(const std::vector<double>& points, double mean, double sd) {
  std::vector<double> w;
  w.reserve(points.size());
  for (double x : points) {
    const double z = (x - mean) / sd;
    w.push_back(std::exp(-0.5 * z * z));
  }
  return normalised_population(points, std::move(w));
}

Population carried_population(Population p, double A, double K) {
  for (double& t : p.theta) t = A * t + K;
  return p;
}

namespace {

using Lanes = double __attribute__((vector_size(32)));  // four doubles; the build picks the instructions

// One item added to a score distribution: next[x] = sum over its categories j of out[x - j] p[j],
// the terms in ascending j from 0, for x in 0 .. reach + k - 1 (out has entries 0 .. reach). Four
// scores at a time where every category's term exists; each lane makes the same additions in the
// same order as one score alone, so the bits do not depend on the width.
[[gnu::target_clones("avx2", "default")]] void add_item(const double* out, double* next, std::size_t reach,
                                                        const double* p, std::size_t k) {
  const std::size_t top = reach + k - 1;
  std::size_t x = 0;
  auto one = [&](std::size_t at) {
    const std::size_t lo = at > reach ? at - reach : 0, hi = std::min(k - 1, at);
    double s = 0;
    for (std::size_t j = lo; j <= hi; ++j) s += out[at - j] * p[j];
    next[at] = s;
  };
  for (; x < k - 1; ++x) one(x);
  for (; x + 3 <= reach; x += 4) {
    Lanes s = {0, 0, 0, 0};
    for (std::size_t j = 0; j < k; ++j) {
      Lanes o;
      std::memcpy(&o, out + x - j, sizeof o);
      s += o * p[j];
    }
    std::memcpy(next + x, &s, sizeof s);
  }
  for (; x <= top; ++x) one(x);
}

}  // namespace

void score_distribution(const ScoreForm& f, double theta, std::vector<double>& out) {
  const std::size_t top = std::size_t(f.max - f.min);
  out.assign(top + 1, 0.0);
  out[0] = 1;
  std::vector<double> next(top + 1);
  std::array<double, kMaxCategories> p;  // filled by category_probabilities
  std::size_t reach = 0;  // the highest index with a probability so far
  for (const Item& it : f.items) {
    // Adding an item: f'(x) = sum over its categories j of f(x - j) P_j.
    const std::size_t k = category_probabilities(it, theta, p.data(), nullptr);
    add_item(out.data(), next.data(), reach, p.data(), k);
    reach += k - 1;
    out.swap(next);
  }
}

std::vector<double> cumulative(std::span<const double> f) {
  std::vector<double> F(f.size());
  double s = 0;
  for (std::size_t i = 0; i < f.size(); ++i) F[i] = s += f[i];
  if (!F.empty()) F.back() = 1;  // the sum's rounding
  return F;
}

double percentile_rank(std::span<const double> F, std::size_t i) {
  const double below = i > 0 ? F[i - 1] : 0.0;
  return 100.0 * (below + (F[i] - below) / 2.0);
}

PercentileInverse percentile_inverse(std::span<const double> G, double ymin, double P) {
  const double p = P / 100.0;
  const std::size_t n = G.size();
  PercentileInverse out;
  auto at = [&](std::ptrdiff_t j) { return j < 0 ? 0.0 : G[std::size_t(j)]; };  // index -1: below the minimum
  // Upper: the smallest score whose cumulative exceeds p (K&B eq. 2.17).
  double upper = ymin + double(n - 1) + 0.5;
  for (std::size_t j = 0; j < n; ++j)
    if (G[j] > p) {
      const double g0 = at(std::ptrdiff_t(j) - 1);
      upper = (p - g0) / (G[j] - g0) + ymin + double(j) - 0.5;
      out.upper_below = std::ptrdiff_t(j) - 1, out.upper_above = std::ptrdiff_t(j);
      break;
    }
  // Lower: the largest score (the one below the minimum included) whose cumulative is under p
  // (K&B eq. 2.18).
  double lower = ymin - 0.5;
  for (std::ptrdiff_t j = std::ptrdiff_t(n) - 1; j >= -1; --j)
    if (at(j) < p) {
      if (j == std::ptrdiff_t(n) - 1) {
        lower = ymin + double(n - 1) + 0.5;
      } else {
        lower = (p - at(j)) / (G[std::size_t(j + 1)] - at(j)) + ymin + double(j) + 0.5;
        out.lower_below = j, out.lower_above = j + 1;
      }
      break;
    }
  // Across a zero frequency the two differ; their mean is K&B's suggestion there.
  out.value = 0.5 * (upper + lower);
  return out;
}

double percentile_point(std::span<const double> G, double ymin, double P) { return percentile_inverse(G, ymin, P).value; }

bool synthetic_weights_valid(double w1, double w2) {
  return w1 >= 0 && w2 >= 0 && w1 + w2 > 0 && std::isfinite(w1 + w2);
}

std::vector<ObservedScoreRow> observed_score_equating(const EquatingForms& forms, const Population& pop1,
                                                      const Population& pop2, double w1, double w2, int threads) {
  const ScoreForm& from = forms.from;
  const ScoreForm& to = forms.to;
  if (!synthetic_weights_valid(w1, w2))
    throw DataError("the synthetic weights must be at or above 0, not both 0, with a finite sum");
  const double s1 = w1 / (w1 + w2), s2 = w2 / (w1 + w2);
  const std::size_t nf = std::size_t(from.max - from.min) + 1, nt = std::size_t(to.max - to.min) + 1;
  // Marginals of each form in each population, and population 1's posterior moments of FROM.
  std::vector<double> ff1(nf, 0.0), ff2(nf, 0.0), ft1(nt, 0.0), ft2(nt, 0.0);
  const std::size_t n1 = pop1.theta.size();
  // The same population twice (as --pop2 is by default) gives the same sums: they are computed once.
  const bool same = pop2.theta == pop1.theta && pop2.weight == pop1.weight;
  const std::size_t n2 = same ? 0 : pop2.theta.size();
  // Each form's distribution at each point (population 1's, then 2's), one slot each, on the
  // threads; the sums over the points below take them in order.
  std::vector<std::vector<double>> cond_from(n1 + n2), cond_to(n1 + n2);
  for_each_index(2 * (n1 + n2), equating_threads(forms, threads), [&](std::size_t j) {
    const std::size_t i = j / 2;
    const double theta = i < n1 ? pop1.theta[i] : pop2.theta[i - n1];
    if (j % 2 == 0)
      score_distribution(from, theta, cond_from[i]);
    else
      score_distribution(to, theta, cond_to[i]);
  });
  const std::vector<std::vector<double>>& cond1 = cond_from;  // FROM's distribution at population 1's points
  for (std::size_t i = 0; i < n1; ++i) {
    for (std::size_t x = 0; x < nf; ++x) ff1[x] += pop1.weight[i] * cond_from[i][x];
    for (std::size_t x = 0; x < nt; ++x) ft1[x] += pop1.weight[i] * cond_to[i][x];
  }
  if (same) {
    ff2 = ff1;
    ft2 = ft1;
  } else {
    for (std::size_t i = 0; i < n2; ++i) {
      for (std::size_t x = 0; x < nf; ++x) ff2[x] += pop2.weight[i] * cond_from[n1 + i][x];
      for (std::size_t x = 0; x < nt; ++x) ft2[x] += pop2.weight[i] * cond_to[n1 + i][x];
    }
  }
  std::vector<double> ff(nf), ft(nt);
  for (std::size_t x = 0; x < nf; ++x) ff[x] = s1 * ff1[x] + s2 * ff2[x];
  for (std::size_t x = 0; x < nt; ++x) ft[x] = s1 * ft1[x] + s2 * ft2[x];
  const std::vector<double> F = cumulative(ff), G = cumulative(ft);

  std::vector<ObservedScoreRow> rows(nf);
  for (std::size_t x = 0; x < nf; ++x) {
    ObservedScoreRow& r = rows[x];
    r.score = from.min + double(x);
    r.equivalent = percentile_point(G, to.min, percentile_rank(F, x));
    r.from_freq = ff[x];
    if (to.min <= r.score && r.score <= to.max) r.to_freq = ft[std::size_t(r.score - to.min)];
    // Population 1's posterior given the FROM score (Thissen & Orlando 2001).
    double tot = 0, m = 0;
    for (std::size_t i = 0; i < n1; ++i) {
      const double w = pop1.weight[i] * cond1[i][x];
      tot += w;
      m += w * pop1.theta[i];
    }
    if (tot > 0) {
      r.eap = m / tot;
      double v = 0;
      for (std::size_t i = 0; i < n1; ++i) {
        const double dev = pop1.theta[i] - r.eap;
        v += pop1.weight[i] * cond1[i][x] * dev * dev;
      }
      r.eap_sd = std::sqrt(v / tot);
    }
  }
  return rows;
}

}  // namespace vordex::link
