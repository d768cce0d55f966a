// Haberman's simultaneous least-squares linking (ETS RR-09-40), with a Huber-weighted variant.
#include "engine/haberman.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

#include "engine/errors.h"

namespace vordex::link {

namespace {

// The median as the average of the two middle values of an even count.
double median(std::vector<double> v) {
  // v is a copy, so sorting it leaves the caller's order, and with it the match to observations,
  // untouched.
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  if (n == 0) return 0;
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The median of the values each counted `times` times (whole numbers): the middle of the list they
// would make repeated, the average of its two middle values for an even length. No times: median.
double median_counted(const std::vector<double>& v, const std::vector<double>& times) {
  if (times.empty()) return median(v);
  // Indices are sorted rather than values, so that each value stays paired with its own count in
  // times.
  std::vector<std::size_t> order(v.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return v[x] < v[y]; });
  double total = 0;
  for (double t : times) total += t;
  // With nothing counted there is no middle value; 0 is returned, as median does for an empty
  // list.
  if (order.empty() || total <= 0) return 0;
  auto at = [&](double position) {  // the value at a 0-based position of the repeated list
    double seen = 0;
    for (std::size_t k : order)
      if ((seen += times[k]) > position) return v[k];
    return v[order.back()];
  };
  // The two middle positions coincide for an odd total. Values 1, 2, 9 counted 1, 1, 2 stand for
  // the list 1, 2, 9, 9: total 4, lo = 1, hi = 2, at(1) = 2, at(2) = 9, median 5.5.
  const double lo = std::floor((total - 1) / 2), hi = std::floor(total / 2);
  return lo == hi ? at(lo) : (at(lo) + at(hi)) / 2;
}

// The residuals' robust scale: their median absolute deviation over that of a standard normal.
double robust_scale(const std::vector<double>& e, const std::vector<double>& times) {
  const double m = median_counted(e, times);
  std::vector<double> dev(e.size());
  // Deviations keep the order of e, so the same counts apply to them in the second median.
  for (std::size_t k = 0; k < e.size(); ++k) dev[k] = std::abs(e[k] - m);
  return median_counted(dev, times) / kMadNormal;
}

// Forms joined to the base through units the observations share (with a positive weight).
void check_joined(const std::vector<Observation>& obs, const std::vector<double>& w, std::size_t forms,
                  std::size_t units, std::size_t base, const std::vector<std::string>& names) {
  // A disjoint-set forest over forms and units together: nodes 0 to forms - 1 are the forms, and
  // unit j is node forms + j. Two forms end in one set when a chain of shared units links them,
  // even if they share none directly.
  std::vector<std::size_t> parent(forms + units);
  std::iota(parent.begin(), parent.end(), std::size_t{0});
  auto find = [&](std::size_t x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  };
  // An observation of zero weight adds nothing to the fit, so it must not count as a link either.
  for (std::size_t k = 0; k < obs.size(); ++k)
    if (w[k] > 0) parent[find(obs[k].form)] = find(forms + obs[k].unit);
  // All unjoined forms are gathered before throwing, so that one message names them all.
  std::string loose;
  for (std::size_t f = 0; f < forms; ++f)
    if (find(f) != find(base)) loose += (loose.empty() ? "" : ", ") + (f < names.size() ? names[f] : std::to_string(f));
  if (!loose.empty())
    throw DataError("the simultaneous linking: no chain of common items joins " + loose + " to the base " +
                    (base < names.size() ? names[base] : std::to_string(base)));
}

// Weighted least squares of y = u_unit + v_form, v_base = 0, by the reduced normal equations.
void weighted_fit(const std::vector<Observation>& obs, const std::vector<double>& w, std::size_t forms,
                  std::size_t units, std::size_t base, std::vector<double>& v, std::vector<double>& u) {
  std::vector<double> M, x, Wj;
  // x comes back as the right-hand side and solve_normal overwrites it with the form effects. Wj,
  // the weight of each unit, is kept for the unit effects below.
  normal_equations(obs, w, forms, units, base, M, x, Wj);
  solve_normal(std::move(M), x, 1);
  // Column of a form in the reduced system, which has none for the base: with base 1, forms 0, 2,
  // 3 take columns 0, 1, 2. It must match the numbering in normal_equations.
  auto col = [&](std::size_t f) { return f < base ? f : f - 1; };
  v.assign(forms, 0.0);
  for (std::size_t f = 0; f < forms; ++f)
    if (f != base) v[f] = x[col(f)];
  u.assign(units, 0.0);
  // Given the form effects, the best unit effect is the weighted mean of y - v over the unit's
  // observations. A unit without weight gets 0 instead of a division by zero.
  std::vector<double> su(units, 0.0);
  for (std::size_t k = 0; k < obs.size(); ++k) su[obs[k].unit] += w[k] * (obs[k].y - v[obs[k].form]);
  for (std::size_t j = 0; j < units; ++j) u[j] = Wj[j] > 0 ? su[j] / Wj[j] : 0.0;
}

// One residual per observation, in the order of obs, which lets the weights and counts be matched
// to them by index.
std::vector<double> residuals_of(const std::vector<Observation>& obs, const std::vector<double>& v,
                                 const std::vector<double>& u) {
  std::vector<double> e(obs.size());
  for (std::size_t k = 0; k < obs.size(); ++k) e[k] = obs[k].y - u[obs[k].unit] - v[obs[k].form];
  return e;
}

}  // namespace

// Eliminates the unit effects, each being its unit's weighted mean, which leaves a system in the
// free forms alone. For one unit with y = 1 on the base and y = 3 on another form, weights 1: ybar
// = 2, M = 1 - 1/2 = 0.5, r = 3 - 2 = 1, and the form effect solves to 2, the difference of the
// two.
void normal_equations(const std::vector<Observation>& obs, const std::vector<double>& w, std::size_t forms,
                      std::size_t units, std::size_t base, std::vector<double>& M, std::vector<double>& r,
                      std::vector<double>& Wj) {
  Wj.assign(units, 0.0);
  std::vector<double> Sy(units, 0.0);
  for (std::size_t k = 0; k < obs.size(); ++k) {
    Wj[obs[k].unit] += w[k];
    Sy[obs[k].unit] += w[k] * obs[k].y;
  }
  // Free forms are numbered without the base.
  const std::size_t F = forms - 1;
  auto col = [&](std::size_t f) { return f < base ? f : f - 1; };
  M.assign(F * F, 0.0);
  r.assign(F, 0.0);
  std::vector<std::vector<std::size_t>> by_unit(units);
  for (std::size_t k = 0; k < obs.size(); ++k) by_unit[obs[k].unit].push_back(k);
  for (std::size_t j = 0; j < units; ++j) {
    // No weight means no mean to take and nothing to add to the system.
    if (Wj[j] <= 0) continue;
    const double ybar = Sy[j] / Wj[j];
    for (std::size_t k : by_unit[j]) {
      // The base effect is fixed at 0, so it has no row or column. Its observations still act
      // through ybar and Wj, which is how the other forms are tied to it.
      if (obs[k].form == base) continue;
      const std::size_t f = col(obs[k].form);
      M[f * F + f] += w[k];
      r[f] += w[k] * (obs[k].y - ybar);
      // h also runs over k itself, so the diagonal ends as w_k - w_k^2 / W_j for a form seen once
      // in the unit.
      for (std::size_t h : by_unit[j])
        if (obs[h].form != base) M[f * F + col(obs[h].form)] -= w[k] * w[h] / Wj[j];
    }
  }
}

// R holds one right-hand side per column, stored row by row, and is replaced by the solutions. M
// is taken by value because the elimination destroys it; a caller done with its matrix can move it
// in.
void solve_normal(std::vector<double> M, std::vector<double>& R, std::size_t columns) {
  // The number of unknowns is derived from the size of R, so R must hold exactly F x columns
  // values. Zero columns give F = 0 and both loops do nothing.
  const std::size_t F = columns > 0 ? R.size() / columns : 0, n = columns;
  // Gaussian elimination with partial pivoting; M is symmetric positive definite once every
  // form is joined to the base, which check_joined has made sure of.
  for (std::size_t c = 0; c < F; ++c) {
    std::size_t p = c;
    for (std::size_t i = c + 1; i < F; ++i)
      if (std::abs(M[i * F + c]) > std::abs(M[p * F + c])) p = i;
    // A row exchange has to take in every right-hand side too, or the equations would no longer
    // match their values.
    if (p != c) {
      for (std::size_t k = 0; k < F; ++k) std::swap(M[c * F + k], M[p * F + k]);
      for (std::size_t k = 0; k < n; ++k) std::swap(R[c * n + k], R[p * n + k]);
    }
    if (M[c * F + c] == 0) throw DataError("the simultaneous linking: the normal equations are singular");
    for (std::size_t i = c + 1; i < F; ++i) {
      const double f = M[i * F + c] / M[c * F + c];
      if (f == 0) continue;
      for (std::size_t k = c; k < F; ++k) M[i * F + k] -= f * M[c * F + k];
      for (std::size_t k = 0; k < n; ++k) R[i * n + k] -= f * R[c * n + k];
    }
  }
  // Back substitution from the last row up: the rows of R below c already hold solved values when
  // row c uses them. The test decrements after comparing, so the unsigned counter stops properly
  // at 0.
  for (std::size_t c = F; c-- > 0;)
    for (std::size_t k = 0; k < n; ++k) {
      double s = R[c * n + k];
      for (std::size_t i = c + 1; i < F; ++i) s -= M[c * F + i] * R[i * n + k];
      R[c * n + k] = s / M[c * F + c];
    }
}

// Starts from plain least squares and, when robust, repeats: residuals, their scale, new Huber
// weights, a new weighted fit. It ends when the form effects settle, the scale is 0 or
// kRobustPasses is reached. passes counts the reweighted fits only, so it is 0 for a plain fit.
TwoWayFit fit_two_way(const std::vector<Observation>& obs, std::size_t forms, std::size_t units, std::size_t base,
                      bool robust, const std::vector<std::string>& names, const std::vector<double>& times) {
  TwoWayFit fit;
  fit.weights.assign(obs.size(), 1.0);
  // The least-squares weights: the Huber weights, times the observations' counts where given.
  std::vector<double> counted;
  // Has to be called afresh after every change to fit.weights: with counts it returns a product
  // computed at the time of the call, not a live view.
  auto weights = [&]() -> const std::vector<double>& {
    if (times.empty()) return fit.weights;
    counted.resize(obs.size());
    for (std::size_t k = 0; k < obs.size(); ++k) counted[k] = times[k] * fit.weights[k];
    return counted;
  };
  // One check before the first fit is enough: the Huber weights set later stay above zero, so they
  // cut no link that the counts left in place.
  check_joined(obs, weights(), forms, units, base, names);
  weighted_fit(obs, weights(), forms, units, base, fit.v, fit.u);
  while (robust && fit.passes < kRobustPasses) {
    const std::vector<double> e = residuals_of(obs, fit.v, fit.u);
    const double s = robust_scale(e, times);
    if (s == 0) break;  // more than half the residuals agree exactly: the weights stay 1
    for (std::size_t k = 0; k < obs.size(); ++k) {
      const double z = std::abs(e[k] / s);
      // Full weight up to the tuning constant, then falling as its inverse: a residual at twice
      // the constant gets weight 0.5. Large residuals lose influence but are not dropped.
      fit.weights[k] = z <= kHuberTuning ? 1.0 : kHuberTuning / std::max(z, 1e-300);
    }
    // The new fit goes into separate vectors because the previous form effects are needed to
    // measure the step.
    std::vector<double> v, u;
    weighted_fit(obs, weights(), forms, units, base, v, u);
    ++fit.passes;
    // Convergence is judged on the form effects alone, since the unit effects follow from them and
    // the weights.
    double moved = 0;
    for (std::size_t f = 0; f < forms; ++f) moved = std::max(moved, std::abs(v[f] - fit.v[f]));
    fit.v = std::move(v);
    fit.u = std::move(u);
    if (moved <= kRobustTolerance) break;
  }
  // Taken from the final residuals, for plain fits as well, so it can differ from the scale that
  // produced the last weights.
  fit.scale = robust_scale(residuals_of(obs, fit.v, fit.u), times);
  return fit;
}

namespace {

// The fit of the common items the kept pairs join (every pair once without counts), with its
// residuals and drift list where `report`.
HabermanResult simultaneous(const CommonItems& in, std::size_t base, bool robust, const PairCounts* counts,
                            bool report, FitObservations* made = nullptr) {
  const std::size_t forms = in.names.size();
  // The nodes (form, position), numbered form by form.
  std::vector<std::size_t> first(forms + 1, 0);
  // Running offsets: forms of 3 and 2 items give first = 0, 3, 5, so position 1 of form 1 is node
  // 4.
  for (std::size_t f = 0; f < forms; ++f) first[f + 1] = first[f] + in.items[f].size();
  std::vector<std::size_t> parent(first[forms]);
  std::iota(parent.begin(), parent.end(), std::size_t{0});
  auto find = [&](std::size_t x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  };
  // How many times a node counts: the largest count of the kept pairs it takes part in (0: none).
  std::vector<int> times(first[forms], 0);
  for (std::size_t l = 0; l < in.links.size(); ++l) {
    const CommonItems::Link& link = in.links[l];
    for (std::size_t k = 0; k < link.pairs.size(); ++k) {
      // Without counts every pair is kept once. With counts, a pair the table does not reach
      // counts as 0 and is left out.
      const int c = counts ? (l < counts->size() && k < (*counts)[l].size() ? (*counts)[l][k] : 0) : 1;
      if (c <= 0) continue;
      const auto [p, q] = link.pairs[k];
      const std::size_t a = find(first[link.from] + p), b = find(first[link.to] + q);
      times[first[link.from] + p] = std::max(times[first[link.from] + p], c);
      times[first[link.to] + q] = std::max(times[first[link.to] + q], c);
      // The lower node becomes the root. Pairs chain: A with B and B with C make one common item
      // of three members, even without a pair of A with C.
      if (a != b) parent[std::max(a, b)] = std::min(a, b);
    }
  }
  // The members of each common item, in the order of (form name, position).
  std::vector<std::size_t> by_name(forms);
  std::iota(by_name.begin(), by_name.end(), std::size_t{0});
  // Ordering by name makes the grouping order and the labels independent of the order in which the
  // forms were given; forms of equal name keep theirs.
  std::stable_sort(by_name.begin(), by_name.end(), [&](std::size_t x, std::size_t y) { return in.names[x] < in.names[y]; });
  std::map<std::size_t, std::vector<std::pair<std::size_t, std::size_t>>> groups;  // root → (form, position)
  std::vector<std::size_t> roots_in_order;
  for (std::size_t f : by_name)
    for (std::size_t p = 0; p < in.items[f].size(); ++p) {
      const std::size_t node = first[f] + p;
      if (times[node] == 0) continue;
      auto [it, fresh] = groups.try_emplace(find(node));
      // groups is sorted by node number, so the order of first appearance by form name has to be
      // recorded apart.
      if (fresh) roots_in_order.push_back(find(node));
      it->second.push_back({f, p});
    }

  HabermanResult out;
  out.robust = robust;
  struct Meta {
    std::size_t form, item;
    std::string unit, parameter;
    double observed;
  };
  std::vector<Observation> slope_obs, loc_obs;
  std::vector<ObservationSource> slope_source, loc_source;
  std::vector<Meta> slope_meta, loc_meta;
  std::vector<double> slope_times, loc_times;  // filled only with counts
  std::size_t units = 0, loc_units = 0;
  std::vector<double> values;
  for (std::size_t root : roots_in_order) {
    const auto& members = groups[root];
    // An item on its own says nothing about how two forms relate.
    if (members.size() < 2) continue;
    const auto [f0, p0] = members.front();
    const std::string label = report ? in.names[f0] + ":" + in.items[f0][p0].id : std::string();
    // Begun anew for each common item, so that the k-th location of every member falls in one unit
    // and locations of different k are never averaged together.
    std::map<std::size_t, std::size_t> loc_unit;  // location index → unit
    for (auto [f, p] : members) {
      const Item& it = in.items[f][p];
      const ItemModel& m = face(it);
      const double t = times[first[f] + p];
      // A nominal item's slopes are its categories', centred: no slope of the item to fit.
      if (m.free_slopes() && m.moment_role() == MomentRole::Pooled) {
        values.clear();
        m.slope_values(it, values);
        for (std::size_t k = 0; k < values.size(); ++k) {
          const double a = values[k];
          // The logarithm turns the ratio of slopes between forms into a difference, which the
          // additive model can fit. It needs positive slopes. All slope values of a common item
          // share one unit.
          slope_obs.push_back({units, f, std::log(a)});
          slope_source.push_back({f, p, k});
          if (counts) slope_times.push_back(t);
          if (report) slope_meta.push_back({f, p, label, "a", std::log(a)});
        }
      }
      if (m.moment_role() == MomentRole::Pooled) {
        values.clear();
        m.location_values(it, values);
        const bool dichotomous = m.categories(it) == 2 && values.size() == 1 &&
                                 (it.model == Model::OnePL || it.model == Model::TwoPL || it.model == Model::ThreePL);
        for (std::size_t k = 0; k < values.size(); ++k) {
          auto [u, fresh] = loc_unit.try_emplace(k, loc_units);
          if (fresh) ++loc_units;
          loc_obs.push_back({u->second, f, values[k]});
          loc_source.push_back({f, p, k});
          if (counts) loc_times.push_back(t);
          if (report) loc_meta.push_back({f, p, label, dichotomous ? "b" : "b" + std::to_string(k + 1), values[k]});
        }
      }
    }
    // Advances even when the item gave no slope; such a slope unit has no weight, and the fit
    // passes over it.
    ++units;
  }
  if (slope_obs.empty())
    throw DataError("the simultaneous linking: the forms share no common item with a slope to fit");

  // The slopes come first because the locations can be compared only once each is multiplied by
  // its form's A. A slope of 1.2 against 1.0 on the base gives v = log 1.2 and A = 1.2, and a / A
  // returns 1.0. The base has v = 0, hence A = 1.
  const TwoWayFit s1 = fit_two_way(slope_obs, forms, units, base, robust, in.names, slope_times);
  out.A.resize(forms);
  for (std::size_t f = 0; f < forms; ++f) out.A[f] = std::exp(s1.v[f]);
  for (Observation& o : loc_obs) o.y *= out.A[o.form];  // z = A_f b on the base's unit
  const TwoWayFit s2 = fit_two_way(loc_obs, forms, loc_units, base, robust, in.names, loc_times);
  out.K.resize(forms);
  // The fit has A b = u + v and the link wants A b + K = u, so K is -v. Subtracting from 0.0 gives
  // the base a plain 0 where negation would give -0.
  for (std::size_t f = 0; f < forms; ++f) out.K[f] = 0.0 - s2.v[f];
  out.passes_slope = s1.passes;
  out.passes_location = s2.passes;
  out.scale_slope = s1.scale;
  out.scale_location = s2.scale;
  // The observations are copied because the report below still reads them; the sources are no
  // longer needed and are moved. The location values handed over are already multiplied by A.
  if (made) {
    made->slope = {slope_obs, std::move(slope_source), s1.weights, units};
    made->location = {loc_obs, std::move(loc_source), s2.weights, loc_units};
  }
  if (!report) return out;

  for (std::size_t k = 0; k < slope_obs.size(); ++k) {
    const Observation& o = slope_obs[k];
    const double fitted = s1.u[o.unit] + s1.v[o.form];
    const double e = o.y - fitted;
    out.residuals.push_back({true, o.form, slope_meta[k].item, slope_meta[k].unit, slope_meta[k].parameter,
                             o.y, fitted, e, s1.weights[k], s1.scale > 0 ? e / s1.scale : 0.0});
  }
  for (std::size_t k = 0; k < loc_obs.size(); ++k) {
    const Observation& o = loc_obs[k];
    // Here fitted is the unit effect on the base's scale, whereas the observed value reported is
    // the form's own b. The residual is therefore A b + K - fitted, not observed minus fitted:
    // with A = 1.2, b = 0.5 and K = 0.1 it is 0.7 - fitted.
    const double fitted = s2.u[o.unit];
    const double e = o.y + out.K[o.form] - fitted;
    out.residuals.push_back({false, o.form, loc_meta[k].item, loc_meta[k].unit, loc_meta[k].parameter,
                             loc_meta[k].observed, fitted, e, s2.weights[k], s2.scale > 0 ? e / s2.scale : 0.0});
  }
  // drift holds indices into out.residuals, largest absolute z first. Ties keep their order,
  // slopes before locations. A scale of 0 made all z of that kind 0, which puts them last.
  std::vector<std::size_t> order(out.residuals.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    return std::abs(out.residuals[x].z) > std::abs(out.residuals[y].z);
  });
  order.resize(std::min(order.size(), kDriftShown));
  out.drift = std::move(order);
  return out;
}

}  // namespace

HabermanResult haberman(const CommonItems& in, std::size_t base, bool robust) {
  return simultaneous(in, base, robust, nullptr, true);
}

// The same fit without residuals or drift list; made receives the observations, their sources and
// the final weights of both steps.
HabermanResult haberman_observed(const CommonItems& in, std::size_t base, bool robust, FitObservations& made) {
  return simultaneous(in, base, robust, nullptr, false, &made);
}

// Fits again with each pair counted as given in counts. An item in several kept pairs takes the
// largest of their counts, not the sum, and no residuals are listed.
HabermanResult haberman_refit(const CommonItems& in, std::size_t base, bool robust, const PairCounts& counts) {
  return simultaneous(in, base, robust, &counts, false);
}

}  // namespace vordex::link
