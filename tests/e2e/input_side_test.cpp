// The run's input side end to end: the dialog and its restarts, anchor lists, category
// information, item files of every mode and form, pairing, starting values, and the stops and
// failures on the way. Listings are compared through the starting-values line.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "e2e/e2e_util.h"

namespace vordex::e2e {
namespace {

using Lines = std::vector<std::string>;
using Files = std::vector<std::pair<std::string, fs::path>>;

// The text may not be longer than n: the subtraction is unsigned, so a longer text would wrap to a
// huge count and make std::string throw. "1-4:" padded to 72 gets 68 blanks.
std::string pad(const std::string& text, std::size_t n) { return text + std::string(n - text.size(), ' '); }

// Takes its left side by value and returns it extended, so several lists can be chained in one
// expression without changing the originals. A bare braced list cannot stand as an operand, which
// is why the callers spell out Lines{...}.
Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Each answer becomes one input line. An empty string still yields its newline, so it reaches the
// program as an empty answer and not as a missing one.
std::string answer_text(const Lines& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

// The last record gets its carriage return and line feed too, so the result can be compared with a
// listing cut after a complete line.
std::string as_file(const Lines& records) {
  std::string s;
  for (const std::string& r : records) s += r + "\r\n";
  return s;
}

// What the console shows for these records: the first character of each is carriage control
// (blank: a new line), and no record ends its own line.
std::string console(const Lines& records) {
  // The first character is dropped whatever it is. " TYPE" becomes a new line and "TYPE", while
  // the records below that begin with "ITEM" in column 1 are expected on the console as "TEM".
  // Since line ends come before the text, a caller that compares up to the end of a finished run
  // adds the last "\n" itself.
  std::string s;
  for (const std::string& r : records) s += r.empty() ? "\n" : "\n" + r.substr(1);
  return s;
}

// The search resumes one character after each hit, so overlapping matches would count separately.
// Most callers start the text with "\n", which ties the match to the beginning of a console line,
// where the carriage control blank is already gone.
int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// Twelve of the 36 items, every third one. The tests that use it type it for both sides, so the
// anchor counts agree as the run requires.
const std::string kKbAnchors = "3,6,9,12,15,18,21,24,27,30,33,36:";

// The first of each pair is the name the file gets in the run directory, and the answers must type
// exactly that name.
Files kb04_files() {
  return {{"formx.dat", data_path("input/kb04/formx.dat")}, {"formy.dat", data_path("input/kb04/formy.dat")}};
}

// Listing records of the header (clock masked) and the echo of a dichotomous or graded run.
Lines echo_records(const std::string& title, const std::string& npts, const Lines& model, const std::string& frfile,
                   const std::string& fmt, const std::string& nitfr, const std::string& frmet,
                   const std::string& tofile, const std::string& tofmt, const std::string& nitto,
                   const std::string& tomet, const std::string& trfile) {
  // Everything but a capital "N" gives the logistic text, so callers pass the letter in capitals
  // even where the test types it in lower case.
  auto metric = [](const std::string& m) { return m == "N" ? "NORMAL OGIVE METRIC" : "LOGISTIC OGIVE METRIC"; };
  // The counts arrive already right-justified in four columns: "  25" after "POINTS= " gives
  // "POINTS=   25". The clock lines hold the mask that the listing is compared under.
  Lines l = {" ***** VORDEX VERSION 2.1 *****", " DATE: <masked>", " START TIME= <masked>", pad(title, 64),
             " NUMBER OF ABILITY SCALE POINTS= " + npts};
  // The model records differ in length between modes. The dichotomous callers end theirs with an
  // empty record, while the graded caller passes a single line with no blank after it.
  l = l + model;
  // The metric lambda returns a plain character pointer, so the text before it has to be made a
  // std::string first; two pointers cannot be added.
  l = l + Lines{" FROM METRIC ITEM PARAMETER FILE NAME IS ", pad(frfile, 64), " FILE FORMAT IS " + pad(fmt, 64),
                " NUMBER OF ITEMS IN \"FROM\" TEST IS " + nitfr, std::string(" FROM TEST IS IN ") + metric(frmet), "",
                " TO METRIC ITEM PARAMETER FILE NAME IS ", pad(tofile, 64), " FILE FORMAT IS " + pad(tofmt, 64),
                " NUMBER OF ITEMS IN \"TO\" TEST IS " + nitto, std::string(" TO TEST IS IN ") + metric(tomet), "",
                " TRANSFORMED ITEM PARAMETER FILE NAME IS ", pad(trfile, 64), ""};
  // Only the TO metric decides this part, because the items are carried onto the TO scale. The
  // normal case is a single record and the logistic case is split over two.
  if (tomet == "N") {
    l.push_back(" TRANSFORMED PARAMETERS WILL BE IN NORMAL OGIVE METRIC");
  } else {
    l = l + Lines{" TRANSFORMED PARAMETERS WILL BE IN", "   LOGISTIC OGIVE METRIC"};
  }
  return l;
}

// The category table of the FROM side belongs between the two anchor lists and is passed as
// between; dichotomous runs have none and leave it empty. A category table of the TO side follows
// the last record here, so callers append it themselves.
Lines anchor_records(const std::string& from, const std::string& to, const Lines& between = {}) {
  return Lines{"", "  ANCHOR ITEM IDs FOR \"FROM\" INSTRUMENT ARE ", "  " + pad(from, 72)} + between +
         Lines{"  ANCHOR ITEM IDs FOR \"TO\" INSTRUMENT ARE ", "  " + pad(to, 72)};
}

// Both values are passed as nine-character fields with their leading blanks, as in "   1.2173",
// because the comparison is byte for byte and the padding is part of it.
std::string start_line(const std::string& a, const std::string& k) {
  return " INITIAL VALUE FOR A= " + a + "  INITIAL VALUE FOR K= " + k;
}

// The listing through the starting-values line.
std::string listing_head(const RunResult& run) { return up_to_line(run.listing(), " INITIAL VALUE FOR A="); }

// The same two files serve every model, and the format picks the columns: (10X,F10.5) skips the
// first ten and reads one value, (2F10.5) reads two and (3F10.5) three. Each case uses one format
// and one metric for both sides, and the two three-parameter cases expect the same starting values
// on either metric.
TEST(InputSide, DichotomousRunsForEveryParameterCountAndMetric) {
  struct Case {
    const char* nparm;
    const char* fmt;
    const char* metric;
    const char* a;
    const char* k;
  } cases[] = {
      // One parameter: every slope 1.0 on either metric, A = 1, K = mean b difference.
      {"1", "(10X,F10.5)", "N", "   1.0000", "  -0.3703"},
      {"2", "(2F10.5)", "L", "   1.2173", "  -0.5572"},
      {"3", "(3F10.5)", "L", "   1.2173", "  -0.5572"},
      {"3", "(3F10.5)", "N", "   1.2173", "  -0.5572"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.nparm) + c.metric);
    // The order is that of the dialog: title, points, mode, parameter count, then file, format,
    // item count and metric for each side, the output file, no thetas, confirmation, and the FROM
    // list before the TO list. An answer added or left out shifts all later ones onto the wrong
    // prompts.
    const Lines a = {"KB04", "25", "D", c.nparm, "formx.dat", c.fmt, "36", c.metric, "formy.dat", c.fmt, "36",
                     c.metric, "x-on-y.dat", "N", "Y", kKbAnchors, kKbAnchors};
    const RunResult run = run_vordex(answer_text(a), kb04_files());
    EXPECT_EQ(run.status, 0) << run.err;
    const Lines model = {" DICHOTOMOUS RESPONSE MODEL", std::string(" ICC MODEL HAS    ") + c.nparm + " PARAMETERS", ""};
    const Lines expected = echo_records("KB04", "  25", model, "formx.dat", c.fmt, "  36", c.metric, "formy.dat",
                                        c.fmt, "  36", c.metric, "x-on-y.dat") +
                           anchor_records(kKbAnchors, kKbAnchors) + Lines{start_line(c.a, c.k)};
    // The comparison stops at the starting values, so what the minimizer and the transformation
    // write later is not pinned here; only the exit status covers it.
    EXPECT_EQ(listing_head(run), as_file(expected));
  }
}

// The mode and the FROM metric are typed in lower case here, so the test also shows that "d" and
// "l" are accepted.
TEST(InputSide, ConsoleTranscriptOfADichotomousRun) {
  const Lines a = {"KB04", "25", "d", "2", "formx.dat", "(2F10.5)", "36", "l", "formy.dat", "(2F10.5)", "36", "L",
                   "x-on-y.dat", "N", "Y", kKbAnchors, kKbAnchors};
  const RunResult run = run_vordex(answer_text(a), kb04_files());
  EXPECT_EQ(run.status, 0) << run.err;
  // Each empty string stands for a blank console line. The list ends at the record announcing the
  // computation, the last one before output that depends on the minimizer.
  const std::string expected = console({
      " TYPE A TITLE FOR THE COMPUTER RUN  ",
      " ENTER NUMBER OF ABILITY SCALE POINTS N= ",
      " RESPONSE MODE DICHOTOMOUS, GRADED OR NOMINAL? D/G/N",
      " ENTER NUMBER OF PARAMETERS IN ICC MODEL 1,2,3:   ",
      "", " ENTER NAME OF \"FROM METRIC\" ITEM PARAMETER FILE ", "",
      "  ENTER FORMAT OF \"FROM METRIC FILE\" ", "",
      " ENTER NUMBER OF ITEMS IN \"FROM\" TEST  ",
      " IS FROM METRIC LOGISTIC OR NORMAL? L/N  ",
      "", " ENTER NAME OF \"TO METRIC\" ITEM PARAMETER FILE ", "",
      " ENTER FORMAT OF \"TO METRIC FILE\" ", "",
      " ENTER NUMBER OF ITEMS IN \"TO\" TEST ",
      " IS TO METRIC LOGISTIC OR NORMAL? L/N  ",
      " ENTER NAME OF FILE TO STORE TRANSFORMED ITEM PARAMETERS  ", "",
      " TRANSFORM THETAS? Y/N  ",
      " ARE THESE SPECIFICATIONS OK? Y/N  ",
      " SPECIFY ANCHOR ITEM IDs FOR THE \"FROM\" INSTRUMENT ",
      " ENTER LIST OF ANCHOR ITEMS SEPARATE WITH COMMAS TERMINATE WITH COLON ", "",
      " SPECIFY ANCHOR ITEM IDs FOR THE \"TO\" METRIC ",
      " ENTER LIST OF ANCHOR ITEMS SEPARATE WITH COMMAS TERMINATE WITH COLON ", "",
      " COMPUTING TRANSFORMATION COEFFICIENTS",
  });
  // Only the beginning of the transcript is compared. If the run shows less than expected, substr
  // returns what there is and the comparison fails without an exception.
  EXPECT_EQ(run.out.substr(0, expected.size()), expected);
}

// Every restart of the dialog in one run; the listing shows the last pass only.
TEST(InputSide, DialogRestartsAndEchoesTheConfirmedPassOnly) {
  // The first two passes break off at the offending number. The third goes through to the
  // confirmation and is declined with "N"; within it the metric answer "x" is refused and the
  // question is put again, so "N" follows it directly.
  const Lines a = Lines{"FIRST", "100"} +                                            // 100 points: again
                  Lines{"SECOND", "7", "D", "2", "formx.dat", "(2F10.5)", "101"} +   // 101 items: again
                  Lines{"THIRD", "7", "D", "2", "formx.dat", "(2F10.5)", "36", "x", "N", "formy.dat", "(2F10.5)",
                        "36", "n", "x-on-y.dat", "Y", "th.dat", "(F10.4)", "50", "th-on-y.dat", "N"} +
                  Lines{"FOURTH", "25", "D", "2", "formx.dat", "(2F10.5)", "36", "n", "formy.dat", "(2F10.5)", "36",
                        "N", "x-on-y.dat", "N", "y", kKbAnchors, kKbAnchors};
  const RunResult run = run_vordex(answer_text(a), kb04_files());
  EXPECT_EQ(run.status, 0) << run.err;
  // One title prompt for each pass: the first, and one after each of the three restarts.
  EXPECT_EQ(count(run.out, "\nTYPE A TITLE FOR THE COMPUTER RUN  "), 4);
  EXPECT_EQ(count(run.out, "\nN ITEMS  101 TOO LARGE"), 1);
  // The second pass ends before this question, the third asks it twice because of "x", and the
  // fourth once, which makes three.
  EXPECT_EQ(count(run.out, "\nIS FROM METRIC LOGISTIC OR NORMAL? L/N  "), 3);
  EXPECT_EQ(count(run.out, "TOO LARGE"), 1);  // the point count restarts without a message
  const Lines model = {" DICHOTOMOUS RESPONSE MODEL", " ICC MODEL HAS    2 PARAMETERS", ""};
  const Lines expected = echo_records("FOURTH", "  25", model, "formx.dat", "(2F10.5)", "  36", "N", "formy.dat",
                                      "(2F10.5)", "  36", "N", "x-on-y.dat") +
                         anchor_records(kKbAnchors, kKbAnchors) + Lines{start_line("   1.2173", "  -0.5572")};
  EXPECT_EQ(listing_head(run), as_file(expected));
  // This name was typed only in the declined third pass, so its theta answers must have been
  // forgotten. The theta input th.dat is not supplied to the run either.
  EXPECT_FALSE(run.exists("th-on-y.dat"));
}

// Graded items: the category dialog, the high-weight re-ask and the category tables.
TEST(InputSide, GradedCategoryInformation) {
  // FROM: 34 items of 3 categories, item 5 of 2 (it reads a slope and one threshold).
  Lines from_cats = {"3 2", "3 1"};  // item 1: high weight 2 is refused, 1 accepted
  // The loop starts at 2 because item 1 already has two lines, the refused one and the accepted
  // one. That makes 35 answer lines for 34 items.
  for (int i = 2; i <= 34; ++i) from_cats.push_back(i == 5 ? "2 2" : i == 2 ? "3 1" : "3 3");
  Lines to_cats;
  for (int i = 1; i <= 26; ++i) to_cats.push_back(i == 4 ? "3 1" : "3 3");
  // Anchors 1-10 and 17-26 are ten on each side, as the run demands equal counts. Categories are
  // asked for every item of a test and not just its anchors, hence 34 and 26 answers.
  const Lines a = Lines{"GRADED", "15", "G", "g4.dat", "(3F10.5)", "34", "L", "g3.dat", "(3F10.5)", "26", "L",
                        "g4-on-g3.dat", "N", "Y", "1-10:"} +
                  from_cats + Lines{"17-26:"} + to_cats;
  const RunResult run = run_vordex(answer_text(a), {{"g4.dat", data_path("input/graded/g4.dat")},
                                              {"g3.dat", data_path("input/graded/g3.dat")}});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(count(run.out, "\nHIGH WEIGHT MUST BE 1 OR 3"), 1);
  EXPECT_EQ(count(run.out, "\n  ITEM I =   1"), 2);  // once a side: not repeated for the re-read
  EXPECT_EQ(count(run.out, "\nFOR G OR N CASES ENTER CATEGORY INFORMATION"), 2);
  EXPECT_EQ(count(run.out, "\nITEM  N CATEGORIES   CATEGORY WITH HIGH WEIGHT"), 2);
  // Only the FROM test has a 34th item; the TO side ends at 26, so this prompt appears once.
  EXPECT_EQ(count(run.out, "\n  ITEM I =  34"), 1);

  // Reads the answers by position, the count at index 0 and the high weight at index 2, so it
  // needs lines of the form "3 1" with single digits. An empty answer cannot go through it; the
  // test after this one writes out its rows literally.
  auto table = [](const Lines& cats) {
    Lines t = {" ITEM  N CATEGORIES   CATEGORY WITH HIGH WEIGHT"};
    for (std::size_t i = 0; i < cats.size(); ++i) {
      char buf[64];
      // Items are numbered from 1 while the index starts at 0. A row takes 30 characters, well
      // within the buffer.
      std::snprintf(buf, sizeof buf, "  %3zu          %c             %c", i + 1, cats[i][0], cats[i][2]);
      t.push_back(buf);
    }
    return t;
  };
  // Drops the refused "3 2", since the listing holds accepted values only. What remains is one
  // entry for each of the 34 items, starting with "3 1".
  const Lines from_accepted(from_cats.begin() + 1, from_cats.end());
  const Lines expected = echo_records("GRADED", "  15", {" GRADED RESPONSE MODEL"}, "g4.dat", "(3F10.5)", "  34",
                                      "L", "g3.dat", "(3F10.5)", "  26", "L", "g4-on-g3.dat") +
                         anchor_records("1-10:", "17-26:", table(from_accepted)) + table(to_cats) +
                         Lines{start_line("   1.0057", "   0.4349")};
  EXPECT_EQ(listing_head(run), as_file(expected));
}

// Category counts 0 (an empty answer) and 1 are accepted; such an item reads its slope only.
TEST(InputSide, GradedItemsOfNoThresholdReadTheSlopeOnly) {
  // Items 3 and 4 are both in the anchor list 1-10, so items without thresholds also take part in
  // the starting values and not just in the reading of the file.
  Lines from_cats;
  for (int i = 1; i <= 34; ++i) from_cats.push_back(i == 3 ? "" : i == 4 ? "1 1" : "3 3");
  Lines to_cats(26, "3 3");
  const Lines a = Lines{"GRADED", "15", "G", "g4.dat", "(3F10.5)", "34", "L", "g3.dat", "(3F10.5)", "26", "L",
                        "g4-on-g3.dat", "N", "Y", "1-10:"} +
                  from_cats + Lines{"17-26:"} + to_cats;
  const RunResult run = run_vordex(answer_text(a), {{"g4.dat", data_path("input/graded/g4.dat")},
                                                    {"g3.dat", data_path("input/graded/g3.dat")}});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string listing = listing_head(run);
  // The line ends before, between and after the rows make sure that these are two whole, adjacent
  // rows. The empty answer for item 3 has to show as 0 in both columns.
  EXPECT_NE(listing.find("\r\n    3          0             0\r\n    4          1             1\r\n"),
            std::string::npos) << listing;
  // Every item still takes one record: the TO side and the starting values come out as usual.
  EXPECT_TRUE(listing.ends_with(start_line("   1.0057", "   0.3577") + "\r\n")) << listing;
}

// A nominal item answers with its category count alone, without a high weight. The count should
// stay a single digit, because the table below prints only the first character.
Lines nominal_categories(int items, int nc = 5) {
  Lines l;
  for (int i = 0; i < items; ++i) l.push_back(std::to_string(nc));
  return l;
}

// Numbers the rows from 1 by position, so cats must hold one non-empty entry per item in item
// order.
Lines nominal_category_table(const Lines& cats) {
  Lines t = {"   ITEM     N CATEGORIES"};
  for (std::size_t i = 0; i < cats.size(); ++i) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "    %3zu         %c", i + 1, cats[i][0]);
    t.push_back(buf);
  }
  return t;
}

// The title, 25 points, 30 items on each side, the logistic metric and out.dat are fixed here, so
// a test using this echo must type the same values. The nominal answers contain no metric letter,
// yet the listing still names the logistic metric for both sides.
Lines nominal_echo(const std::string& frfile, const std::string& frform, const std::string& frfmt,
                   const std::string& tofile, const std::string& toform, const std::string& tofmt) {
  // Only a capital "G" selects the LUMDAR text and everything else gives MULTILOG, so callers
  // convert a lower case answer before passing it.
  auto form = [](const std::string& side, const std::string& f) {
    // The FROM LUMDAR line is written from column 1.
    if (f == "G") return side == "FROM" ? std::string("FROM FILE IS IN LUMDAR FORM") : " TO FILE IS IN LUMDAR FORM";
    return " " + side + " FILE IS IN MULTILOG FORM";
  };
  return Lines{" ***** VORDEX VERSION 2.1 *****", " DATE: <masked>", " START TIME= <masked>", pad("NOMINAL", 64),
               " NUMBER OF ABILITY SCALE POINTS=   25", " NOMINAL RESPONSE MODEL",
               " FROM METRIC ITEM PARAMETER FILE NAME IS ", pad(frfile, 64), form("FROM", frform),
               " FILE FORMAT IS " + pad(frfmt, 64), " NUMBER OF ITEMS IN \"FROM\" TEST IS   30",
               " FROM TEST IS IN LOGISTIC OGIVE METRIC", "", " TO METRIC ITEM PARAMETER FILE NAME IS ",
               pad(tofile, 64), form("TO", toform), " FILE FORMAT IS " + pad(tofmt, 64),
               " NUMBER OF ITEMS IN \"TO\" TEST IS   30", " TO TEST IS IN LOGISTIC OGIVE METRIC", "",
               " TRANSFORMED ITEM PARAMETER FILE NAME IS ", pad("out.dat", 64), "",
               " TRANSFORMED PARAMETERS WILL BE IN", "   LOGISTIC OGIVE METRIC"};
}

// The two files have different layouts, so the tests must type the matching form and format with
// each: G with (2F10.5) for the first, M with (12F10.5) for the second.
Files act_files() {
  return {{"1998-lumdar.dat", data_path("input/act/1998-lumdar.dat")},
          {"1997-multilog.dat", data_path("input/act/1997-multilog.dat")}};
}

// The pairs are written in the order given, FROM item first, so the caller lists them in ascending
// FROM order as the run does.
Lines pair_list(const std::vector<std::pair<int, int>>& pairs) {
  Lines l = {"        LIST OF ITEM ID PAIRS", "        \"FROM\"      \"TO\""};
  for (auto [i, j] : pairs) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "         %3d      %3d", i, j);
    l.push_back(buf);
  }
  return l;
}

// Declining the pairing leaves the anchors matched in order, item 1 with 1 up to 30 with 30. The
// pair list is still written to the listing, so it is expected although nothing was asked.
TEST(InputSide, NominalLumdarOntoMultilogWithoutPairing) {
  const Lines a = Lines{"NOMINAL", "25", "N", "1998-lumdar.dat", "G", "(2F10.5)", "30", "1997-multilog.dat", "M",
                        "(12F10.5)", "30", "out.dat", "N", "Y", "1-30:"} +
                  nominal_categories(30) + Lines{"1-30:"} + nominal_categories(30) + Lines{"N"};
  const RunResult run = run_vordex(answer_text(a), act_files());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(count(run.out, "\nSPECIFY ITEM PAIRING? Y/N "), 1);
  EXPECT_EQ(count(run.out, "IS MATCHED WITH"), 0);
  // The prompt for the last item appears once for each side, which shows that both category
  // dialogs ran through all 30 items.
  EXPECT_EQ(count(run.out, "\n    ITEM   30 NC= "), 2);
  std::vector<std::pair<int, int>> pairs;
  for (int i = 1; i <= 30; ++i) pairs.push_back({i, i});
  const Lines expected = nominal_echo("1998-lumdar.dat", "G", "(2F10.5)", "1997-multilog.dat", "M", "(12F10.5)") +
                         anchor_records("1-30:", "1-30:", nominal_category_table(nominal_categories(30))) +
                         nominal_category_table(nominal_categories(30)) + pair_list(pairs) +
                         Lines{start_line("   1.1234", "   0.1774")};
  EXPECT_EQ(listing_head(run), as_file(expected));
}

// The second case swaps the files, so that each form is read once as the FROM file and once as the
// TO file. The forms are typed in both cases of letter.
TEST(InputSide, NominalPairingAsTyped) {
  struct Case {
    const char* from;
    const char* from_form;
    const char* from_fmt;
    const char* to;
    const char* to_form;
    const char* to_fmt;
    const char* a;
    const char* k;
  } cases[] = {
      {"1998-lumdar.dat", "g", "(2F10.5)", "1997-multilog.dat", "m", "(12F10.5)", "   0.5348", "  -1.1683"},
      {"1997-multilog.dat", "M", "(12F10.5)", "1998-lumdar.dat", "G", "(2F10.5)", "   0.2265", "  -1.5062"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    // Only a capital N declines: "n" asks the pairs.
    const Lines a = Lines{"NOMINAL", "25", "N", c.from, c.from_form, c.from_fmt, "30", c.to, c.to_form, c.to_fmt,
                          "30", "out.dat", "N", "Y", "1-3:"} +
                    nominal_categories(30) + Lines{"3,2,1:"} + nominal_categories(30) +
                    Lines{"n", "3", "2", "1"};
    const RunResult run = run_vordex(answer_text(a), act_files());
    EXPECT_EQ(run.status, 0) << run.err;
    // Item 2 is asked exactly once, since its answer is a TO anchor with the same number of
    // categories and is accepted at the first try.
    EXPECT_EQ(count(run.out, "\n\"FROM\" ITEM   2 IS MATCHED WITH \"TO\" ITEM "), 1);
    // The cast to char is needed because std::toupper returns an int. The echo is the same for "g"
    // and "G", so the expected text is built from the capital.
    const std::string upper_from(1, char(std::toupper(c.from_form[0])));
    const std::string upper_to(1, char(std::toupper(c.to_form[0])));
    // The answers 3, 2, 1 belong to FROM items 1, 2, 3 in turn, giving the pairs 1-3, 2-2 and 3-1.
    const Lines expected = nominal_echo(c.from, upper_from, c.from_fmt, c.to, upper_to, c.to_fmt) +
                           anchor_records("1-3:", "3,2,1:", nominal_category_table(nominal_categories(30))) +
                           nominal_category_table(nominal_categories(30)) + pair_list({{1, 3}, {2, 2}, {3, 1}}) +
                           Lines{start_line(c.a, c.k)};
    EXPECT_EQ(listing_head(run), as_file(expected));
  }
}

// The fourth wrong pairing answer, over all items, stops the run.
TEST(InputSide, FourWrongPairingAnswersStopTheRun) {
  // The vector counts from 0, so index 1 is TO item 2. The FROM items all keep five categories,
  // which makes 2 with 2 a mismatch of 5 against 4.
  Lines to_cats = nominal_categories(30);
  to_cats[1] = "4";  // TO item 2 has four categories
  // The errors add up across items: 5 for item 1 is the first, 2 and 101 for item 2 are the second
  // and third, and the empty answer for item 3 is the fourth. The correct answers in between do
  // not reset the count.
  const Lines a = Lines{"NOMINAL", "25", "N", "1998-lumdar.dat", "G", "(2F10.5)", "30", "1997-multilog.dat", "M",
                        "(12F10.5)", "30", "out.dat", "N", "Y", "1-3:"} +
                  nominal_categories(30) + Lines{"1-3:"} + to_cats +
                  Lines{"Y", "5", "1",    // item 1: 5 is no TO anchor, then 1
                        "2", "101", "3",  // item 2: categories differ, 101 is outside every list, then 3
                        ""};              // item 3: an empty answer is item 0, the fourth error
  const RunResult run = run_vordex(answer_text(a), act_files());
  // A stop the program decides on itself ends with status 1 and the termination line, unlike the
  // read failures below, which end with 255.
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.err.ends_with("\nExecution terminated : 1\n")) << run.err;
  const std::string tail = console({
      " \"FROM\" ITEM   1 IS MATCHED WITH \"TO\" ITEM ",
      "ITEM   5 NOT ON \"TO\" ANCHOR ITEM LIST",
      " \"FROM\" ITEM   1 IS MATCHED WITH \"TO\" ITEM ",
      " \"FROM\" ITEM   2 IS MATCHED WITH \"TO\" ITEM ",
      " NUMBER OF CATEGORIES DO NOT MATCH: \"FROM\"= 5  \"TO\"= 4",
      " \"FROM\" ITEM   2 IS MATCHED WITH \"TO\" ITEM ",
      "ITEM 101 NOT ON \"TO\" ANCHOR ITEM LIST",
      " \"FROM\" ITEM   2 IS MATCHED WITH \"TO\" ITEM ",
      " \"FROM\" ITEM   3 IS MATCHED WITH \"TO\" ITEM ",
      "ITEM   0 NOT ON \"TO\" ANCHOR ITEM LIST",
      " ITEM SPECIFICATION MISMATCH, ITEM   3",
  });
  // Cuts the transcript at the pairing question, so the earlier dialog is left out. Should the
  // question be absent, substr throws on the npos position and the test fails there.
  const std::string shown = run.out.substr(run.out.find(console({" SPECIFY ITEM PAIRING? Y/N "})));
  // The added "\n" is the line end the run writes on its way out; console() leaves the last record
  // open.
  EXPECT_EQ(shown, console({" SPECIFY ITEM PAIRING? Y/N "}) + tail + "\n") << shown;
  // Nothing after the TO category table reaches the listing.
  const std::string listing = run.listing();
  // The table must show 4 for item 2, and being at the very end it proves that neither the wrong
  // answers nor the mismatch message were written to the listing.
  EXPECT_TRUE(listing.ends_with(as_file(nominal_category_table(to_cats)))) << listing;
  EXPECT_EQ(listing.find("LIST OF ITEM ID PAIRS"), std::string::npos);
  EXPECT_EQ(listing.find("INITIAL VALUE"), std::string::npos);
}

// Unequal anchor counts stop the run before the TO file is opened; the counts go TO first.
TEST(InputSide, AnchorCountsDifferStopsWithTheCountsInTheListing) {
  // missing.dat is not among the supplied files. If the run opened it before comparing the counts,
  // it would end as a read failure with status 255 and not with 1.
  const Lines a = {"KB04", "25", "D", "3", "formx.dat", "(3F10.5)", "36", "L", "missing.dat", "(3F10.5)", "36",
                   "L", "out.dat", "N", "Y", "1-5:", "1-4:"};
  const RunResult run = run_vordex(answer_text(a), kb04_files());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "\nExecution terminated : 1\n");
  const std::string line = " NUMBER OF ANCHOR ITEMS NOT EQUAL:  \"TO\"=    4 \"FROM\"=    5";
  // The message comes directly after the TO anchor line, with the TO count of 4 before the FROM
  // count of 5.
  EXPECT_TRUE(run.listing().ends_with("  " + pad("1-4:", 72) + "\r\n" + line + "\r\n")) << run.listing();
  // The reason is on the console too, as its last line.
  EXPECT_TRUE(run.out.ends_with(console({" ENTER LIST OF ANCHOR ITEMS SEPARATE WITH COMMAS TERMINATE WITH COLON ", "",
                                         line}) + "\n"))
      << run.out;
  EXPECT_FALSE(run.exists("out.dat"));
}

// An anchor list that flags none of its test's items stops the run with a message.
TEST(InputSide, AnchorListWithNoItemOfItsTestStops) {
  struct Case {
    const char* from;
    const char* to;
    const char* message;
  } cases[] = {
      {"37,40:", "3,6:", " NO ANCHOR ITEM OF THE \"FROM\" TEST IS WITHIN ITS ITEMS"},
      {"3,6:", "0,101:", " NO ANCHOR ITEM OF THE \"TO\" TEST IS WITHIN ITS ITEMS"},
      {":", ":", " NO ANCHOR ITEM OF THE \"FROM\" TEST IS WITHIN ITS ITEMS"},  // identifier 0
  };
  // Both tests have 36 items, so 37, 40, 0 and 101 all fall outside 1 to 36. In the last case both
  // lists are empty and the message names the FROM side, which is therefore checked first.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    const Lines a = {"KB04", "25", "D", "3", "formx.dat", "(3F10.5)", "36", "L", "formy.dat", "(3F10.5)", "36",
                     "L", "out.dat", "N", "Y", c.from, c.to};
    const RunResult run = run_vordex(answer_text(a), kb04_files());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "\nExecution terminated : 1\n");
    // The TO list is the last record before the message even when the FROM list is the bad one:
    // the run takes both lists before it judges either.
    EXPECT_TRUE(run.listing().ends_with("  " + pad(c.to, 72) + "\r\n" + c.message + "\r\n")) << run.listing();
    EXPECT_NE(run.out.find(console({c.message})), std::string::npos) << run.out;
  }
}

// Item files that cannot be read end the run with the error report and status 255.
TEST(InputSide, UnreadableItemFilesEndTheRun) {
  // The number is the one in the error report: 3012 for a file that is not there, -1 for reading
  // past the last record and 2514 for a bad character in a numeric field.
  struct Case {
    const char* file;  // source of the FROM file, none when missing
    int number;
  } cases[] = {
      {nullptr, 3012},        // no such file
      {"input/short.dat", -1},  // two records for three items
      {"input/letter.dat", 2514},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    Files files = {{"formy.dat", data_path("input/kb04/formy.dat")}};
    // Without a source nothing is copied, so from.dat does not exist in the run directory while
    // the answers still name it.
    if (c.file != nullptr) files.push_back({"from.dat", data_path(c.file)});
    // The FROM test claims three items, so a file of two records runs out at the third. The
    // anchors 1 and 2 are valid on both sides, which keeps the anchor checks from stopping the run
    // first.
    const Lines a = {"KB04", "25", "D", "3", "from.dat", "(3F10.5)", "3", "L", "formy.dat", "(3F10.5)", "36",
                     "L", "out.dat", "N", "Y", "1,2:", "1,2:"};
    const RunResult run = run_vordex(answer_text(a), files);
    EXPECT_EQ(run.status, 255);
    EXPECT_NE(run.err.find(" in PARARD  "), std::string::npos) << run.err;
    // The line end after the number makes the match exact; without it, -1 would also be found at
    // the start of a longer number such as -10.
    EXPECT_NE(run.err.find("Error number " + std::to_string(c.number) + "\n"), std::string::npos) << run.err;
    // The FROM anchor list was the last thing written.
    EXPECT_TRUE(run.listing().ends_with("  " + pad("1,2:", 72) + "\r\n")) << run.listing();
  }
}

// The transformed item file may not overwrite an item file: the answer is refused and asked again.
TEST(InputSide, TransformedFileMayNotBeAnItemFile) {
  // Two refused names come before the accepted one. "./formx.dat" is spelled differently from the
  // "formx.dat" typed earlier but means the same file, so comparing the typed texts would not be
  // enough to catch it.
  const Lines a = {"KB04", "25", "D", "3", "formx.dat", "(3F10.5)", "36", "L", "formy.dat", "(3F10.5)", "36",
                   "L", "./formx.dat", "formy.dat", "x-on-y.dat", "N", "Y", kKbAnchors, kKbAnchors};
  const RunResult run = run_vordex(answer_text(a), kb04_files());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(count(run.out, "\nFILE ./formx.dat IS ALREADY USED AS THE \"FROM\" ITEM PARAMETER FILE"), 1);
  EXPECT_EQ(count(run.out, "\nFILE formy.dat IS ALREADY USED AS THE \"TO\" ITEM PARAMETER FILE"), 1);
  // Both item files must be unchanged byte for byte after the run, so a refused name may not even
  // have been opened for writing.
  EXPECT_EQ(run.file("formx.dat"), read_file(data_path("input/kb04/formx.dat")));
  EXPECT_EQ(run.file("formy.dat"), read_file(data_path("input/kb04/formy.dat")));
  EXPECT_TRUE(run.exists("x-on-y.dat"));
  // The echo holds the accepted name right after its heading, and neither of the refused ones.
  EXPECT_NE(run.listing().find(" TRANSFORMED ITEM PARAMETER FILE NAME IS \r\n" + pad("x-on-y.dat", 64)),
            std::string::npos);
}

}  // namespace
}  // namespace vordex::e2e
