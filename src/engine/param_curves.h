// An item's Haebara curves and expected score as functions of its point and of its parameters
// (the order of item_param_names), for the delta method's derivatives.
#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>

#include "engine/jet.h"
#include "engine/model.h"

namespace vordex::link {

// The jets of an item's parameters at their values (directions 1..), and of the point x
// (direction 0), with n = parameters + 1 directions.
template <std::size_t N>
void param_jets(const std::vector<double>& values, Jet<N>* q) {
  const std::size_t n = values.size() + 1;
  for (std::size_t i = 0; i < values.size(); ++i) q[i] = Jet<N>::variable(values[i], n, i + 1);
}

namespace param_detail {

// The steps of a gpcm or pcm item from its parameters q (after the slope, when free).
template <std::size_t N>
Jet<N> step(const Item& it, const Jet<N>* q, std::size_t k) {
  return it.location_form ? q[0] - q[1 + k] : q[k];
}

// GPCM and PCM: the category probabilities 0..m; returns m.
template <std::size_t N>
std::size_t partial_credit(const Item& it, const Jet<N>* q, const Jet<N>& x, Jet<N>* p) {
  const bool free = it.model == Model::Gpcm;
  const std::size_t m = it.b.size();
  const std::size_t n = x.n;
  Jet<N> slope = free ? q[0] * it.scaling : Jet<N>::constant(it.a, n);
  const Jet<N>* steps = free ? q + 1 : q;
  Jet<N> z = Jet<N>::constant(0, n);
  p[0] = z;
  double zmax = 0;
  for (std::size_t k = 1; k <= m; ++k) {
    z = z + slope * (x - step(it, steps, k - 1));
    p[k] = z;
    zmax = std::max(zmax, z.v);
  }
  Jet<N> sum = Jet<N>::constant(0, n);
  for (std::size_t k = 0; k <= m; ++k) {
    p[k] = exp_shifted(p[k], zmax);
    sum = sum + p[k];
  }
  Jet<N> inv = reciprocal(sum);
  for (std::size_t k = 0; k <= m; ++k) p[k] = p[k] * inv;
  return m;
}

template <std::size_t N>
Jet<N> dichotomous(const Item& it, const Jet<N>* q, const Jet<N>& x) {
  if (it.model == Model::OnePL) return logistic_of((x - q[0]) * it.a);
  Jet<N> s = logistic_of(q[0] * it.scaling * (x - q[1]));
  if (it.model == Model::TwoPL) return s;
  return q[2] + (1.0 - q[2]) * s;
}

}  // namespace param_detail

// The curves the Haebara criterion compares (as the item's model gives them, in its order) at the
// point x, from the parameters q; returns their number.
template <std::size_t N>
std::size_t param_curves(const Item& it, const Jet<N>* q, const Jet<N>& x, Jet<N>* p) {
  using namespace param_detail;
  const std::size_t n = x.n;
  switch (it.model) {
    case Model::OnePL:
    case Model::TwoPL:
    case Model::ThreePL:
      p[0] = dichotomous(it, q, x);
      return 1;
    case Model::Graded: {
      const std::size_t t = it.b.size();
      Jet<N> slope = q[0] * it.scaling;
      Jet<N> star[kMaxCategories];
      for (std::size_t k = 0; k < t; ++k) star[k] = logistic_of(slope * (x - q[1 + k]));
      if (t == 1) {
        p[0] = star[0];
        return 1;
      }
      p[0] = 1.0 - star[0];
      for (std::size_t k = 1; k < t; ++k) p[k] = star[k - 1] - star[k];
      p[t] = star[t - 1];
      return t + 1;
    }
    case Model::Gpcm:
    case Model::Pcm: {
      Jet<N> all[kMaxCategories];
      std::size_t m = partial_credit(it, q, x, all);
      if (m == 1) {
        p[0] = all[1];
        return 1;
      }
      std::copy(all, all + m + 1, p);
      return m + 1;
    }
    case Model::Nominal: {
      const std::size_t k = it.slopes.size();
      double zmax = -std::numeric_limits<double>::infinity();
      for (std::size_t c = 0; c < k; ++c) {
        p[c] = q[c] * x + q[k + c];
        zmax = std::max(zmax, p[c].v);
      }
      Jet<N> sum = Jet<N>::constant(0, n);
      for (std::size_t c = 0; c < k; ++c) {
        p[c] = exp_shifted(p[c], zmax);
        sum = sum + p[c];
      }
      Jet<N> inv = reciprocal(sum);
      for (std::size_t c = 0; c < k; ++c) p[c] = p[c] * inv;
      return k;
    }
    case Model::Mcm: {
      const std::size_t m = it.d.size(), h = m + 1;
      const Jet<N>* a = q;
      const Jet<N>* c = q + h;
      const Jet<N>* d = q + 2 * h;
      Jet<N> e[kMaxCategories + 1];
      double zmax = -std::numeric_limits<double>::infinity();
      for (std::size_t j = 0; j < h; ++j) {
        e[j] = a[j] * x + c[j];
        zmax = std::max(zmax, e[j].v);
      }
      Jet<N> sum = Jet<N>::constant(0, n);
      for (std::size_t j = 0; j < h; ++j) {
        e[j] = exp_shifted(e[j], zmax);
        sum = sum + e[j];
      }
      Jet<N> inv = reciprocal(sum);
      for (std::size_t k = 1; k <= m; ++k) p[k - 1] = (e[k] + d[k - 1] * e[0]) * inv;
      return m;
    }
  }
  return 0;
}

// The expected item score at x from the parameters q (models with a score only).
template <std::size_t N>
Jet<N> param_score(const Item& it, const Jet<N>* q, const Jet<N>& x) {
  using namespace param_detail;
  const std::size_t n = x.n;
  switch (it.model) {
    case Model::Graded: {
      Jet<N> slope = q[0] * it.scaling;
      Jet<N> e = Jet<N>::constant(0, n);
      for (std::size_t k = 0; k < it.b.size(); ++k) e = e + logistic_of(slope * (x - q[1 + k]));
      return e;
    }
    case Model::Gpcm:
    case Model::Pcm: {
      Jet<N> p[kMaxCategories];
      std::size_t m = partial_credit(it, q, x, p);
      Jet<N> e = Jet<N>::constant(0, n);
      for (std::size_t k = 1; k <= m; ++k) e = e + p[k] * double(k);
      return e;
    }
    default:
      return dichotomous(it, q, x);
  }
}

}  // namespace vordex::link
