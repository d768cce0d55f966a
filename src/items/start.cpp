// Starting values of the transformation coefficients from the anchor items of both tests.
#include "items/start.h"

#include <cmath>

namespace vordex {

namespace {

constexpr float kRatioLimit = 7.0f;       // largest slope ratio term
constexpr float kInterceptLimit = 10.0f;  // largest intercept term

// The single-precision sums of one side's anchor items, in ascending item and column order.
struct AnchorSums {
  float SA = 0.0f;  // slopes
  int32_t NB = 0;   // thresholds (one difficulty per dichotomous item)
  float SB = 0.0f;  // difficulties or thresholds
};

AnchorSums anchor_sums(int32_t items, const Table1<int32_t, kMaxItems>& flags,
                       const Table1<int32_t, kMaxItems>& NC, const Table1<float, kMaxItems>& A,
                       const Table2<float, kMaxItems, kMaxCats>& B) {
  AnchorSums s;
  for (int32_t I = 1; I <= items; ++I) {
    if (flags(I) != 1) continue;
    s.SA = float(ld(s.SA) + ld(A(I)));
    s.NB += NC(I) - 1;
    for (int32_t J = 1; J <= NC(I) - 1; ++J) s.SB = float(ld(s.SB) + ld(B(I, J)));
  }
  return s;
}

Coef mean_start(const RunSettings& S, const ItemTables& T, int32_t NANFR) {
  const AnchorSums f = anchor_sums(S.NITFR, T.IANFR, T.NCFR, T.AFR, T.BFR);
  const AnchorSums t = anchor_sums(S.NITTO, T.IANTO, T.NCTO, T.ATO, T.BTO);
  // The means and the ratio are only named on the way to A and K: they stay extended.
  const ld MA_F = ld(f.SA) / ld(NANFR);
  const ld MB_F = ld(f.SB) / ld(f.NB);
  const ld MA_T = ld(t.SA) / ld(NANFR);  // the counts are equal after the check
  const ld MB_T = ld(t.SB) / ld(t.NB);
  const ld A = MA_F / MA_T;
  const ld K = MB_T - A * MB_F;
  return {float(A), float(K)};
}

Coef nominal_start(const RunSettings& S, const ItemTables& T) {
  int32_t SNC = 0;
  float SA = 0.0f, SK = 0.0f;  // single-precision sums
  for (int32_t I = 1; I <= S.NITFR; ++I) {
    if (T.IANFR(I) != 1) continue;
    SNC += T.NCFR(I);
    const int32_t J = T.IPAIR(I);
    for (int32_t k = 1; k <= T.NCFR(I); ++k) {
      // Each term is limited in extended precision and only the sum is stored.
      const ld r = ld(T.ANFR(I, k)) / ld(T.ANTO(J, k));
      SA = float(ld(SA) + limit_term(r, kRatioLimit));
      const ld s = -(ld(T.BTO(J, k)) - ld(T.BFR(I, k))) / ld(T.ANTO(J, k));
      SK = float(ld(SK) + limit_term(s, kInterceptLimit));
    }
  }
  return {float(ld(SA) / ld(SNC)), float(ld(SK) / ld(SNC))};
}

}  // namespace

ld limit_term(ld x, float limit) {
  if (std::isnan(x) || fabsl(x) > ld(limit)) return x < 0.0L ? -ld(limit) : ld(limit);
  return x;
}

Coef starting_values(const RunSettings& S, const ItemTables& T, int32_t NANFR) {
  if (S.MODE == 'N') return nominal_start(S, T);
  return mean_start(S, T, NANFR);
}

}  // namespace vordex
