// Constants composed along the paths of a network of forms, and their standard errors.
#include "engine/chain.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/uncertainty.h"

namespace vordex::link {

Constants compose(Constants first, Constants then) {
  return {then.A * first.A, then.A * first.K + then.K};
}

Constants backward(Constants c) { return {1 / c.A, -c.K / c.A}; }

Adjacency::Adjacency(std::size_t forms, std::span<const Edge> edges) : edges_(edges), start_(forms + 1, 0) {
  for (const Edge& e : edges)
    if (e.from != e.to) ++start_[e.from + 1], ++start_[e.to + 1];
  for (std::size_t f = 0; f < forms; ++f) start_[f + 1] += start_[f];
  list_.resize(start_[forms]);
  std::vector<std::size_t> fill(start_.begin(), start_.end() - 1);
  for (std::size_t e = 0; e < edges.size(); ++e)
    if (edges[e].from != edges[e].to) list_[fill[edges[e].from]++] = e, list_[fill[edges[e].to]++] = e;
}

std::vector<Path> all_paths(const Adjacency& adj, std::size_t start, std::size_t base) {
  if (start == base) return {Path{}};
  std::vector<Path> out;
  std::vector<bool> seen(adj.forms(), false);
  Path steps;
  // Depth first on an explicit stack of (form, next of its edges to try), so a long chain needs no
  // deep recursion; each frame tries its edges in order, forward where the form is the edge's FROM.
  struct Frame {
    std::size_t form, next;
  };
  std::vector<Frame> stack{{start, 0}};
  seen[start] = true;
  while (!stack.empty()) {
    Frame& top = stack.back();
    const std::span<const std::size_t> at = adj.at(top.form);
    if (top.next == at.size()) {
      seen[top.form] = false;
      stack.pop_back();
      if (!steps.empty()) steps.pop_back();
      continue;
    }
    const std::size_t e = at[top.next++];
    const Edge& edge = adj.edges()[e];
    const bool forward = edge.from == top.form;
    const std::size_t there = forward ? edge.to : edge.from;
    if (seen[there]) continue;
    if (there == base) {
      steps.push_back({std::uint32_t(e), forward});
      out.push_back(steps);
      steps.pop_back();
      if (out.size() > kMostPaths)
        throw DataError("the network holds more than " + std::to_string(kMostPaths) +
                        " paths from one form to the base; link fewer pairs of forms");
      continue;
    }
    steps.push_back({std::uint32_t(e), forward});
    seen[there] = true;
    stack.push_back({there, 0});
  }
  return out;
}

std::vector<Path> all_paths(std::size_t forms, std::span<const Edge> edges, std::size_t start, std::size_t base) {
  return all_paths(Adjacency(forms, edges), start, base);
}

namespace {

constexpr std::size_t kNone = std::size_t(-1);

std::size_t other_end(const Edge& e, std::size_t form) { return e.from == form ? e.to : e.from; }

// The forms in breadth-first order from `base` (those that reach it), with their distance in
// links (kNone where a form cannot reach it).
std::vector<std::size_t> breadth_first(const Adjacency& adj, std::size_t base, std::vector<std::size_t>& dist) {
  dist.assign(adj.forms(), kNone);
  std::vector<std::size_t> order{base};
  dist[base] = 0;
  for (std::size_t i = 0; i < order.size(); ++i)
    for (std::size_t e : adj.at(order[i])) {
      const std::size_t there = other_end(adj.edges()[e], order[i]);
      if (dist[there] == kNone) dist[there] = dist[order[i]] + 1, order.push_back(there);
    }
  return order;
}

// Which edges are bridges: on no cycle (two edges joining the same forms make one). Depth first
// on an explicit stack, each form's lowest reachable discovery time compared with its parent's.
std::vector<bool> bridges(const Adjacency& adj) {
  const std::size_t n = adj.forms();
  std::vector<bool> out(adj.edges().size(), false);
  std::vector<std::size_t> disc(n, kNone), low(n, 0);
  struct Frame {
    std::size_t form, via, next;  // via: the edge it was entered by
  };
  std::vector<Frame> stack;
  std::size_t time = 0;
  for (std::size_t root = 0; root < n; ++root) {
    if (disc[root] != kNone) continue;
    disc[root] = low[root] = time++;
    stack.push_back({root, kNone, 0});
    while (!stack.empty()) {
      Frame& top = stack.back();
      const std::span<const std::size_t> at = adj.at(top.form);
      if (top.next < at.size()) {
        const std::size_t e = at[top.next++];
        if (e == top.via) continue;
        const std::size_t there = other_end(adj.edges()[e], top.form);
        if (disc[there] == kNone) {
          disc[there] = low[there] = time++;
          stack.push_back({there, e, 0});
        } else {
          low[top.form] = std::min(low[top.form], disc[there]);
        }
        continue;
      }
      const Frame done = top;
      stack.pop_back();
      if (stack.empty()) continue;
      const std::size_t parent = stack.back().form;
      low[parent] = std::min(low[parent], low[done.form]);
      if (low[done.form] > disc[parent]) out[done.via] = true;
    }
  }
  return out;
}

}  // namespace

std::vector<std::vector<Path>> paths_to_base(std::size_t forms, std::span<const Edge> edges, std::size_t base) {
  const Adjacency adj(forms, edges);
  std::vector<std::size_t> dist;
  const std::vector<std::size_t> order = breadth_first(adj, base, dist);
  const std::vector<bool> bridge = bridges(adj);
  // Each form's first step toward the base: its lowest-numbered edge to a form one link nearer,
  // which makes the path the lexicographically first among the shortest; and whether every step
  // from it to the base is a bridge, when that path is its only one.
  std::vector<Step> toward(forms);
  std::vector<bool> only(forms, false);
  only[base] = true;
  for (std::size_t i = 1; i < order.size(); ++i) {
    const std::size_t f = order[i];
    for (std::size_t e : adj.at(f)) {
      const std::size_t there = other_end(edges[e], f);
      if (dist[there] + 1 != dist[f]) continue;
      toward[f] = {std::uint32_t(e), edges[e].from == f};
      only[f] = bridge[e] && only[there];
      break;
    }
  }
  std::vector<std::vector<Path>> out(forms);
  for (std::size_t f = 0; f < forms; ++f)
    if (dist[f] != kNone && !only[f]) out[f] = all_paths(adj, f, base);
  // A form with one path: its first step, then the one path of the form it steps to, made before
  // it in breadth-first order.
  out[base] = {Path{}};
  for (std::size_t i = 1; i < order.size(); ++i) {
    const std::size_t f = order[i];
    if (!only[f]) continue;
    const Path& rest = out[other_end(edges[toward[f].edge], f)].front();
    Path p;
    p.reserve(dist[f]);
    p.push_back(toward[f]);
    p.insert(p.end(), rest.begin(), rest.end());
    out[f].push_back(std::move(p));
  }
  return out;
}

std::vector<bool> reaching(std::size_t forms, std::span<const Edge> edges, std::size_t base) {
  std::vector<std::size_t> dist;
  breadth_first(Adjacency(forms, edges), base, dist);
  std::vector<bool> in(forms);
  for (std::size_t f = 0; f < forms; ++f) in[f] = dist[f] != kNone;
  return in;
}

Constants along(const Path& path, std::span<const Constants> edges, std::span<const Constants> reverse) {
  Constants c;
  for (const Step& s : path)
    c = compose(c, s.forward ? edges[s.edge] : reverse.empty() ? backward(edges[s.edge]) : reverse[s.edge]);
  return c;
}

Constants bisector(std::span<const Constants> lines, std::span<const double> extra) {
  double sum_w = 0, sum_A = 0, sum_K = 0;
  for (std::size_t j = 0; j < lines.size(); ++j) {
    const double w = (extra.empty() ? 1.0 : extra[j]) / std::sqrt(1 + lines[j].A * lines[j].A);
    sum_w += w;
    sum_A += w * lines[j].A;
    sum_K += w * lines[j].K;
  }
  if (lines.empty()) return {kNaN, kNaN};
  return {sum_A / sum_w, sum_K / sum_w};
}

std::size_t shortest_path(std::span<const Path> paths) {
  std::size_t best = 0;
  for (std::size_t p = 1; p < paths.size(); ++p)
    if (paths[p].size() < paths[best].size()) best = p;
  return best;
}

FormConstants form_constants(std::span<const Path> paths, std::span<const Constants> edges, PathRule rule,
                             std::span<const Constants> reverse) {
  FormConstants out;
  if (paths.empty()) {
    out.value = out.shortest = out.average = out.bisector = {kNaN, kNaN};
    out.spread_A = out.spread_K = kNaN;
    return out;
  }
  double sum_A = 0, sum_K = 0;
  double lo_A = 0, hi_A = 0, lo_K = 0, hi_K = 0;
  for (std::size_t p = 0; p < paths.size(); ++p) {
    Constants c = along(paths[p], edges, reverse);
    out.each.push_back(c);
    sum_A += c.A;
    sum_K += c.K;
    if (p == 0 || c.A < lo_A) lo_A = c.A;
    if (p == 0 || c.A > hi_A) hi_A = c.A;
    if (p == 0 || c.K < lo_K) lo_K = c.K;
    if (p == 0 || c.K > hi_K) hi_K = c.K;
  }
  const double n = static_cast<double>(paths.size());
  out.shortest = out.each[shortest_path(paths)];
  out.average = {sum_A / n, sum_K / n};
  out.spread_A = hi_A - lo_A;
  out.spread_K = hi_K - lo_K;
  out.bisector = bisector(out.each);
  out.value = rule == PathRule::Shortest ? out.shortest : rule == PathRule::Average ? out.average : out.bisector;
  return out;
}

namespace {

bool finite(Constants c) { return usable_constants(c.A, c.K); }

double standard_deviation(const std::vector<double>& v) {
  long double mean = 0;
  for (double x : v) mean += x;
  mean /= static_cast<long double>(v.size());
  long double ss = 0;
  for (double x : v) ss += (x - mean) * (x - mean);
  return static_cast<double>(std::sqrt(ss / static_cast<long double>(v.size() - 1)));
}

}  // namespace

Spread composed_bootstrap(const Composite& composite, std::span<const Constants> full,
                          const std::vector<std::vector<Constants>>& reps) {
  Spread s;
  std::size_t count = 0;
  for (const auto& r : reps) count = std::max(count, r.size());
  std::vector<Constants> edges(full.begin(), full.end());
  std::vector<double> as, ks;
  for (std::size_t r = 0; r < count; ++r) {
    for (std::size_t e = 0; e < edges.size(); ++e) edges[e] = r < reps[e].size() ? reps[e][r] : Constants{kNaN, kNaN};
    Constants c = composite(edges);
    if (!finite(c)) {
      ++s.failed;
      continue;
    }
    as.push_back(c.A);
    ks.push_back(c.K);
  }
  s.replicates = static_cast<int>(as.size());
  if (as.size() < 2) return s;
  const Constants at = composite(full);
  s.se_A = standard_deviation(as);
  s.se_K = standard_deviation(ks);
  const double a_lo = quantile(as, kIntervalLow), a_hi = quantile(as, kIntervalHigh);
  const double k_lo = quantile(ks, kIntervalLow), k_hi = quantile(ks, kIntervalHigh);
  s.ci_A_low = a_lo, s.ci_A_high = a_hi, s.ci_K_low = k_lo, s.ci_K_high = k_hi;
  s.basic_A_low = 2 * at.A - a_hi, s.basic_A_high = 2 * at.A - a_lo;
  s.basic_K_low = 2 * at.K - k_hi, s.basic_K_high = 2 * at.K - k_lo;
  return s;
}

namespace {

// One link's share of a grouped jackknife: (n − 1)/n times the squared deviations of its n
// delete-one values from their mean, added to var_A and var_K.
void add_delete_one_variance(const std::vector<Constants>& values, long double& var_A, long double& var_K) {
  const std::size_t n = values.size();
  long double mA = 0, mK = 0;
  for (const Constants& v : values) mA += v.A, mK += v.K;
  mA /= static_cast<long double>(n);
  mK /= static_cast<long double>(n);
  long double sA = 0, sK = 0;
  for (const Constants& v : values) sA += (v.A - mA) * (v.A - mA), sK += (v.K - mK) * (v.K - mK);
  const long double factor = static_cast<long double>(n - 1) / static_cast<long double>(n);
  var_A += factor * sA;
  var_K += factor * sK;
}

}  // namespace

Spread refit_bootstrap(std::span<const Constants> fits, Constants full) {
  std::vector<std::vector<Constants>> reps{std::vector<Constants>(fits.begin(), fits.end())};
  const std::vector<Constants> at{full};
  // One fit taken as it is: the composite of a single edge.
  return composed_bootstrap([](std::span<const Constants> e) { return e[0]; }, at, reps);
}

Spread refit_jackknife(const std::vector<std::vector<Constants>>& loo) {
  Spread s;
  long double var_A = 0, var_K = 0;
  for (const std::vector<Constants>& edge : loo) {
    const std::size_t n = edge.size();
    if (n == 0) continue;
    const std::size_t usable = static_cast<std::size_t>(std::count_if(edge.begin(), edge.end(), finite));
    s.replicates += static_cast<int>(usable);
    s.failed += static_cast<int>(n - usable);
    if (usable != n) continue;
    add_delete_one_variance(edge, var_A, var_K);
  }
  if (s.failed > 0) return s;
  s.se_A = static_cast<double>(std::sqrt(var_A));
  s.se_K = static_cast<double>(std::sqrt(var_K));
  return s;
}

Spread composed_jackknife(const Composite& composite, std::span<const Constants> full,
                          const std::vector<std::vector<Constants>>& loo, std::size_t twin) {
  // The composite with each edge's leave-one-out constants in turn (with its twin's, which leave
  // out the same anchor), the other edges at full.
  std::vector<Constants> edges(full.begin(), full.end());
  const std::size_t count = std::min(edges.size(), loo.size());
  std::vector<std::vector<Constants>> composed(twin > 0 ? std::min(twin, count) : count);
  for (std::size_t e = 0; e < composed.size(); ++e) {
    const std::size_t t = e + twin;
    const bool paired = twin > 0 && t < count && !loo[t].empty();
    for (std::size_t i = 0; i < loo[e].size(); ++i) {
      edges[e] = loo[e][i];
      if (paired) edges[t] = loo[t][i];
      composed[e].push_back(composite(edges));
    }
    edges[e] = full[e];
    if (paired) edges[t] = full[t];
  }
  return refit_jackknife(composed);
}

}  // namespace vordex::link
