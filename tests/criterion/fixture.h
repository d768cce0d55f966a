// Item tables held in memory for the criterion and minimizer tests: a run context on string
// streams, the ability grid, anchor sets in each mode and the real parameter files of the tests.
#pragma once

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/context.h"

namespace vordex::fixture {

// A run context whose console is string streams.
struct TestRun {
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  std::unique_ptr<RunContext> ctx;
  explicit TestRun(std::string console_input = "")
      : in(std::move(console_input)), ctx(std::make_unique<RunContext>(in, out, err)) {}
  RunContext& operator*() { return *ctx; }
  RunContext* operator->() { return ctx.get(); }
};

// The grid of the dialog: NPTS points from -4 by a float step, accumulated in float.
inline void set_grid(RunContext& ctx, int npts) {
  ctx.S.NPTS = npts;
  ctx.S.RNPTS = float(npts);
  const float step = float(8.0L / (ld(npts) - 1.0L));
  ctx.T.THPT(1) = -4.0f;
  for (int i = 1; i < npts; ++i) ctx.T.THPT(i + 1) = float(ld(ctx.T.THPT(i)) + ld(step));
}

struct Dich {
  float a, b, c;
};
struct Graded {
  float a;
  std::vector<float> b;  // boundaries 1 .. m-1, stored order
};
struct Nominal {
  std::vector<float> a;  // category slopes
  std::vector<float> c;  // category intercepts
};

// Mode D with every item an anchor on both sides.
inline void set_dichotomous(RunContext& ctx, int nparm, const std::vector<Dich>& from, const std::vector<Dich>& to) {
  ctx.S.set_mode('D');
  ctx.S.NPARM = nparm;
  ctx.S.NCAT = 2;
  ctx.S.NITFR = int32_t(from.size());
  ctx.S.NITTO = int32_t(to.size());
  ItemTables& T = ctx.T;
  for (std::size_t i = 0; i < from.size(); ++i) {
    const int j = int(i) + 1;
    T.IANFR(j) = 1;
    T.NCFR(j) = 2;
    T.AFR(j) = from[i].a;
    T.BFR(j, 1) = from[i].b;
    T.CFR(j) = from[i].c;
  }
  for (std::size_t i = 0; i < to.size(); ++i) {
    const int j = int(i) + 1;
    T.IANTO(j) = 1;
    T.NCTO(j) = 2;
    T.ATO(j) = to[i].a;
    T.BTO(j, 1) = to[i].b;
    T.CTO(j) = to[i].c;
  }
}

// Mode G with every item an anchor on both sides (high weight on the last category).
inline void set_graded(RunContext& ctx, const std::vector<Graded>& from, const std::vector<Graded>& to) {
  ctx.S.set_mode('G');
  ctx.S.NITFR = int32_t(from.size());
  ctx.S.NITTO = int32_t(to.size());
  ItemTables& T = ctx.T;
  for (std::size_t i = 0; i < from.size(); ++i) {
    const int j = int(i) + 1;
    T.IANFR(j) = 1;
    T.NCFR(j) = int32_t(from[i].b.size()) + 1;
    T.IHIFR(j) = T.NCFR(j);
    T.AFR(j) = from[i].a;
    for (std::size_t h = 0; h < from[i].b.size(); ++h) T.BFR(j, int(h) + 1) = from[i].b[h];
  }
  for (std::size_t i = 0; i < to.size(); ++i) {
    const int j = int(i) + 1;
    T.IANTO(j) = 1;
    T.NCTO(j) = int32_t(to[i].b.size()) + 1;
    T.IHITO(j) = T.NCTO(j);
    T.ATO(j) = to[i].a;
    for (std::size_t h = 0; h < to[i].b.size(); ++h) T.BTO(j, int(h) + 1) = to[i].b[h];
  }
}

// Mode N with every item an anchor, FROM item j paired with TO item j.
inline void set_nominal(RunContext& ctx, const std::vector<Nominal>& from, const std::vector<Nominal>& to) {
  ctx.S.set_mode('N');
  ctx.S.NITFR = int32_t(from.size());
  ctx.S.NITTO = int32_t(to.size());
  ctx.S.FRMET = ctx.S.TOMET = 'L';
  ItemTables& T = ctx.T;
  for (std::size_t i = 0; i < from.size(); ++i) {
    const int j = int(i) + 1;
    T.IANFR(j) = 1;
    T.IPAIR(j) = j;
    T.NCFR(j) = int32_t(from[i].a.size());
    for (std::size_t k = 0; k < from[i].a.size(); ++k) {
      T.ANFR(j, int(k) + 1) = from[i].a[k];
      T.BFR(j, int(k) + 1) = from[i].c[k];
    }
  }
  for (std::size_t i = 0; i < to.size(); ++i) {
    const int j = int(i) + 1;
    T.IANTO(j) = 1;
    T.NCTO(j) = int32_t(to[i].a.size());
    for (std::size_t k = 0; k < to[i].a.size(); ++k) {
      T.ANTO(j, int(k) + 1) = to[i].a[k];
      T.BTO(j, int(k) + 1) = to[i].c[k];
    }
  }
}

// FROM parameters that theta_TO = A * theta_FROM + K carries exactly onto the given TO items.
inline std::vector<Dich> carry_back(const std::vector<Dich>& to, float A, float K) {
  std::vector<Dich> out;
  for (const Dich& d : to) out.push_back({d.a * A, (d.b - K) / A, d.c});
  return out;
}
inline std::vector<Graded> carry_back(const std::vector<Graded>& to, float A, float K) {
  std::vector<Graded> out;
  for (const Graded& g : to) {
    Graded f{g.a * A, {}};
    for (float b : g.b) f.b.push_back((b - K) / A);
    out.push_back(f);
  }
  return out;
}
inline std::vector<Nominal> carry_back(const std::vector<Nominal>& to, float A, float K) {
  std::vector<Nominal> out;
  for (const Nominal& n : to) {
    Nominal f;
    for (std::size_t k = 0; k < n.a.size(); ++k) {
      f.a.push_back(n.a[k] * A);
      f.c.push_back(n.c[k] + K * n.a[k]);
    }
    out.push_back(f);
  }
  return out;
}

// Real parameters copied into the test tree.
inline std::string data_path(const std::string& name) {
  return std::string(VORDEX_SOURCE_DIR) + "/tests/criterion/data/" + name;
}
inline std::vector<float> read_values(const std::string& name) {
  std::ifstream f(data_path(name));
  if (!f) throw std::runtime_error("missing test data " + name);
  std::vector<float> v;
  std::string word;
  while (f >> word) v.push_back(std::stof(word));
  return v;
}
// kb04 3PL forms: "formx-3pl.dat" (FROM) and "formy-3pl.dat" (TO), a b c per record.
inline std::vector<Dich> kb04(const std::string& name, int nparm = 3) {
  const std::vector<float> v = read_values(name);
  std::vector<Dich> out;
  for (std::size_t i = 0; i + 2 < v.size(); i += 3) {
    out.push_back({nparm <= 1 ? 1.0f : v[i], v[i + 1], nparm == 3 ? v[i + 2] : 0.0f});
  }
  return out;
}
// The 1998 nominal items: 30 items of 5 categories, slope and intercept per record.
inline std::vector<Nominal> act1998() {
  const std::vector<float> v = read_values("1998-lumdar.dat");
  std::vector<Nominal> out;
  for (std::size_t i = 0; i + 9 < v.size(); i += 10) {
    Nominal n;
    for (int k = 0; k < 5; ++k) {
      n.a.push_back(v[i + 2 * k]);
      n.c.push_back(v[i + 2 * k + 1]);
    }
    out.push_back(n);
  }
  return out;
}
// Graded items built from the kb04 slopes and difficulties: m-1 ordered boundaries around b.
inline std::vector<Graded> graded_from_kb04(const std::string& name, int ncat) {
  std::vector<Graded> out;
  for (const Dich& d : kb04(name)) {
    Graded g{d.a, {}};
    for (int h = 0; h < ncat - 1; ++h) g.b.push_back(d.b + 0.6f * float(h) - 0.3f * float(ncat - 2));
    out.push_back(g);
  }
  return out;
}

}  // namespace vordex::fixture
