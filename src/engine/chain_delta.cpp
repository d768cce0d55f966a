// Composed constants' delta covariance over a network, Wald tests, and the rings of a network.
#include "engine/chain_delta.h"

#include <algorithm>
#include <cmath>

namespace vordex::link {

// Carries the covariance of item parameters through the links between forms into composed
// constants A and K, and tests differences of such constants. Each link's gradient is laid on its
// forms' covariance rows, a path or a combination of paths gives a Jacobian over the 2E link
// entries, and composed_covariance joins the two form by form. The resulting matrix has the layout
// that the path weights expect, and these weights share an eigenvalue routine and a relative
// cutoff with the Wald test. Link-indexed arrays must keep one layout: forward entries first, the
// backward entry of link e at E + e.
EdgeGradient edge_gradient(const Problem& pb, const MethodResult& r, const ParamCovariance* from,
                           const ParamCovariance* to) {
  const LinkGradient g = link_gradient(pb, r);
  EdgeGradient e;
  auto part = [](const std::vector<Item>& items, const std::vector<ParamGradient>& grad, const ParamCovariance* cov,
                 std::vector<double>& A, std::vector<double>& K) {
    // A form without a covariance leaves its two vectors empty, and composed_covariance later
    // passes over them because their size does not match.
    if (!cov) return;
    std::vector<std::vector<double>> a(grad.size()), k(grad.size());
    for (std::size_t j = 0; j < grad.size(); ++j) a[j] = grad[j].A, k[j] = grad[j].K;
    A = on_rows(items, a, *cov);
    K = on_rows(items, k, *cov);
  };
  part(pb.from, g.from, from, e.A_from, e.K_from);
  part(pb.to, g.to, to, e.A_to, e.K_to);
  return e;
}

// Walks the path once, keeping the derivatives of the constants composed so far. A link that
// occurs twice in the same direction adds to the same entry, while its forward and backward uses
// stay in separate entries.
ComposedJacobian along_jacobian(const Path& path, std::span<const Constants> edges,
                                std::span<const Constants> reverse) {
  const std::size_t E = edges.size();
  ComposedJacobian c;
  c.by_edge.assign(2 * E, {0, 0, 0, 0});
  for (const Step& s : path) {
    // The step's constants, a link's own: forward, or the backward entry.
    const std::size_t k = s.forward ? s.edge : E + s.edge;
    const Constants t = s.forward ? edges[s.edge] : reverse[s.edge];
    // (A', K') = (t.A A, t.A K + t.K): the earlier steps' derivatives scale, this one's add.
    for (std::array<double, 4>& d : c.by_edge) d = {t.A * d[0], t.A * d[1], t.A * d[2], t.A * d[3]};
    std::array<double, 4>& d = c.by_edge[k];
    // These additions need the constants from before this step, so compose must come after them.
    // With A = 2 and K = 1 so far, the step's own A enters dA by 2 and dK by 1, and its own K
    // enters dK by 1.
    d[0] += c.value.A;
    d[2] += c.value.K;
    d[3] += 1;
    c.value = compose(c.value, t);
  }
  return c;
}

ComposedJacobian average_jacobian(std::span<const Path> paths, std::span<const Constants> edges,
                                  std::span<const Constants> reverse) {
  ComposedJacobian c;
  // The sums below need a start at zero, not at the value a path starts from.
  c.value = {0, 0};
  c.by_edge.assign(2 * edges.size(), {0, 0, 0, 0});
  const double w = 1.0 / double(paths.size());
  for (const Path& p : paths) {
    const ComposedJacobian one = along_jacobian(p, edges, reverse);
    c.value.A += w * one.value.A;
    c.value.K += w * one.value.K;
    for (std::size_t k = 0; k < c.by_edge.size(); ++k)
      for (int i = 0; i < 4; ++i) c.by_edge[k][i] += w * one.by_edge[k][i];
  }
  return c;
}

// Differentiates each path first, then chains those derivatives through the bisector. A path's
// slope acts twice, directly and through its weight, so dK picks up a term from dA whenever the
// intercepts differ.
ComposedJacobian bisector_jacobian(std::span<const Path> paths, std::span<const Constants> edges,
                                   std::span<const Constants> reverse) {
  std::vector<ComposedJacobian> each;
  std::vector<Constants> lines;
  for (const Path& p : paths) {
    each.push_back(along_jacobian(p, edges, reverse));
    lines.push_back(each.back().value);
  }
  ComposedJacobian c;
  c.value = bisector(lines);
  c.by_edge.assign(2 * edges.size(), {0, 0, 0, 0});
  double W = 0;
  std::vector<double> w(lines.size());
  // The assignment inside the sum stores w[j] and adds it to W, so W is complete before the next
  // loop divides by it.
  for (std::size_t j = 0; j < lines.size(); ++j) W += w[j] = 1 / std::sqrt(1 + lines[j].A * lines[j].A);
  for (std::size_t j = 0; j < lines.size(); ++j) {
    // The derivative of the weight in its own slope: for A_j = 0.75, w_j = 0.8 and dw = -0.75 *
    // 0.512 = -0.384.
    const double dw = -lines[j].A * w[j] * w[j] * w[j];
    const double aA = (w[j] + (lines[j].A - c.value.A) * dw) / W;  // dA/dA_j
    const double kA = (lines[j].K - c.value.K) * dw / W;            // dK/dA_j
    const double kK = w[j] / W;                                     // dK/dK_j
    for (std::size_t k = 0; k < c.by_edge.size(); ++k) {
      const std::array<double, 4>& d = each[j].by_edge[k];
      std::array<double, 4>& o = c.by_edge[k];
      o[0] += aA * d[0];
      o[1] += aA * d[1];
      o[2] += kA * d[0] + kK * d[2];
      o[3] += kA * d[1] + kK * d[3];
    }
  }
  return c;
}

ComposedJacobian rule_jacobian(std::span<const Path> paths, PathRule rule, std::span<const Constants> edges,
                               std::span<const Constants> reverse) {
  if (rule == PathRule::Average) return average_jacobian(paths, edges, reverse);
  if (rule == PathRule::Bisector) return bisector_jacobian(paths, edges, reverse);
  // Any other rule uses a single path, so the links off that path keep zero derivatives.
  return along_jacobian(paths[shortest_path(paths)], edges, reverse);
}

EdgeGradient inverted_gradient(const EdgeGradient& g, Constants c) {
  // A' = 1/A, K' = -K/A: dA' = -dA/A^2, dK' = K dA/A^2 - dK/A; FROM and TO change places.
  auto A_of = [&](const std::vector<double>& dA) {
    // The result takes the size of the input, so an empty gradient, meaning a form without
    // covariance, stays empty after inversion.
    std::vector<double> out(dA.size());
    for (std::size_t r = 0; r < dA.size(); ++r) out[r] = -dA[r] / (c.A * c.A);
    return out;
  };
  auto K_of = [&](const std::vector<double>& dA, const std::vector<double>& dK) {
    std::vector<double> out(dA.size());
    // With A = 2, K = 1, dA = 0.4 and dK = 0.1 this gives 0.4 / 4 - 0.1 / 2 = 0.05.
    for (std::size_t r = 0; r < dA.size(); ++r) out[r] = c.K * dA[r] / (c.A * c.A) - dK[r] / c.A;
    return out;
  };
  // The order follows the fields of EdgeGradient: the old TO side fills the FROM vectors first,
  // then the old FROM side fills the TO vectors.
  return {A_of(g.A_to), K_of(g.A_to, g.K_to), A_of(g.A_from), K_of(g.A_from, g.K_from)};
}

// Works form by form: gathers the gradient of each composite on that form's parameters, then adds
// the quadratic forms of all pairs to V. Separate forms add without cross terms, so they are
// treated as independent of each other.
std::vector<double> composed_covariance(std::span<const ComposedJacobian> cs, std::span<const Edge> edges,
                                        std::span<const EdgeGradient> grads,
                                        std::span<const ParamCovariance* const> form_cov) {
  const std::size_t n = cs.size(), m = 2 * n;
  std::vector<double> V(m * m, 0.0);
  for (std::size_t f = 0; f < form_cov.size(); ++f) {
    const ParamCovariance* cov = form_cov[f];
    if (!cov) continue;
    // Every composite's A and K gradient on form f's rows.
    std::vector<std::vector<double>> G(m, std::vector<double>(cov->size(), 0.0));
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t e = 0; e < edges.size(); ++e) {
        const std::array<double, 4>& d = cs[i].by_edge[e];
        // Skipping a link that the composite does not use saves work and also keeps a NaN in its
        // gradient out of the sum, since 0 times NaN is NaN.
        if (d[0] == 0 && d[1] == 0 && d[2] == 0 && d[3] == 0) continue;
        for (bool from_side : {true, false}) {
          if ((from_side ? edges[e].from : edges[e].to) != f) continue;
          const std::vector<double>& gA = from_side ? grads[e].A_from : grads[e].A_to;
          const std::vector<double>& gK = from_side ? grads[e].K_from : grads[e].K_to;
          if (gA.size() != cov->size()) continue;
          for (std::size_t r = 0; r < cov->size(); ++r) {
            // Contributions add up before the quadratic form is taken. Two links that meet at form
            // f therefore contribute their cross term too, which summing separate variances per
            // link would lose.
            G[2 * i][r] += d[0] * gA[r] + d[1] * gK[r];
            G[2 * i + 1][r] += d[2] * gA[r] + d[3] * gK[r];
          }
        }
      }
    for (std::size_t a = 0; a < m; ++a)
      for (std::size_t b = a; b < m; ++b) {
        // Only the upper triangle is computed and then mirrored, so V comes out exactly symmetric.
        const double v = quadratic(*cov, G[a], G[b]);
        V[a * m + b] += v;
        if (b != a) V[b * m + a] += v;
      }
  }
  return V;
}

namespace {

// Eigenvalues and vectors of a symmetric matrix by cyclic Jacobi rotations (small matrices).
void symmetric_eigen(std::vector<double> a, std::size_t n, std::vector<double>& values, std::vector<double>& vectors) {
  vectors.assign(n * n, 0.0);
  for (std::size_t i = 0; i < n; ++i) vectors[i * n + i] = 1;
  for (int sweep = 0; sweep < 100; ++sweep) {
    double off = 0;
    for (std::size_t p = 0; p < n; ++p)
      for (std::size_t q = p + 1; q < n; ++q) off += a[p * n + q] * a[p * n + q];
    // The stop is an absolute bound on the squared off-diagonal sum; the sweep limit ends the loop
    // when rounding keeps the sum above it.
    if (off < 1e-300) break;
    for (std::size_t p = 0; p < n; ++p)
      for (std::size_t q = p + 1; q < n; ++q) {
        const double apq = a[p * n + q];
        if (apq == 0) continue;
        const double theta = (a[q * n + q] - a[p * n + p]) / (2 * apq);
        // Takes the smaller root for the rotation's tangent, which keeps the angle within 45
        // degrees. For [[2, 1], [1, 2]], theta = 0 and t = 1, and the diagonal becomes 1 and 3.
        const double t = (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
        const double c = 1 / std::sqrt(t * t + 1), s = t * c;
        for (std::size_t k = 0; k < n; ++k) {
          const double akp = a[k * n + p], akq = a[k * n + q];
          a[k * n + p] = c * akp - s * akq;
          a[k * n + q] = s * akp + c * akq;
        }
        for (std::size_t k = 0; k < n; ++k) {
          const double apk = a[p * n + k], aqk = a[q * n + k];
          a[p * n + k] = c * apk - s * aqk;
          a[q * n + k] = s * apk + c * aqk;
        }
        for (std::size_t k = 0; k < n; ++k) {
          const double vkp = vectors[k * n + p], vkq = vectors[k * n + q];
          vectors[k * n + p] = c * vkp - s * vkq;
          vectors[k * n + q] = s * vkp + c * vkq;
        }
      }
  }
  values.resize(n);
  for (std::size_t i = 0; i < n; ++i) values[i] = a[i * n + i];
}

// The regularised upper incomplete gamma function Q(s, x): the series below s + 1, Lentz's
// continued fraction above.
double gamma_q(double s, double x) {
  if (x <= 0) return 1;
  const double lead = std::exp(-x + s * std::log(x) - std::lgamma(s));
  if (x < s + 1) {
    double term = 1 / s, sum = term;
    for (int k = 1; k < 1000; ++k) {
      term *= x / (s + k);
      sum += term;
      if (std::fabs(term) < 1e-17 * std::fabs(sum)) break;
    }
    // The series yields the lower tail, hence the complement. For s = 1 and x = 1 the sum is e - 1
    // and lead is 1/e, so the result is 1/e, about 0.368.
    return 1 - sum * lead;
  }
  const double tiny = 1e-300;
  double b = x + 1 - s, c = 1 / tiny, d = 1 / b, h = d;
  for (int i = 1; i < 1000; ++i) {
    const double an = -i * (i - s);
    b += 2;
    d = an * d + b;
    // Lentz's method divides by d and c, so a value near zero is replaced by a tiny one.
    if (std::fabs(d) < tiny) d = tiny;
    c = b + an / c;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1 / d;
    const double delta = d * c;
    h *= delta;
    if (std::fabs(delta - 1) < 1e-16) break;
  }
  return lead * h;
}

}  // namespace

double chi_square_upper(double x, int df) { return df <= 0 ? kNaN : gamma_q(0.5 * df, 0.5 * x); }

std::vector<double> least_variance_weights(std::span<const double> V, std::size_t k) {
  std::vector<double> M(k * k), values, vectors;
  const std::size_t n = 2 * k;
  for (std::size_t j = 0; j < k; ++j)
    for (std::size_t l = 0; l < k; ++l) M[j * k + l] = V[2 * j * n + 2 * l] + V[(2 * j + 1) * n + 2 * l + 1];
  symmetric_eigen(M, k, values, vectors);
  double largest = 0;
  for (double v : values) largest = std::max(largest, v);
  std::vector<double> omega(k, 0.0);
  for (std::size_t e = 0; e < k; ++e) {
    // Drops directions with negligible or negative variance, which would otherwise get huge
    // weights. If the largest eigenvalue is 0, every direction is dropped and omega stays zero.
    if (!(values[e] > 1e-10 * largest)) continue;
    double along = 0;  // the eigenvector's projection of 1
    for (std::size_t i = 0; i < k; ++i) along += vectors[i * k + e];
    for (std::size_t i = 0; i < k; ++i) omega[i] += vectors[i * k + e] * along / values[e];
  }
  double total = 0;
  for (double w : omega) total += w;
  // No variance to weigh (the base's own path, or paths through known forms only): equal weights.
  if (!(std::fabs(total) > 0) || !std::isfinite(total)) return std::vector<double>(k, 1.0 / double(k));
  // Scales the weights to sum to 1; single weights may be negative when paths are strongly
  // correlated. For M = diag(1, 4), omega goes from (1, 0.25) to (0.8, 0.2).
  for (double& w : omega) w /= total;
  return omega;
}

ComposedJacobian weighted_jacobian(std::span<const ComposedJacobian> paths, std::span<const double> omega) {
  std::vector<Constants> lines;
  std::vector<double> extra;
  for (std::size_t j = 0; j < paths.size(); ++j) {
    lines.push_back(paths[j].value);
    // The factor cancels the bisector's own weight: A = 0.75 and omega = 0.4 give 0.5, and 0.5 *
    // 0.8 is 0.4 again. The result is then linear in the paths, so the derivatives below are plain
    // weighted sums.
    extra.push_back(omega[j] * std::sqrt(1 + paths[j].value.A * paths[j].value.A));  // omega_j / w_j
  }
  ComposedJacobian c;
  c.value = bisector(lines, extra);
  c.by_edge.assign(paths.front().by_edge.size(), {0, 0, 0, 0});
  for (std::size_t j = 0; j < paths.size(); ++j)
    for (std::size_t k = 0; k < c.by_edge.size(); ++k)
      for (int i = 0; i < 4; ++i) c.by_edge[k][i] += omega[j] * paths[j].by_edge[k][i];
  return c;
}

// Sums squared projections of d on the eigenvectors, each divided by its variance. For d = (2, 3)
// and V = diag(4, 1) the statistic is 4/4 + 9/1 = 10 with df = 2.
WaldTest wald_test(std::span<const double> d, std::span<const double> V) {
  const std::size_t n = d.size();
  std::vector<double> values, vectors;
  symmetric_eigen(std::vector<double>(V.begin(), V.end()), n, values, vectors);
  double largest = 0;
  for (double v : values) largest = std::max(largest, v);
  WaldTest t;
  // Without positive variance there is nothing to test against, so the statistic and p-value stay
  // NaN and df stays 0.
  if (!(largest > 0)) return t;
  t.statistic = 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (values[k] <= 1e-10 * largest) continue;
    double proj = 0;
    for (std::size_t i = 0; i < n; ++i) proj += vectors[i * n + k] * d[i];
    t.statistic += proj * proj / values[k];
    ++t.df;
  }
  t.p_value = chi_square_upper(t.statistic, t.df);
  return t;
}

// Fixing the lowest link and its direction keeps a ring from appearing again from another starting
// link or in reverse.
std::vector<Path> rings(std::size_t forms, std::span<const Edge> edges) {
  std::vector<Path> out;
  for (std::size_t e = 0; e < edges.size(); ++e) {
    // The rings whose lowest link is e: e forward, then every simple path back over later links.
    std::vector<Edge> later(edges.begin() + long(e) + 1, edges.end());
    // A link from a form to itself is a ring of one step and needs no way back.
    if (edges[e].from == edges[e].to) {
      out.push_back({Step{std::uint32_t(e), true}});
      continue;
    }
    for (Path back : all_paths(forms, later, edges[e].to, edges[e].from)) {
      Path ring = {Step{std::uint32_t(e), true}};
      // Step numbers in `back` count within `later`, so they are shifted: with e = 1, edge 0 there
      // is link 2 of the network.
      for (Step s : back) ring.push_back({std::uint32_t(s.edge + e + 1), s.forward});
      out.push_back(std::move(ring));
    }
  }
  return out;
}

}  // namespace vordex::link
