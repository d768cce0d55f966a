// The run dialog: every question of the run, the ability grid and the echo.
#include "run/dialog.h"

#include "core/units.h"
#include "run/clash.h"

namespace vordex {

namespace {

using fmtio::kConsole;
// The most points a run may ask for: one fewer than the grid has room for (a count of kMaxPoints
// or more restarts the pass).
constexpr int32_t kMaxPointsTyped = kMaxPoints - 1;

// Folds the lower-case forms of the accepted letters to upper case; any other letter stays.
char fold(char c, std::string_view accepted_lower) {
  if (accepted_lower.find(c) != std::string_view::npos) return char(c - 'a' + 'A');
  return c;
}

bool is_yes(char c) { return c == 'Y' || c == 'y'; }

// Asks the metric of one test until the answer is L or N.
void ask_metric(RunContext& ctx, char& MET, const fmtio::Fmt& prompt) {
  do {
    ctx.rt.write(kConsole, prompt);
    ctx.rt.read(kConsole, "(A1)", MET);
    MET = fold(MET, "ln");
  } while (MET != 'N' && MET != 'L');
}

// Asks for the name of a file the run will write (or, for the ability file, read after the
// transformed items are written) until it names no file the run already uses.
void ask_file(RunContext& ctx, Name& name, const fmtio::Fmt& prompt,
              std::initializer_list<UsedFile> used) {
  for (;;) {
    ctx.rt.write(kConsole, prompt);
    ctx.rt.read(kConsole, "(A)", name);
    const char* role = clash_with(name.trimmed(), used);
    if (role == nullptr) return;
    ctx.rt.write(kConsole, "(' FILE ',A,' IS ALREADY USED AS ',A)", name.trimmed(),
                 std::string_view(role));
  }
}

// The words of one test's questions and of its lines in the echo.
struct SideTexts {
  const char* file_prompt;
  const char* form_prompt;  // mode N
  const char* format_prompt;
  const char* items_prompt;
  const char* metric_prompt;  // modes D and G
  const char* file_echo;
  const char* lumdar_echo;    // mode N
  const char* multilog_echo;  // mode N
  const char* items_echo;
  const char* normal_echo;
  const char* logistic_echo;
};

constexpr SideTexts kFromTexts = {
    "(/' ENTER NAME OF \"FROM METRIC\" ITEM PARAMETER FILE '/)",
    "(' IS \"FROM\" FILE IN LUMDAR OR MULTILOG FORM G/M ')",
    "('  ENTER FORMAT OF \"FROM METRIC FILE\" ',/)",
    "(' ENTER NUMBER OF ITEMS IN \"FROM\" TEST  ')",
    "(' IS FROM METRIC LOGISTIC OR NORMAL? L/N  ')",
    "(' FROM METRIC ITEM PARAMETER FILE NAME IS '/,A)",
    "('FROM FILE IS IN LUMDAR FORM')",
    "(' FROM FILE IS IN MULTILOG FORM')",
    "(' NUMBER OF ITEMS IN \"FROM\" TEST IS ',I4)",
    "(' FROM TEST IS IN NORMAL OGIVE METRIC')",
    "(' FROM TEST IS IN LOGISTIC OGIVE METRIC')",
};

constexpr SideTexts kToTexts = {
    "(/' ENTER NAME OF \"TO METRIC\" ITEM PARAMETER FILE '/)",
    "(' IS \"TO\" FILE IN LUMDAR OR MULTILOG FORM G/M ')",
    "(' ENTER FORMAT OF \"TO METRIC FILE\" ',/)",
    "(' ENTER NUMBER OF ITEMS IN \"TO\" TEST ')",
    "(' IS TO METRIC LOGISTIC OR NORMAL? L/N  ')",
    "(/' TO METRIC ITEM PARAMETER FILE NAME IS '/,A)",
    "(' TO FILE IS IN LUMDAR FORM')",
    "(' TO FILE IS IN MULTILOG FORM')",
    "(' NUMBER OF ITEMS IN \"TO\" TEST IS ',I4)",
    "(' TO TEST IS IN NORMAL OGIVE METRIC')",
    "(' TO TEST IS IN LOGISTIC OGIVE METRIC')",
};

// One test as the dialog sees it: its answers in the settings and the words it is asked in.
struct SideAnswers {
  Name& file;
  char& form;
  Name& format;
  int32_t& items;
  char& metric;
  const SideTexts& texts;
};

SideAnswers side_answers(RunSettings& S, Side side) {
  if (side == Side::From) return {S.FRFILE, S.FRFORM, S.FRFMT, S.NITFR, S.FRMET, kFromTexts};
  return {S.TOFILE, S.TOFORM, S.TOFMT, S.NITTO, S.TOMET, kToTexts};
}

// The questions of one test: its file, the file's form (mode N), its format, its number of
// items and its metric (mode N: logistic). False when the number of items is too large for the
// tables: the pass is abandoned.
bool ask_side(RunContext& ctx, const SideAnswers& side, Model model) {
  fmtio::Runtime& rt = ctx.rt;
  const bool nominal = model == Model::Nominal;
  rt.write(kConsole, side.texts.file_prompt);
  rt.read(kConsole, "(A)", side.file);
  if (nominal) {
    rt.write(kConsole, side.texts.form_prompt);
    rt.read(kConsole, "(A1)", side.form);
    side.form = fold(side.form, "gm");
  }
  rt.write(kConsole, side.texts.format_prompt);
  rt.read(kConsole, "(A)", side.format);
  rt.write(kConsole, side.texts.items_prompt);
  rt.read(kConsole, "(I4)", side.items);
  if (side.items > kMaxItems) {
    rt.write(kConsole, "(' N ITEMS ',I4,' TOO LARGE')", side.items);
    return false;
  }
  if (nominal) {
    side.metric = 'L';
  } else {
    ask_metric(ctx, side.metric, side.texts.metric_prompt);
  }
  return true;
}

// One test's lines of the echo.
void echo_side(RunContext& ctx, const SideAnswers& side) {
  fmtio::Runtime& rt = ctx.rt;
  const int32_t IOUT = ctx.S.IOUT;
  const bool nominal = ctx.S.model == Model::Nominal;
  rt.write(IOUT, side.texts.file_echo, side.file);
  if (nominal && side.form == 'G') rt.write(IOUT, side.texts.lumdar_echo);
  if (nominal && side.form != 'G') rt.write(IOUT, side.texts.multilog_echo);
  rt.write(IOUT, "(' FILE FORMAT IS ',A)", side.format);
  rt.write(IOUT, side.texts.items_echo, side.items);
  rt.write(IOUT, side.metric == 'N' ? side.texts.normal_echo : side.texts.logistic_echo);
}

// The grid: NPTS points from -4 upwards, each point the previous one plus STEP, stored.
void fill_grid(ItemTables& T, int32_t NPTS, float& STEP) {
  STEP = float(8.0L / (ld(NPTS) - 1.0L));
  T.THPT(1) = -4.0f;
  for (int32_t I = 1; I <= NPTS - 1; ++I) T.THPT(I + 1) = float(ld(T.THPT(I)) + ld(STEP));
}

// The answers of the confirmed pass, echoed to the listing.
void echo(RunContext& ctx, const Name& TITLE) {
  fmtio::Runtime& rt = ctx.rt;
  RunSettings& S = ctx.S;
  const int32_t IOUT = S.IOUT;

  rt.write(kListingUnit, "(A)", TITLE);
  rt.write(kListingUnit, "(' NUMBER OF ABILITY SCALE POINTS= ',I4)", S.NPTS);
  if (S.model == Model::Graded) {
    rt.write(IOUT, "(' GRADED RESPONSE MODEL')");
  } else if (S.model == Model::Nominal) {
    rt.write(IOUT, "(' NOMINAL RESPONSE MODEL')");
  } else {
    rt.write(kListingUnit, "(' DICHOTOMOUS RESPONSE MODEL')");
    rt.write(kListingUnit, "(' ICC MODEL HAS ',I4,' PARAMETERS'/)", S.NPARM);
  }

  echo_side(ctx, side_answers(ctx.S, Side::From));
  echo_side(ctx, side_answers(ctx.S, Side::To));

  rt.write(IOUT, "(/' TRANSFORMED ITEM PARAMETER FILE NAME IS '/,A)", S.TRFILE);
  if (S.TOMET == 'N') {
    rt.write(IOUT, "(/' TRANSFORMED PARAMETERS WILL BE IN NORMAL OGIVE METRIC')");
  } else {
    rt.write(IOUT, "(/' TRANSFORMED PARAMETERS WILL BE IN'/'   LOGISTIC OGIVE METRIC')");
  }

  if (S.THETAS != 0) {
    rt.write(IOUT, "(/' NAME OF \"FROM\" THETA FILE IS '/,A)", S.THFILE);
    rt.write(IOUT, "(' FILE FORMAT IS ',A)", S.THFMT);
    rt.write(IOUT, "(' NUMBER OF EXAMINEES IN \"FROM\" THETA FILE IS ',I4)", S.NEXAM);
    rt.write(IOUT, "(/' NAME OF FILE FOR TRANSFORMED THETAS IS '/,A)", S.THOFILE);
  }
}

}  // namespace

void VDXSET(RunContext& ctx, Coef& COEF) {
  (void)COEF;  // received for the driver's uniform call, not used here
  fmtio::Runtime& rt = ctx.rt;
  fmtio::Runtime::Frame frame(rt, "VDXSET");
  RunSettings& S = ctx.S;

  Name TITLE;      // the run title as typed
  char ANS = 0;    // answer to the yes/no questions
  float STEP = 0;  // spacing of the ability grid

  // One pass per iteration; a pass that is abandoned simply starts the next one.
  for (;;) {
    S.THETAS = 0;  // abilities are transformed only when the confirmed pass asks for it
    rt.write(kConsole, "(' TYPE A TITLE FOR THE COMPUTER RUN  ')");
    rt.read(kConsole, "(A)", TITLE);

    rt.write(kConsole, "(' ENTER NUMBER OF ABILITY SCALE POINTS N= ')");
    rt.read(kConsole, "(I5)", S.NPTS);
    // Fewer than two points give no grid step (and a criterion divided by 0 or 1): refused
    // like a count the grid has no room for.
    if (S.NPTS > kMaxPointsTyped || S.NPTS < 2) continue;
    fill_grid(ctx.T, S.NPTS, STEP);

    rt.write(kConsole, "(' RESPONSE MODE DICHOTOMOUS, GRADED OR NOMINAL? D/G/N')");
    rt.read(kConsole, "(A1)", S.MODE);
    S.MODE = fold(S.MODE, "dgn");
    const Model model = model_of(S.MODE);
    if (model == Model::Dichotomous) {
      rt.write(kConsole, "(' ENTER NUMBER OF PARAMETERS IN ICC MODEL 1,2,3:   ')");
      rt.read(kConsole, "(I4)", S.NPARM);
      S.NCAT = 2;
    }

    if (!ask_side(ctx, side_answers(S, Side::From), model)) continue;
    if (!ask_side(ctx, side_answers(S, Side::To), model)) continue;

    // The transformed item file is written after both item files are read: it must be none
    // of them, nor the listing.
    ask_file(ctx, S.TRFILE, "(' ENTER NAME OF FILE TO STORE TRANSFORMED ITEM PARAMETERS  '/)",
             {{kListingName, "THE LISTING FILE"},
              {S.FRFILE.trimmed(), "THE \"FROM\" ITEM PARAMETER FILE"},
              {S.TOFILE.trimmed(), "THE \"TO\" ITEM PARAMETER FILE"},
              answers_file(ctx.answers)});

    rt.write(kConsole, "(' TRANSFORM THETAS? Y/N  ')");
    rt.read(kConsole, "(A)", ANS);
    if (is_yes(ANS)) {
      S.THETAS = -1;
      // The abilities are read after the transformed items are written.
      ask_file(ctx, S.THFILE, "(' ENTER NAME OF \"FROM\" THETA FILE  '/)",
               {{S.TRFILE.trimmed(), "THE TRANSFORMED ITEM PARAMETER FILE"}});
      rt.write(kConsole, "(' ENTER FORMAT OF \"FROM\" THETA FILE '/)");
      rt.read(kConsole, "(A)", S.THFMT);
      rt.write(kConsole, "(' ENTER NUMBER OF EXAMINEES   ')");
      rt.read(kConsole, "(I4)", S.NEXAM);
      ask_file(ctx, S.THOFILE, "(' ENTER NAME OF FILE FOR TRANSFORMED THETAS '/)",
               {{kListingName, "THE LISTING FILE"},
                {S.FRFILE.trimmed(), "THE \"FROM\" ITEM PARAMETER FILE"},
                {S.TOFILE.trimmed(), "THE \"TO\" ITEM PARAMETER FILE"},
                {S.THFILE.trimmed(), "THE \"FROM\" THETA FILE"},
                {S.TRFILE.trimmed(), "THE TRANSFORMED ITEM PARAMETER FILE"},
                answers_file(ctx.answers)});
    }

    rt.write(kConsole, "(' ARE THESE SPECIFICATIONS OK? Y/N  ')");
    rt.read(kConsole, "(A1)", ANS);
    if (is_yes(ANS)) break;
  }

  S.model = model_of(S.MODE);  // the run's model, decided once; the letter stays for the record
  S.IOUT = kListingUnit;
  echo(ctx, TITLE);
}

}  // namespace vordex
