// The delta method through Haberman's simultaneous linking: both steps' normal equations
// differentiated in their observations, and those in the items' parameters.
#include "engine/haberman_delta.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "engine/delta.h"

namespace vordex::link {

namespace {

// One entry of an observation's column of dr/dy: free form `col`, value.
struct Entry {
  std::size_t col = 0;
  double value = 0;
};

// The inverse of a step's reduced normal matrix (forms - 1 square) and, per observation h of unit j,
// dr/dy_h over the free forms: w_h ([form h = f] - sum over unit j's observations k of form f of w_k / W_j).
struct StepSensitivity {
  std::vector<double> inverse;
  std::vector<std::vector<Entry>> dr;
};

StepSensitivity sensitivity(const FitObservations::Step& st, std::size_t forms, std::size_t base) {
  const std::size_t F = forms - 1;
  auto col = [&](std::size_t f) { return f < base ? f : f - 1; };
  StepSensitivity s;
  std::vector<double> M, r, Wj;
  normal_equations(st.obs, st.weights, forms, st.units, base, M, r, Wj);
  s.inverse.assign(F * F, 0.0);
  for (std::size_t i = 0; i < F; ++i) s.inverse[i * F + i] = 1;
  solve_normal(std::move(M), s.inverse, F);
  std::vector<std::vector<std::size_t>> by_unit(st.units);
  for (std::size_t k = 0; k < st.obs.size(); ++k) by_unit[st.obs[k].unit].push_back(k);
  s.dr.resize(st.obs.size());
  for (std::size_t h = 0; h < st.obs.size(); ++h) {
    const std::size_t j = st.obs[h].unit;
    const double wh = st.weights[h];
    std::map<std::size_t, double> e;
    if (st.obs[h].form != base) e[col(st.obs[h].form)] += wh;
    if (Wj[j] > 0)
      for (std::size_t k : by_unit[j])
        if (st.obs[k].form != base) e[col(st.obs[k].form)] -= wh * st.weights[k] / Wj[j];
    for (auto [c, v] : e) s.dr[h].push_back({c, v});
  }
  return s;
}

double dot(const std::vector<Entry>& e, const double* row) {
  double s = 0;
  for (const Entry& x : e) s += row[x.col] * x.value;
  return s;
}

}  // namespace

std::vector<Spread> haberman_delta(const CommonItems& in, std::size_t base, bool robust,
                                   std::span<const ParamCovariance* const> form_cov) {
  FitObservations made;
  const HabermanResult fit = haberman_observed(in, base, robust, made);
  const std::size_t forms = in.names.size(), F = forms - 1;
  auto col = [&](std::size_t f) { return f < base ? f : f - 1; };
  // The moment values' derivatives of every item an observation came from, on forms with a covariance.
  std::vector<std::vector<std::optional<ValueGradients>>> values(forms);
  for (std::size_t g = 0; g < forms; ++g) values[g].resize(in.items[g].size());
  auto gradients_of = [&](const ObservationSource& src) -> const ValueGradients* {
    if (src.form >= form_cov.size() || !form_cov[src.form]) return nullptr;
    std::optional<ValueGradients>& v = values[src.form][src.item];
    if (!v) v = value_gradients(in.items[src.form][src.item]);  // observations come from pooled items only
    return &*v;
  };

  const StepSensitivity s1 = sensitivity(made.slope, forms, base), s2 = sensitivity(made.location, forms, base);
  std::vector<Spread> out(forms);
  // Each form's parameters' rows of its covariance, looked up once: item p's parameter i is
  // rows[g][first[g][p] + i] (-1: not listed). Form f's gradients gather on those rows.
  std::vector<std::vector<long>> rows(forms);
  std::vector<std::vector<std::size_t>> first(forms);
  std::vector<std::vector<double>> gA(forms), gK(forms);
  for (std::size_t g = 0; g < forms; ++g)
    if (g < form_cov.size() && form_cov[g]) {
      rows[g] = param_rows(in.items[g], *form_cov[g]);
      std::size_t at = 0;
      for (const Item& it : in.items[g]) first[g].push_back(at), at += item_param_count(it);
      gA[g].assign(form_cov[g]->size(), 0.0);
      gK[g].assign(form_cov[g]->size(), 0.0);
    }
  // d(value)/d(parameters) of an observation's item, times dA and dK, onto its form's rows.
  auto gather = [&](const ObservationSource& src, const std::vector<double>& dv, double dA, double dK) {
    const long* r = &rows[src.form][first[src.form][src.item]];
    for (std::size_t i = 0; i < dv.size(); ++i)
      if (dv[i] != 0 && r[i] >= 0) gA[src.form][std::size_t(r[i])] += dA * dv[i], gK[src.form][std::size_t(r[i])] += dK * dv[i];
  };
  std::vector<double> c2(made.location.obs.size()), lambda(F), mu(F);
  for (std::size_t f = 0; f < forms; ++f) {
    Spread& se = out[f];
    if (f == base) {
      se.se_A = se.se_K = se.cov_AK = 0;
      continue;
    }
    for (std::size_t g = 0; g < forms; ++g) std::fill(gA[g].begin(), gA[g].end(), 0.0), std::fill(gK[g].begin(), gK[g].end(), 0.0);
    const double A = fit.A[f];
    const double* row1 = &s1.inverse[col(f) * F];
    const double* row2 = &s2.inverse[col(f) * F];
    // Step 2: dv2_f/dz_k = c2_k; z_k = A_g b_k moves with step 1's v_g by z_k, so through step 1
    // d(-K_f) gains sum_g lambda_g dv1_g with lambda_g = sum over form g's k of c2_k z_k, that is
    // mu' dr1 with mu = M1^-1 lambda.
    std::fill(lambda.begin(), lambda.end(), 0.0);
    for (std::size_t k = 0; k < made.location.obs.size(); ++k) {
      c2[k] = dot(s2.dr[k], row2);
      const Observation& o = made.location.obs[k];
      if (o.form != base) lambda[col(o.form)] += c2[k] * o.y;
    }
    for (std::size_t i = 0; i < F; ++i) {
      double m = 0;
      for (std::size_t c = 0; c < F; ++c) m += s1.inverse[i * F + c] * lambda[c];
      mu[i] = m;
    }
    // Step 1's observations y_h = log s_h: dA_f/dy_h = A_f dv1_f/dy_h, dK_f/dy_h = -mu' dr1/dy_h,
    // and dy_h = ds_h / s_h.
    for (std::size_t h = 0; h < made.slope.obs.size(); ++h) {
      const ObservationSource& src = made.slope.source[h];
      const ValueGradients* vg = gradients_of(src);
      if (!vg) continue;
      const double inv = 1 / std::exp(made.slope.obs[h].y);
      gather(src, vg->slopes[src.value], A * dot(s1.dr[h], row1) * inv, -dot(s1.dr[h], mu.data()) * inv);
    }
    // Step 2's observations in the items' locations: dK_f/db_k = -c2_k A_g.
    for (std::size_t k = 0; k < made.location.obs.size(); ++k) {
      const ObservationSource& src = made.location.source[k];
      const ValueGradients* vg = gradients_of(src);
      if (!vg) continue;
      gather(src, vg->locations[src.value], 0, -c2[k] * fit.A[src.form]);
    }
    double vA = 0, vK = 0, cAK = 0;
    for (std::size_t g = 0; g < forms; ++g) {
      if (gA[g].empty()) continue;
      vA += quadratic(*form_cov[g], gA[g], gA[g]);
      vK += quadratic(*form_cov[g], gK[g], gK[g]);
      cAK += quadratic(*form_cov[g], gA[g], gK[g]);
    }
    se.se_A = std::sqrt(std::max(vA, 0.0));
    se.se_K = std::sqrt(std::max(vK, 0.0));
    se.cov_AK = cAK;
  }
  return out;
}

}  // namespace vordex::link
