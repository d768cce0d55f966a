// The item data input sequence: anchor lists, category information, item files, pairing,
// starting values.
#include "items/input.h"

#include <cmath>

#include "core/status.h"
#include "items/anchors.h"
#include "items/itemfile.h"
#include "items/start.h"

namespace vordex {

namespace {

using fmtio::kConsole;
constexpr int kPairingErrorLimit = 4;  // the fourth wrong pairing answer stops the run

// Category counts (and, graded, high-weight categories) of one side's items 1 to N.
void category_information(RunContext& ctx, const ItemSide& side) {
  fmtio::Runtime& rt = ctx.rt;
  const int32_t IOUT = ctx.S.IOUT;
  const Model model = ctx.S.model;
  if (model == Model::Dichotomous) {
    for (int32_t I = 1; I <= side.items; ++I) side.NC(I) = 2;
    return;
  }
  rt.write(kConsole, "(' FOR G OR N CASES ENTER CATEGORY INFORMATION')");
  if (model == Model::Graded) {
    rt.write(kConsole, "(' ITEM  N CATEGORIES   CATEGORY WITH HIGH WEIGHT')");
    rt.write(IOUT, "(' ITEM  N CATEGORIES   CATEGORY WITH HIGH WEIGHT')");
    for (int32_t I = 1; I <= side.items; ++I) {
      rt.write(kConsole, "('   ITEM I = ',I3)", I);
      for (;;) {
        rt.read(kConsole, "(I1,1X,I1)", side.NC(I), side.HI(I));
        if (side.HI(I) == side.NC(I) || side.HI(I) == 1) break;
        rt.write(kConsole, "(' HIGH WEIGHT MUST BE 1 OR ',I1)", side.NC(I));
      }
      rt.write(IOUT, "(2X,I3,10X,I1,13X,I1)", I, side.NC(I), side.HI(I));
    }
  } else {
    rt.write(IOUT, "('   ITEM     N CATEGORIES')");
    for (int32_t I = 1; I <= side.items; ++I) {
      rt.write(kConsole, "('     ITEM  ',I3,' NC= ')", I);
      rt.read(kConsole, "(I1)", side.NC(I));
      rt.write(IOUT, "(4X,I3,9X,I1)", I, side.NC(I));
    }
  }
}

// Opens, asks the category information, reads and closes one side's item file. False when
// the close failed.
bool read_side(RunContext& ctx, const ItemSide& side) {
  open_item_file(ctx, side);
  category_information(ctx, side);
  read_item_file(ctx, side);
  return close_item_file(ctx, side);
}

// True when the side's anchor list flags at least one of its own items.
bool flags_an_item(const Table1<int32_t, kMaxItems>& flags, int32_t items) {
  for (int32_t I = 1; I <= items; ++I) {
    if (flags(I) == 1) return true;
  }
  return false;
}

// Mode N: which TO item each FROM anchor item is paired with, then the list of pairs.
void pair_items(RunContext& ctx) {
  fmtio::Runtime& rt = ctx.rt;
  const RunSettings& S = ctx.S;
  ItemTables& T = ctx.T;

  char answer = 0;
  rt.write(kConsole, "(' SPECIFY ITEM PAIRING? Y/N ')");
  rt.read(kConsole, "(A1)", answer);
  for (int32_t I = 1; I <= S.NITFR; ++I) T.IPAIR(I) = 0;
  int errors = 0;  // over the whole dialog, never reset
  for (int32_t I = 1; I <= S.NITFR; ++I) {
    if (T.IANFR(I) != 1) continue;
    if (answer == 'N') {  // no pairing asked: each anchor item with the TO item of its number
      T.IPAIR(I) = I;
      continue;
    }
    for (;;) {
      int32_t J = 0;
      rt.write(kConsole, "(' \"FROM\" ITEM ',I3,' IS MATCHED WITH \"TO\" ITEM ')", I);
      rt.read(kConsole, "(I3)", J);
      // A number outside the tables cannot be on the TO anchor list.
      if (J < 1 || J > kMaxItems || T.IANTO(J) == 0) {
        rt.write(kConsole, "('ITEM ',I3,' NOT ON \"TO\" ANCHOR ITEM LIST')", J);
      } else if (T.NCFR(I) != T.NCTO(J)) {
        rt.write(kConsole, "(' NUMBER OF CATEGORIES DO NOT MATCH: \"FROM\"= ',I1,'  \"TO\"= ',I1)",
                 T.NCFR(I), T.NCTO(J));
      } else {
        T.IPAIR(I) = J;
        break;
      }
      if (++errors >= kPairingErrorLimit) {
        rt.write(kConsole, "(' ITEM SPECIFICATION MISMATCH, ITEM ',I3)", I);
        rt.stop(kStopInconsistent);
      }
    }
  }

  rt.write(S.IOUT, "('        LIST OF ITEM ID PAIRS'/'        \"FROM\"      \"TO\"')");
  for (int32_t I = 1; I <= S.NITFR; ++I) {
    if (T.IANFR(I) == 1) rt.write(S.IOUT, "(9X,I3,6X,I3)", I, T.IPAIR(I));
  }
}

}  // namespace

void PARARD(RunContext& ctx, Coef& COEF) {
  fmtio::Runtime& rt = ctx.rt;
  fmtio::Runtime::Frame frame(rt, "PARARD");
  RunSettings& S = ctx.S;
  ItemTables& T = ctx.T;
  int32_t NANFR = 0, NANTO = 0;

  rt.write(kConsole, "(' SPECIFY ANCHOR ITEM IDs FOR THE \"FROM\" INSTRUMENT ')");
  rt.write(S.IOUT, "(/'  ANCHOR ITEM IDs FOR \"FROM\" INSTRUMENT ARE ')");
  ITMID(ctx, NANFR, Side::From);
  if (!read_side(ctx, item_side(ctx, Side::From))) return;

  rt.write(kConsole, "(' SPECIFY ANCHOR ITEM IDs FOR THE \"TO\" METRIC ')");
  rt.write(S.IOUT, "('  ANCHOR ITEM IDs FOR \"TO\" INSTRUMENT ARE ')");
  ITMID(ctx, NANTO, Side::To);

  if (NANFR != NANTO) {
    rt.stop_with(kStopInconsistent, S.IOUT, "(' NUMBER OF ANCHOR ITEMS NOT EQUAL:  \"TO\"= ',I4,' \"FROM\"= ',I4)",
                 NANTO, NANFR);
  }
  // Without an anchor item inside each test the starting values and the criterion have
  // nothing to work on.
  if (!flags_an_item(T.IANFR, S.NITFR)) {
    rt.stop_with(kStopInconsistent, S.IOUT, "(' NO ANCHOR ITEM OF THE \"FROM\" TEST IS WITHIN ITS ITEMS')");
  }
  if (!flags_an_item(T.IANTO, S.NITTO)) {
    rt.stop_with(kStopInconsistent, S.IOUT, "(' NO ANCHOR ITEM OF THE \"TO\" TEST IS WITHIN ITS ITEMS')");
  }

  if (!read_side(ctx, item_side(ctx, Side::To))) return;

  if (S.model == Model::Nominal) pair_items(ctx);

  COEF = starting_values(S, T, NANFR);
  S.RNPTS = float(S.NPTS);
  rt.write(S.IOUT, "(' INITIAL VALUE FOR A= ',F9.4,'  INITIAL VALUE FOR K= ',F9.4)", COEF[0], COEF[1]);
  // Starting values that are not finite numbers (anchor slopes of zero, or parameters too
  // large for a real) make every criterion value not-a-number: the minimization could only run
  // to its iteration limits, warning at every exponential, and end with meaningless numbers.
  if (!std::isfinite(COEF[0]) || !std::isfinite(COEF[1])) {
    rt.stop_with(kStopInconsistent, S.IOUT,
                 "(' STARTING VALUES ARE NOT FINITE NUMBERS: CHECK THE ANCHOR ITEM PARAMETERS')");
  }
}

}  // namespace vordex
