// FUNC and DFUNC item by item over rows of ability points.
//
// The criterion is defined point by point: at each ability point the anchor items are taken in
// ascending order and every sum is stored as it grows. A point's sums (TCCFR, DTCCA, DTCCK,
// TCCTO) take only that point's terms, so the two loops can be turned round: item by item, each
// item's terms added to the running sums of all points at once, one sum per point kept in a row.
// Every sum then receives the same terms, formed by the same functions (criterion_parts.h,
// model_rules.h), in the same order, and ends as the same float. Turned round, an item's
// exponent arguments at all points form one row, whose exponentials the fast path takes two at
// a time (limited_logistic_n, exp_fast_n), and the sums of different points no longer wait on
// one another.
//
// The sums that run over points and items together in one order (the total and, in DFUNC, the
// gradient of mode N, and every total over the points) are still formed in that order: in mode
// N the category probabilities of a block of points are computed item by item first, and then
// added point by point, item by item, category by category.
//
// What the literal evaluation leaves behind besides its results is left as well: NCAT (the
// category count of the last anchor item), TRA and TRB (DFUNC, mode D), the category buffers
// PKFR and PKTO (mode N) and, on a first call, TCCTO and PRTO.
#include "criterion/batched.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "criterion/criterion_parts.h"
#include "criterion/fastexp.h"
#include "criterion/model_rules.h"

namespace vordex::batched {
namespace {

using criterion::FromAnchors;

using Row = std::array<float, kMaxPoints>;  // one value per ability point

// Points per block of the nominal evaluation: the category probabilities of every anchor item
// at that many points are held at once, category by category.
constexpr int kBlock = 8;
struct NominalBlock {
  alignas(16) float v[kMaxCats][kBlock];  // [category][point]
};
// Four points of a block at once.
using Quad = float __attribute__((vector_size(16)));
constexpr int kQuads = kBlock / 4;
static_assert(kBlock % 4 == 0);
Quad load(const float* p) {
  Quad r;
  std::memcpy(&r, p, sizeof r);
  return r;
}
void store(float* p, Quad r) { std::memcpy(p, &r, sizeof r); }

// The counts this evaluation takes; with any other the literal evaluation runs and meets them
// as the criterion defines (an index beyond a table fails there).
bool counts_usable(const RunSettings& S) {
  return S.NPTS >= 1 && S.NPTS <= kMaxPoints && S.NITFR >= 0 && S.NITFR <= kMaxItems && S.NITTO >= 0 &&
         S.NITTO <= kMaxItems;
}

// Boundary rows a dichotomous (1) or graded item with m categories uses: 1 .. max(1, m - 1).
int32_t boundary_count(Model model, int32_t m) { return (model == Model::Graded && m > 2) ? m - 1 : 1; }

// ---- Dichotomous and graded items ----

// P (or P*_h) at every point from the stored exponent arguments z, as CALCBP's boundary_prob
// forms it: the limiting probability beyond |Z| = kZLimit, otherwise the logistic, then the
// asymptote step (after a limit whatever NPARM is). False, with p unfinished, when a Z is NaN.
// With c = 0 the asymptote step gives back its argument exactly, (1 - 0) * P + 0 = P for every
// P in [0, 1], so it is left out. With sum given, each P is also added to sum (each sum
// stored), as mode D adds the item's probability to the curve.
bool boundary_row(const float* z, int n, int32_t NPARM, float c, float* p, float* sum = nullptr) {
  const LimitCounts counts = limited_logistic_n(z, p, n, model::kZLimit);
  if (counts.nan != 0) return false;
  const bool asymptote = NPARM == 3 && c != 0.0f;
  auto add = [&](int i) {
    if (sum) sum[i] = float(ld(sum[i]) + ld(p[i]));
  };
  if (asymptote && counts.beyond == 0) {
    for (int i = 0; i < n; ++i) {
      p[i] = model::asymptote(p[i], c);
      add(i);
    }
  } else if (counts.beyond != 0) {
    for (int i = 0; i < n; ++i) {
      if (std::fabs(z[i]) > model::kZLimit) {
        p[i] = model::asymptote(model::limit_prob(z[i]), c);
      } else if (asymptote) {
        p[i] = model::asymptote(p[i], c);
      }
      add(i);
    }
  } else if (sum) {
    for (int i = 0; i < n; ++i) add(i);
  }
  return true;
}

// Adds a graded item's category terms (m categories, boundary h in row P[h - 1]) to the sum of
// every point, category by category, as the literal walk does at one point
// (criterion::graded_walk, graded_term); visit_at(i) gives the visitor of point i for the
// derivatives. A boundary is evaluated once and serves both categories it enters; the literal
// walk evaluates it again only when it is NaN, which gives the same NaN.
//
// Without derivatives the loop over the points holds nothing but the term, and settling the
// category once per row pays; with them the loop is long and ran faster settling it at each
// point. The operations, and so the floats, are the same either way.
template <class VisitAt>
void add_graded_rows(int32_t m, const Row* P, int n, float* sum, VisitAt&& visit_at) {
  if constexpr (std::is_empty_v<std::invoke_result_t<VisitAt&, int>>) {
    criterion::graded_walk(m, [&](int32_t k, auto category) __attribute__((always_inline)) {
      for (int i = 0; i < n; ++i) {
        auto visit = visit_at(i);
        sum[i] = criterion::graded_term_at(
            category, k, m, [&] { return P[k - 2][i]; }, [&] { return P[k - 1][i]; }, sum[i], visit);
      }
    });
  } else {
    for (int32_t k = 1; k <= m; ++k) {
      for (int i = 0; i < n; ++i) {
        auto visit = visit_at(i);
        sum[i] = criterion::graded_term_at(
            k, m, [&] { return P[k - 2][i]; }, [&] { return P[k - 1][i]; }, sum[i], visit);
      }
    }
  }
}

void add_graded_rows(int32_t m, const Row* P, int n, float* sum) {
  add_graded_rows(m, P, n, sum, [](int) { return criterion::NoDerivatives{}; });
}

// The boundary rows of FROM anchor idx, the first also added to sum when given; false when a Z
// is NaN.
bool from_boundaries(const RunContext& ctx, const FromAnchors& F, int idx, int32_t rows, Row* P, float* sum = nullptr) {
  const float* theta = ctx.T.THPT.v.data();
  const int n = ctx.S.NPTS;
  alignas(16) float z[kMaxPoints];
  for (int32_t h = 1; h <= rows; ++h) {
    const ld a_star = F.a_star[idx];
    const ld b_star = F.b_star[idx][std::size_t(h - 1)];
    for (int i = 0; i < n; ++i) z[i] = model::from_z(theta[i], a_star, b_star);
    if (!boundary_row(z, n, ctx.S.NPARM, F.c[idx], P[h - 1].data(), h == 1 ? sum : nullptr)) return false;
  }
  return true;
}

// TCCTO, every point, as the literal first call of DFUNC forms it through CALCBP side 1; false
// when a Z is NaN or an item has more boundaries than the tables.
bool to_curve(RunContext& ctx) {
  RunSettings& S = ctx.S;
  ItemTables& T = ctx.T;
  const float* theta = T.THPT.v.data();
  const int n = S.NPTS;
  // Items with more boundaries than the tables are left to the literal evaluation, before
  // anything is written.
  for (int32_t t = 1; t <= S.NITTO; ++t)
    if (T.IANTO(t) != 0 && boundary_count(S.model, T.NCTO(t)) > kMaxCats) return false;
  float* tcc = T.TCCTO.v.data();
  for (int i = 0; i < n; ++i) tcc[i] = 0.0f;
  Row P[kMaxCats];
  alignas(16) float z[kMaxPoints];
  for (int32_t t = 1; t <= S.NITTO; ++t) {
    if (T.IANTO(t) == 0) continue;
    S.NCAT = T.NCTO(t);
    const int32_t m = S.NCAT;
    if (S.model == Model::Graded && m < 1) continue;
    const int32_t rows = boundary_count(S.model, m);
    for (int32_t h = 1; h <= rows; ++h) {
      const float a = T.ATO(t);
      const float b = T.BTO(t, h);
      for (int i = 0; i < n; ++i) z[i] = model::to_z(theta[i], a, b);
      if (!boundary_row(z, n, S.NPARM, T.CTO(t), P[h - 1].data())) return false;
    }
    if (S.model == Model::Graded) {
      add_graded_rows(m, P, n, tcc);
    } else {
      for (int i = 0; i < n; ++i) tcc[i] = float(ld(tcc[i]) + ld(P[0][i]));
    }
  }
  return true;
}

// The criterion total of modes D and G from the FROM curve of every point.
float curve_total(const RunContext& ctx, const float* tccfr) {
  float total = 0.0f;
  for (int32_t i = 1; i <= ctx.S.NPTS; ++i) total = criterion::add_square(total, tccfr[i - 1], ctx.T.TCCTO(i));
  return total;
}

bool func_curves(RunContext& ctx, const Coef& COEF, float& result) {
  RunSettings& S = ctx.S;
  const ItemTables& T = ctx.T;
  const int n = S.NPTS;
  FromAnchors F;
  criterion::prepare_from(ctx, COEF, F);
  Row tccfr;
  for (int i = 0; i < n; ++i) tccfr[std::size_t(i)] = 0.0f;
  Row P[kMaxCats];
  for (int idx = 0; idx < F.n; ++idx) {
    const int32_t m = T.NCFR(F.item[idx]);
    if (S.model == Model::Graded) {
      if (m < 1) continue;
      if (!from_boundaries(ctx, F, idx, boundary_count(Model::Graded, m), P)) return false;
      add_graded_rows(m, P, n, tccfr.data());
    } else if (!from_boundaries(ctx, F, idx, 1, P, tccfr.data())) {
      return false;
    }
  }
  if (F.n > 0) S.NCAT = T.NCFR(F.item[F.n - 1]);
  result = criterion::criterion_value(curve_total(ctx, tccfr.data()), S.RNPTS);
  return true;
}

bool dfunc_curves(RunContext& ctx, float& FVAL, const Coef& COEF, std::array<float, 2>& GRAD, int32_t ICALL) {
  RunSettings& S = ctx.S;
  ItemTables& T = ctx.T;
  const int n = S.NPTS;
  const float* theta = T.THPT.v.data();
  const ld A = COEF[0];
  if (ICALL == 1 && !to_curve(ctx)) return false;
  FromAnchors F;
  criterion::prepare_from(ctx, COEF, F);
  Row tccfr, dtcca, dtcck;
  for (int i = 0; i < n; ++i) tccfr[std::size_t(i)] = dtcca[std::size_t(i)] = dtcck[std::size_t(i)] = 0.0f;
  Row P[kMaxCats];
  for (int idx = 0; idx < F.n; ++idx) {
    const int32_t j = F.item[idx];
    const int32_t m = T.NCFR(j);
    if (S.model == Model::Graded) {
      if (m < 1) continue;
      if (!from_boundaries(ctx, F, idx, boundary_count(Model::Graded, m), P)) return false;
      const float a_star = float(F.a_star[idx]);
      add_graded_rows(m, P, n, tccfr.data(), [&](int i) {
        const std::size_t ii = std::size_t(i);
        return criterion::GradedDerivatives{T, j, F.b_star[idx], a_star, A, theta[i], dtcca[ii], dtcck[ii]};
      });
    } else {
      if (!from_boundaries(ctx, F, idx, 1, P)) return false;
      T.TRA(j) = float(F.a_star[idx]);
      T.TRB(j, 1) = float(F.b_star[idx][0]);
      const float a_star = T.TRA(j);
      const float b_star = T.TRB(j, 1);
      const float bfr = T.BFR(j, 1);
      const float afr = T.AFR(j);
      for (int i = 0; i < n; ++i) {
        const std::size_t ii = std::size_t(i);
        const float p = P[0][ii];
        tccfr[ii] = float(ld(tccfr[ii]) + ld(p));
        criterion::add_dichotomous_derivatives(p, a_star, b_star, bfr, afr, F.c[idx], theta[i], A, dtcca[ii],
                                               dtcck[ii]);
      }
    }
  }
  if (F.n > 0) S.NCAT = T.NCFR(F.item[F.n - 1]);

  criterion::GradientSums sums;
  for (int32_t i = 1; i <= n; ++i) {
    const std::size_t ii = std::size_t(i - 1);
    sums.add_curve_point(tccfr[ii], T.TCCTO(i), dtcca[ii], dtcck[ii]);
  }
  sums.finish(false, S.NPARM, S.RNPTS, FVAL, GRAD);
  return true;
}

// ---- Nominal items ----

// The exponent arguments of a nominal item's m categories at the nb points of a block, z_of(h, b)
// for category h (from 0) and point b, stored and then clipped to +-30 as CALCBP does
// (model::nominal_clip: beyond 30 in magnitude, -30 or 30; NaN stays). Points beyond nb take 0.
// False when one is NaN.
template <class Zof>
bool nominal_args(int32_t m, int nb, Zof&& z_of, NominalBlock& z) {
  const Quad limit = Quad{} + model::kNominalZLimit;
  auto nan = Quad{} != Quad{};  // all false
  for (int32_t h = 0; h < m; ++h) {
    float* zh = z.v[h];
    for (int b = 0; b < nb; ++b) zh[b] = z_of(h, b);
    if (nb < kBlock) std::fill(zh + nb, zh + kBlock, 0.0f);  // only the last block is short
    for (int q = 0; q < kQuads; ++q) {
      Quad r = load(zh + 4 * q);
      r = r > limit ? limit : r < -limit ? -limit : r;
      nan |= r != r;
      store(zh + 4 * q, r);
    }
  }
  return (nan[0] | nan[1] | nan[2] | nan[3]) == 0;
}

// The category probabilities of a nominal item with m categories at the points of a block from
// its exponent arguments: e^Z in one batch, then every point's entries turned into
// probabilities as CALCBP turns its buffer (model::nominal_normalize): their sum in ascending
// order, each partial sum stored, then each entry divided by it. The points are taken together,
// a vector at a time. A sum or quotient of two floats, formed in long double and stored, is the
// float sum or quotient itself: 64 bits hold more than 2 * 24 + 2, so rounding twice cannot
// differ from rounding once (the compiler makes the same substitution in nominal_normalize).
void nominal_probabilities(const NominalBlock& z, int32_t m, NominalBlock& p) {
  if (m <= 0) return;
  exp_fast_n(&z.v[0][0], &p.v[0][0], m * kBlock);
  for (int q = 0; q < kQuads; ++q) {
    Quad s = {};
    for (int32_t h = 0; h < m; ++h) s = load(p.v[h] + 4 * q) + s;
    for (int32_t h = 0; h < m; ++h) store(p.v[h] + 4 * q, load(p.v[h] + 4 * q) / s);
  }
}

// The FROM category probabilities of every anchor item at the points first .. first + nb - 1;
// false when a Z is NaN.
bool from_nominal_block(const RunContext& ctx, const FromAnchors& F, int first, int nb, NominalBlock* P) {
  const float* theta = ctx.T.THPT.v.data() + first;
  NominalBlock z;
  for (int idx = 0; idx < F.n; ++idx) {
    const int32_t m = ctx.T.NCFR(F.item[idx]);
    const auto& a_star = F.an_star[idx];
    const auto& c_star = F.b_star[idx];
    if (!nominal_args(
            m, nb, [&](int32_t h, int b) { return model::nominal_from_z(theta[b], a_star[std::size_t(h)], c_star[std::size_t(h)]); },
            z))
      return false;
    nominal_probabilities(z, m, P[idx]);
  }
  return true;
}

// Leaves a category buffer as the literal evaluation leaves it after its last point: entry h
// holds the probability of the last item (in ascending order) with more than h categories at
// that point, entries beyond every item's count keep what they held. So the items' entries at
// point b of their blocks are copied in ascending order.
void leave_buffer(std::array<float, kMaxCats>& buffer, int items, const int32_t* cats, const NominalBlock* P, int b) {
  for (int idx = 0; idx < items; ++idx)
    for (int32_t h = 0; h < cats[idx]; ++h) buffer[std::size_t(h)] = P[idx].v[h][b];
}

// PRTO and PKTO, as the literal first call of DFUNC forms them through CALCBP side 1; false when
// a Z is NaN or an item has more categories than the tables.
bool to_nominal(RunContext& ctx) {
  RunSettings& S = ctx.S;
  ItemTables& T = ctx.T;
  const int n = S.NPTS;
  const float* theta = T.THPT.v.data();
  int32_t anchors[kMaxItems];
  int count = 0;
  for (int32_t t = 1; t <= S.NITTO; ++t) {
    if (T.IANTO(t) == 0) continue;
    if (T.NCTO(t) > kMaxCats) return false;  // before anything is written
    anchors[count++] = t;
  }
  for (int i = 0; i < n; ++i) T.TCCTO.v[std::size_t(i)] = 0.0f;  // cleared in every mode
  NominalBlock z, p;
  for (int first = 0; first < n; first += kBlock) {
    const int nb = n - first < kBlock ? n - first : kBlock;
    for (int a = 0; a < count; ++a) {
      const int32_t t = anchors[a];
      const int32_t m = T.NCTO(t);
      float a_h[kMaxCats], c_h[kMaxCats];
      for (int32_t h = 1; h <= m; ++h) {
        a_h[h - 1] = T.ANTO(t, h);
        c_h[h - 1] = T.BTO(t, h);
      }
      if (!nominal_args(
              m, nb, [&](int32_t h, int b) { return model::nominal_to_z(theta[first + b], a_h[h], c_h[h]); }, z))
        return false;
      nominal_probabilities(z, m, p);
      for (int32_t k = 1; k <= m; ++k) {
        float* prto = &T.PRTO(1, t, k);
        for (int b = 0; b < nb; ++b) prto[first + b] = p.v[k - 1][b];
      }
      // At the last point, what CALCBP leaves in PKTO.
      if (first + nb == n) leave_buffer(ctx.model.PKTO, 1, &m, &p, nb - 1);
    }
  }
  if (count > 0) S.NCAT = T.NCTO(anchors[count - 1]);
  return true;
}

// The FROM anchors of mode N with their category counts and, for each category, the row of
// PRTO of the paired TO item (PRTO(i, IPAIR(j), k) for every point i); false when a pairing
// points beyond the tables.
struct NominalPairs {
  int32_t cats[kMaxItems];
  const float* prto[kMaxItems][kMaxCats];
};
bool pair_rows(const RunContext& ctx, const FromAnchors& F, NominalPairs& pairs) {
  const ItemTables& T = ctx.T;
  for (int idx = 0; idx < F.n; ++idx) {
    const int32_t L = T.IPAIR(F.item[idx]);
    if (L < 1 || L > kMaxItems) return false;
    pairs.cats[idx] = T.NCFR(F.item[idx]);  // at most kMaxCats: prepare_from has read BFR(j, m)
    for (int32_t k = 1; k <= pairs.cats[idx]; ++k) pairs.prto[idx][k - 1] = &T.PRTO(1, L, k);
  }
  return true;
}

// The criterion total of mode N: total <- float(square(ld(p) - ld(t)) + ld(total)) over the
// FROM probabilities p and paired TO probabilities t in the defined order. One long chain of
// sums, each stored as a float: formed literally, every step waits for the previous store. Here
// the sum is carried in a double register and rounded to float by the addition itself.
//
// While the total lies in the binade [2^e, 2^(e+1)) it is carried as Y = C + total with
// C = 1.5 * 2^(e+29): the doubles in [2^(e+29), 2^(e+30)) are the multiples of g = 2^(e-23), the
// spacing of the floats of that binade, so Y1 = Y + q is C plus X = total + q rounded once to a
// float, ties to even as the floats take them (C/g is even). The remainder r = (Y + q) - Y1,
// exact by the Fast2Sum theorem (Y > q), is X minus that float: X lies g/2 - |r| from the nearest
// point halfway between two floats.
//
// The literal step rounds XL = total + qL, with qL the long double square, to long double and
// then to float. q here is the double square: |q - qL| < 3.01 * 2^-53 q (two roundings of the
// difference and two of the square, one set in each precision), and q < 2^(e+1) while Y1 stays
// below C + 2^(e+1), so |q - qL| < 2^(e-50); the long double rounding moves XL by at most
// 2^-64 XL < 2^(e-63). So if no halfway point lies within 2^(e-49) of X, the literal float is
// the same: the fast step is taken while |r| < g/2 - 2^(e-49) and Y1 < C + 2^(e+1) (the float
// stays in the binade). Otherwise, and while the total is 0 or not finite, the step is taken by
// the literal formula and the base set afresh. (A step falls back about once in 2^25.)
struct StoredTotal {
  bool based = false;  // the total is carried in y
  float total = 0.0f;  // the total while not based
  double c = 0.0;      // C
  double y = 0.0;      // C + total
  double ylim = 0.0;   // C + 2^(e+1)
  double thresh = 0.0; // g/2 - 2^(e-49)

  float value() const { return based ? float(y - c) : total; }
};

StoredTotal stored_total(float t) {
  StoredTotal s;
  s.total = t;
  if (!(t >= FLT_MIN && t <= FLT_MAX)) return s;  // based only on a positive normal float
  const double pow2 = std::bit_cast<float>(std::bit_cast<std::uint32_t>(t) & 0x7f800000u);  // 2^e
  s.based = true;
  s.c = pow2 * 0x1.8p29;
  s.y = s.c + double(t);
  s.ylim = s.c + 2.0 * pow2;
  s.thresh = pow2 * (0x1p-24 - 0x1p-49);
  return s;
}

// The literal step from the total, and the base for its result. (The total is passed by value,
// so that the caller's StoredTotal can live in registers.)
[[gnu::noinline]] StoredTotal add_by_formula(float total, float p, float t) {
  return stored_total(criterion::add_square(total, p, t));
}

inline void add_square(StoredTotal& s, float p, float t) {
  if (s.based) {
    const double d = double(p) - double(t);
    const double q = d * d;
    const double y1 = s.y + q;
    if (y1 < s.ylim && std::fabs(q - (y1 - s.y)) < s.thresh) {
      s.y = y1;
      return;
    }
  }
  s = add_by_formula(s.value(), p, t);
}

bool func_nominal(RunContext& ctx, const Coef& COEF, float& result) {
  RunSettings& S = ctx.S;
  const int n = S.NPTS;
  FromAnchors F;
  criterion::prepare_from(ctx, COEF, F);
  NominalPairs pairs;
  if (!pair_rows(ctx, F, pairs)) return false;
  const int32_t* cats = pairs.cats;
  NominalBlock P[kMaxItems];
  StoredTotal total;
  int nb = 0;
  for (int first = 0; first < n; first += kBlock) {
    nb = n - first < kBlock ? n - first : kBlock;
    if (!from_nominal_block(ctx, F, first, nb, P)) return false;
    for (int b = 0; b < nb; ++b) {
      const int i = first + b;  // from 0
      for (int idx = 0; idx < F.n; ++idx) {
        const NominalBlock& p = P[idx];
        for (int32_t k = 0; k < cats[idx]; ++k) add_square(total, p.v[k][b], pairs.prto[idx][k][i]);
      }
    }
  }
  leave_buffer(ctx.model.PKFR, F.n, cats, P, nb - 1);
  if (F.n > 0) S.NCAT = cats[F.n - 1];
  result = criterion::criterion_value(total.value(), S.RNPTS);
  return true;
}

bool dfunc_nominal(RunContext& ctx, float& FVAL, const Coef& COEF, std::array<float, 2>& GRAD, int32_t ICALL) {
  RunSettings& S = ctx.S;
  ItemTables& T = ctx.T;
  const int n = S.NPTS;
  const ld A = COEF[0];
  const ld K = COEF[1];
  if (ICALL == 1 && !to_nominal(ctx)) return false;
  FromAnchors F;
  criterion::prepare_from(ctx, COEF, F);
  NominalPairs pairs;
  if (!pair_rows(ctx, F, pairs)) return false;
  const int32_t* cats = pairs.cats;
  NominalBlock P[kMaxItems];
  criterion::GradientSums sums;
  int nb = 0;
  for (int first = 0; first < n; first += kBlock) {
    nb = n - first < kBlock ? n - first : kBlock;
    if (!from_nominal_block(ctx, F, first, nb, P)) return false;
    for (int b = 0; b < nb; ++b) {
      const int32_t i = first + b + 1;
      const float theta_from = float((ld(T.THPT(i)) - K) / A);  // the point on the FROM metric
      for (int idx = 0; idx < F.n; ++idx) {
        const NominalBlock& p_item = P[idx];
        for (int32_t k = 1; k <= cats[idx]; ++k) {
          sums.add_nominal_category(p_item.v[k - 1][b], pairs.prto[idx][k - 1][i - 1],
                                    float(F.an_star[idx][std::size_t(k - 1)]), theta_from);
        }
      }
    }
  }
  leave_buffer(ctx.model.PKFR, F.n, cats, P, nb - 1);
  if (F.n > 0) S.NCAT = cats[F.n - 1];
  sums.finish(true, S.NPARM, S.RNPTS, FVAL, GRAD);
  return true;
}

}  // namespace

bool FUNC(RunContext& ctx, const Coef& COEF, float& result) {
  if (!counts_usable(ctx.S)) return false;
  return ctx.S.model == Model::Nominal ? func_nominal(ctx, COEF, result) : func_curves(ctx, COEF, result);
}

bool DFUNC(RunContext& ctx, float& FVAL, const Coef& COEF, std::array<float, 2>& GRAD, int32_t ICALL) {
  if (!counts_usable(ctx.S)) return false;
  return ctx.S.model == Model::Nominal ? dfunc_nominal(ctx, FVAL, COEF, GRAD, ICALL) : dfunc_curves(ctx, FVAL, COEF, GRAD, ICALL);
}

}  // namespace vordex::batched
