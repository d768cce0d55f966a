// Forward derivatives for the delta method: a value with its first derivatives in a point x and in
// an item's parameters, and the second derivatives in x and each of them.
#pragma once

#include <cmath>
#include <cstddef>

namespace vordex::link {

// Direction 0 is x, directions 1..n-1 an item's parameters; d holds the first derivatives, h the
// second ones in x and each direction (h[0] the second derivative in x). N bounds n; entries from n
// on are never read (a jet is made by constant or variable, which set the first n).
template <std::size_t N>
struct Jet {
  double v;
  std::size_t n;
  double d[N], h[N];

  static Jet constant(double value, std::size_t n) {
    Jet j;
    j.v = value;
    j.n = n;
    for (std::size_t i = 0; i < n; ++i) j.d[i] = j.h[i] = 0;
    return j;
  }
  static Jet variable(double value, std::size_t n, std::size_t direction) {
    Jet j = constant(value, n);
    j.d[direction] = 1;
    return j;
  }
};

template <std::size_t N>
Jet<N> operator+(Jet<N> a, const Jet<N>& b) {
  a.v += b.v;
  for (std::size_t i = 0; i < a.n; ++i) a.d[i] += b.d[i], a.h[i] += b.h[i];
  return a;
}
template <std::size_t N>
Jet<N> operator-(Jet<N> a, const Jet<N>& b) {
  a.v -= b.v;
  for (std::size_t i = 0; i < a.n; ++i) a.d[i] -= b.d[i], a.h[i] -= b.h[i];
  return a;
}
template <std::size_t N>
Jet<N> operator+(Jet<N> a, double b) {
  a.v += b;
  return a;
}
template <std::size_t N>
Jet<N> operator-(double a, Jet<N> b) {
  b.v = a - b.v;
  for (std::size_t i = 0; i < b.n; ++i) b.d[i] = -b.d[i], b.h[i] = -b.h[i];
  return b;
}
template <std::size_t N>
Jet<N> operator*(Jet<N> a, double b) {
  a.v *= b;
  for (std::size_t i = 0; i < a.n; ++i) a.d[i] *= b, a.h[i] *= b;
  return a;
}
template <std::size_t N>
Jet<N> operator*(const Jet<N>& a, const Jet<N>& b) {
  Jet<N> r = Jet<N>::constant(a.v * b.v, a.n);
  for (std::size_t i = 0; i < a.n; ++i) {
    r.d[i] = a.v * b.d[i] + b.v * a.d[i];
    r.h[i] = a.v * b.h[i] + b.v * a.h[i] + a.d[0] * b.d[i] + a.d[i] * b.d[0];
  }
  return r;
}
// A function of one jet with derivatives f1, f2 at its value.
template <std::size_t N>
Jet<N> apply(const Jet<N>& u, double f, double f1, double f2) {
  Jet<N> r = Jet<N>::constant(f, u.n);
  for (std::size_t i = 0; i < u.n; ++i) {
    r.d[i] = f1 * u.d[i];
    r.h[i] = f1 * u.h[i] + f2 * u.d[0] * u.d[i];
  }
  return r;
}
template <std::size_t N>
Jet<N> reciprocal(const Jet<N>& u) {
  double r = 1 / u.v;
  return apply(u, r, -r * r, 2 * r * r * r);
}
template <std::size_t N>
Jet<N> operator/(const Jet<N>& a, const Jet<N>& b) {
  return a * reciprocal(b);
}
// exp(u - shift): the shift (a constant) keeps a softmax's terms in range.
template <std::size_t N>
Jet<N> exp_shifted(const Jet<N>& u, double shift) {
  double e = std::exp(u.v - shift);
  return apply(u, e, e, e);
}
// The logistic function without overflow.
template <std::size_t N>
Jet<N> logistic_of(const Jet<N>& u) {
  double s = u.v >= 0 ? 1 / (1 + std::exp(-u.v)) : std::exp(u.v) / (1 + std::exp(u.v));
  double s1 = s * (1 - s);
  return apply(u, s, s1, s1 * (1 - 2 * s));
}

}  // namespace vordex::link
