// The program's fixed sequence: listing header, dialog, item input, minimization, results,
// transformations, closing lines, stop.
#include "run/driver.h"

#include <ctime>
#include <exception>

#include "core/status.h"
#include "core/units.h"
#include "criterion/criterion.h"
#include "items/input.h"
#include "minimize/minimize.h"
#include "run/clash.h"
#include "run/dialog.h"
#include "transform/transform.h"

namespace vordex {

namespace {
// Takes seconds and hundredths from one clock reading, so the two always belong to the same
// instant; the calendar fields are in the local time zone.
std::tm local_now(int& hundredths) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  time_t secs = ts.tv_sec;
  localtime_r(&secs, &tm);
  // Integer division drops the remainder: 987654321 ns gives 98, so the result stays within 0 to
  // 99 and never rounds up into the next second.
  hundredths = int(ts.tv_nsec / 10000000);
  return tm;
}
}  // namespace

void GETDAT(int16_t& IYEAR, int16_t& IMONTH, int16_t& IDAY) {
  int hundredths = 0;
  std::tm tm = local_now(hundredths);
  // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 become 2026 and 12; tm_mday already
  // starts at 1.
  IYEAR = int16_t(tm.tm_year + 1900);
  IMONTH = int16_t(tm.tm_mon + 1);
  IDAY = int16_t(tm.tm_mday);
}

// Reads the clock afresh, apart from GETDAT, so a run started just before midnight can list one
// day's date with the next day's time.
void GETTIM(int16_t& IHOUR, int16_t& IMIN, int16_t& ISEC, int16_t& IHUND) {
  int hundredths = 0;
  std::tm tm = local_now(hundredths);
  IHOUR = int16_t(tm.tm_hour);
  IMIN = int16_t(tm.tm_min);
  ISEC = int16_t(tm.tm_sec);
  IHUND = int16_t(hundredths);
}

void MAIN(RunContext& ctx) {
  fmtio::Runtime& rt = ctx.rt;
  fmtio::Runtime::Frame frame(rt, "MAIN");
  RunSettings& S = ctx.S;

  Coef COEF{0.0f, 0.0f};
  const int32_t NCOEF = 2;
  int32_t NITER = 0;
  float FMIN = 0.0f;
  int16_t IYEAR = 0, IMONTH = 0, IDAY = 0;
  int16_t IHOUR = 0, IMIN = 0, ISEC = 0, IHUND = 0;

  GETDAT(IYEAR, IMONTH, IDAY);
  // The listing is written from the start: answers read from it would be lost as they are read.
  if (clash_with(kListingName, {answers_file(ctx.answers)})) {
    // The message goes to the console because the listing is not open yet, and the stop comes
    // before the open that would put the answers at risk.
    rt.write(fmtio::kConsole, "(' FILE ',A,' IS ALREADY USED AS ',A)", kListingName, std::string_view(kAnswersRole));
    rt.stop(kStopInconsistent);
  }
  rt.open(kListingUnit, kListingName);
  rt.write(kListingUnit, "(' ***** VORDEX VERSION 2.1 *****')");
  rt.write(kListingUnit, "(' DATE: ',' DAY= ',I2,' MONTH= ',I2,' YEAR= ',I4)", IDAY, IMONTH, IYEAR);
  GETTIM(IHOUR, IMIN, ISEC, IHUND);
  rt.write(kListingUnit, "(' START TIME= ',I2,':',I2,':',I2)", IHOUR, IMIN, ISEC);

  VDXSET(ctx, COEF);
  PARARD(ctx, COEF);

  const float CTOL = 1.0E-4f;
  rt.write(fmtio::kConsole, "(' COMPUTING TRANSFORMATION COEFFICIENTS')");
  // COEF, NITER and FMIN are reported below, and COEF is then handed to the transformations, so
  // the fit has to come before both.
  DFPMIN(ctx, COEF, NCOEF, CTOL, NITER, FMIN, S.IOUT);

  rt.write(S.IOUT, "(' NUMBER OF ITERATIONS PERFORMED = ',I3)", NITER);
  rt.write(S.IOUT, "(' METRIC TRANSFORMATION COEFFICIENTS ARE ')");
  rt.write(S.IOUT, "(' A= ',F10.4,'  K=  ',F10.4)", COEF[0], COEF[1]);
  rt.write(S.IOUT, "(' FUNCTION VALUE = ',F12.6)", FMIN);

  TRANSIP(ctx, COEF);
  // Abilities are carried over only when THETAS is nonzero, with the same coefficients as the
  // items.
  if (S.THETAS != 0) TRANSTH(ctx, COEF);

  rt.write(S.IOUT, "(/' PSYCHOMETRIC METHODS LABORATORY'/"
                   "' DEPARTMENT OF EDUCATIONAL MEASUREMENT AND STATISTICS'/"
                   "' VORDEX DEVELOPMENT GROUP'/"
                   "' PROGRAM VERSION 2.1, DECEMBER 2026')");

  GETTIM(IHOUR, IMIN, ISEC, IHUND);
  rt.write(kListingUnit, "('       END TIME= ',I2,':',I2,':',I2,/)", IHOUR, IMIN, ISEC);
  rt.close(S.IOUT);  // a failing close is ignored
  rt.stop(kStopNormal);
}

// The two specific handlers stand before the std::exception one, so a stop or an input/output
// failure reaches conclude and its own exit status instead of 255.
int run_program(RunContext& ctx) {
  try {
    MAIN(ctx);
  } catch (const fmtio::StopRun& stop) {
    return ctx.rt.conclude(stop);
  } catch (const fmtio::IoFailure& failure) {
    return ctx.rt.conclude(failure);
  } catch (const std::exception& fault) {
    // A program fault (a table index out of bounds, say): never a crash, always a clear end.
    ctx.rt.out().flush();
    ctx.rt.end_console_line();
    ctx.rt.err() << "\nInternal error: " << fault.what() << "\n";
    return 255;
  }
  // Reached only if MAIN returns without throwing; that counts as a normal stop.
  return ctx.rt.conclude(fmtio::StopRun{kStopNormal});
}

}  // namespace vordex
