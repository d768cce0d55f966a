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
  // Each mean is a stored real, and A is formed from the stored means and stored before K uses it.
  const float MA_F = float(ld(f.SA) / ld(NANFR));
  const float MB_F = float(ld(f.SB) / ld(f.NB));
  const float MA_T = float(ld(t.SA) / ld(NANFR));  // the counts are equal after the check
  const float MB_T = float(ld(t.SB) / ld(t.NB));
  const float A = float(ld(MA_F) / ld(MA_T));
  const float K = float(ld(MB_T) - ld(A) * ld(MB_F));
  return {A, K};
}

Coef nominal_start(const RunSettings& S, const ItemTables& T) {
  int32_t SNC = 0;
  float SA = 0.0f, SK = 0.0f;  // single-precision sums
  for (int32_t I = 1; I <= S.NITFR; ++I) {
    if (T.IANFR(I) != 1) continue;
    SNC += T.NCFR(I);
    const int32_t J = T.IPAIR(I);
    for (int32_t k = 1; k <= T.NCFR(I); ++k) {
      // Each term is a stored real: rounded first, then limited, then added.
      const float r = float(ld(T.ANFR(I, k)) / ld(T.ANTO(J, k)));
      SA = float(ld(SA) + ld(limit_term(r, kRatioLimit)));
      const float s = float(-(ld(T.BTO(J, k)) - ld(T.BFR(I, k))) / ld(T.ANTO(J, k)));
      SK = float(ld(SK) + ld(limit_term(s, kInterceptLimit)));
    }
  }
  return {float(ld(SA) / ld(SNC)), float(ld(SK) / ld(SNC))};
}

}  // namespace

float limit_term(float x, float limit) {
  if (std::isnan(x) || std::fabs(x) > limit) return x < 0.0f ? -limit : limit;
  return x;
}

Coef starting_values(const RunSettings& S, const ItemTables& T, int32_t NANFR) {
  if (S.model == Model::Nominal) return nominal_start(S, T);
  return mean_start(S, T, NANFR);
}

}  // namespace vordex
