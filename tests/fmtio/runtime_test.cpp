// The run-time library's write side: files, the console, stop, pause, report and warnings.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>

#include "fmtio/errors.h"
#include "fmtio/runtime.h"
#include "support/scratch.h"

namespace vordex::fmtio {
namespace {

// Drives a Runtime over string streams for the console and scratch files for the units, and checks
// the exact bytes, error numbers and exit codes that result. A failing open or write throws
// IoFailure and stop throws StopRun; conclude turns either into an exit code and writes the
// closing text. Pause and the mathematical functions write to the error stream and return to the
// caller. Frame objects alive in the enclosing scopes supply the routine names and call lines that
// reports and warnings show.
std::string slurp(const std::string& path) { return test_support::read_file(path); }

// True for whatever stat can reach, directories included. Any failure of stat counts as absent, so
// a missing parent directory also gives false.
bool exists(const std::string& path) {
  // The word struct is needed because the function stat hides the type of the same name.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Gives lower-case digits without a prefix or leading zeros, as the "Called at" lines show them:
// 42 becomes "2a". The cast is there because %x takes an unsigned value.
std::string hex(int v) {
  char b[16];
  std::snprintf(b, sizeof b, "%x", unsigned(v));
  return b;
}

// A fresh scratch directory per test, removed with its files afterwards.
class RuntimeTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return (scratch / name).string(); }

  // The order of these members matters: rt is built from the three streams, so it must be declared
  // after them, and it is then destroyed before the streams and the directory.
  test_support::ScratchDir scratch{"vordex-rt"};
  std::istringstream in;
  // The member err does not get in the way of constants such as err::kBadUnit in the tests,
  // because a name before :: is looked up only among namespaces and types.
  std::ostringstream out, err;
  Runtime rt{in, out, err};
};

TEST_F(RuntimeTest, ListingRecordsEndInCrLf) {
  const std::string listing = path("VORDEXNP.OUT");
  rt.open(9, listing);
  const int16_t IDAY = 3, IMONTH = 3, IYEAR = 2024, IHOUR = 9, IMIN = 5, ISEC = 7;
  rt.write(9, "(' ***** VORDEX VERSION 2.1 *****')");
  rt.write(9, "(' DATE: ',' DAY= ',I2,' MONTH= ',I2,' YEAR= ',I4)", IDAY, IMONTH, IYEAR);
  rt.write(9, "(' START TIME= ',I2,':',I2,':',I2)", IHOUR, IMIN, ISEC);
  rt.write(9, "('FROM FILE IS IN LUMDAR FORM')");
  // The two slashes end the text record and add two empty ones, hence three CR LF pairs in a row
  // in the expected listing.
  rt.write(9, "(' FUNCTION AT INITIAL VALUES = ',F12.6//)", 0.0625f);
  // -12345.0000 needs 11 characters and F10.4 has 10, so the field is filled with ten asterisks,
  // while 1.0000 is padded on the left.
  rt.write(9, "(' A= ',F10.4,'  K=  ',F10.4)", 1.0f, -12345.0f);
  rt.write(9, "('       END TIME= ',I2,':',I2,':',I2,/)", IHOUR, IMIN, ISEC);
  EXPECT_TRUE(rt.close(9));
  EXPECT_EQ(slurp(listing),
            " ***** VORDEX VERSION 2.1 *****\r\n"
            " DATE:  DAY=  3 MONTH=  3 YEAR= 2024\r\n"
            " START TIME=  9: 5: 7\r\n"
            "FROM FILE IS IN LUMDAR FORM\r\n"
            " FUNCTION AT INITIAL VALUES =     0.062500\r\n\r\n\r\n"
            " A=     1.0000  K=  **********\r\n"
            "       END TIME=  9: 5: 7\r\n\r\n");
  // Records for a file stay off the console. They also keep their first character: the leading
  // blank is still in the listing, whereas the console would use it up as carriage control.
  EXPECT_EQ(out.str(), "");
}

// Opening only connects the unit to a name. The file is created or emptied by the first write
// after that, and later writes on the same connection append, as the final comparison of both
// records shows.
TEST_F(RuntimeTest, OpenTouchesNothingFirstWriteReplaces) {
  const std::string fresh = path("new.dat"), old = path("old.dat");
  rt.open(13, fresh);
  EXPECT_TRUE(rt.close(13));
  EXPECT_FALSE(exists(fresh));  // never written: never created

  std::ofstream(old, std::ios::binary) << "previous contents, longer than the new ones\r\n";
  rt.open(15, old);
  EXPECT_TRUE(rt.close(15));
  EXPECT_EQ(slurp(old), "previous contents, longer than the new ones\r\n");

  rt.open(15, old + "   ");  // trailing blanks of a name field are not part of the name
  rt.write(15, "(2F12.6)", 1.5f, -0.25f);
  EXPECT_EQ(slurp(old), "    1.500000   -0.250000\r\n");  // written at once, before the close
  rt.write(15, "(A)", "x");
  EXPECT_TRUE(rt.close(15));
  EXPECT_EQ(slurp(old), "    1.500000   -0.250000\r\nx\r\n");
  EXPECT_TRUE(rt.close(15));  // closing a unit no longer connected does nothing
}

// The expected report contains source line numbers taken from __LINE__ + 1, so each such
// assignment must stay on the line directly above the statement it measures. Anything put between
// the two makes the test fail.
TEST_F(RuntimeTest, FailedStatementReportsAndKeepsEarlierRecords) {
  const std::string listing = path("VORDEXNP.OUT");
  rt.open(9, listing);
  int status = 0;
  // Declared outside the block because the report is compared after both frames have gone out of
  // scope.
  int main_line = 0, routine_line = 0, statement_line = 0;
  {
    main_line = __LINE__ + 1;
    Runtime::Frame main(rt, "MAIN");
    rt.write(9, "(' FIRST'/' SECOND')");
    {
      routine_line = __LINE__ + 1;
      Runtime::Frame routine(rt, "TRANSIP");
      try {
        statement_line = __LINE__ + 1;
        rt.write(9, "(' A= ',F10.4)", int32_t(1));
        ADD_FAILURE() << "an I item went through F10.4";
      } catch (const IoFailure& f) {
        EXPECT_EQ(f.number, err::kRealWithNonReal);
        EXPECT_EQ(f.routine, "TRANSIP");
        // The chain runs from the innermost routine outwards. ASSERT stops the test here on a
        // wrong size, before the elements are indexed.
        ASSERT_EQ(f.chain.size(), 2u);
        EXPECT_EQ(f.chain[0].routine, "TRANSIP");
        EXPECT_EQ(f.chain[1].routine, "MAIN");
        status = rt.conclude(f);
      }
    }
  }
  EXPECT_EQ(status, 255);
  // The failed statement leaves nothing behind, not even the ' A= ' that comes before the bad item
  // in its format; the two records of the earlier write remain.
  EXPECT_EQ(slurp(listing), " FIRST\r\n SECOND\r\n");
  // The failing statement's line is printed in decimal, the lines of the frames in hexadecimal.
  // Names in the "Called at" lines are padded to a common width, so MAIN is followed by more
  // blanks than TRANSIP.
  EXPECT_EQ(err.str(), "\nError at line " + std::to_string(statement_line) +
                           " in TRANSIP   Error number 2527\n"
                           "      An F, E, D or G edit descriptor was used for a value that is not a real number.\n"
                           "Called at TRANSIP  + 0x" + hex(routine_line) + "\n"
                           "Called at MAIN     + 0x" + hex(main_line) + "\n");
}

TEST_F(RuntimeTest, StatementFailures) {
  struct Case {
    const char* what;
    int number;
    std::string file;
  };
  Runtime::Frame frame(rt, "TRANSTH");
  const std::string missing_dir = path("no/such/dir/out.dat");
  // Runs a statement and returns the number and file of its IoFailure. If nothing is thrown the
  // result is 0 with "no failure", which matches none of the expected pairs; an exception of
  // another type is not caught here.
  const auto number_of = [&](auto&& statement) {
    try {
      statement();
    } catch (const IoFailure& f) {
      return std::make_pair(f.number, f.file);
    }
    return std::make_pair(0, std::string("no failure"));
  };
  // The open succeeds although the directory is missing; the failure appears only when the first
  // write tries to create the file.
  rt.open(15, missing_dir);
  EXPECT_EQ(number_of([&] { rt.write(15, "(F12.6)", 1.0f); }), std::make_pair(err::kNoSuchFile, missing_dir));
  EXPECT_EQ(number_of([&] { rt.write(14, "(F12.6)", 1.0f); }), std::make_pair(err::kNotConnected, std::string()));
  EXPECT_EQ(number_of([&] { rt.write(kConsole, "F12.6", 1.0f); }), std::make_pair(err::kNoOpenParen, std::string()));
  EXPECT_EQ(number_of([&] { rt.write(kConsole, "(F12.6", 1.0f); }), std::make_pair(err::kUnterminated, std::string()));
  EXPECT_EQ(number_of([&] { rt.write(kConsole, "(I3)", 1.0f); }), std::make_pair(err::kIntWithNonInt, std::string()));
  // 1000 times two characters make 2000, more than the 1024 a record may hold.
  EXPECT_EQ(number_of([&] { rt.write(kConsole, "(1000('ab'))"); }), std::make_pair(err::kFmtRecordTooLong, std::string()));
  // Each skip of 1000 is within the limits by itself; together they put the 'a' beyond position
  // 1024.
  EXPECT_EQ(number_of([&] { rt.write(kConsole, "(1000X,1000X,'a')"); }), std::make_pair(err::kFmtRecordTooLong, std::string()));
  EXPECT_EQ(number_of([&] { rt.write(kConsole, "(' NONE')", 1.0f); }), std::make_pair(err::kFmtNoDataEdit, std::string()));
  // The unit number is checked by open itself, without waiting for a write, and the failure still
  // carries the name that was passed.
  EXPECT_EQ(number_of([&] { rt.open(256, "x"); }), std::make_pair(err::kBadUnit, std::string("x")));
  // The NUL is added as a one-character string because appending the literal "\0" would add
  // nothing.
  const std::string with_nul = path("a") + std::string(1, '\0') + "b";
  EXPECT_EQ(number_of([&] { rt.open(9, with_nul); rt.write(9, "('x')"); }).first, err::kNoSuchFile);
  EXPECT_FALSE(exists(path("a")));  // the NUL did not shorten the name

  // 3012 names the file in its message.
  EXPECT_EQ(message_text(err::kNoSuchFile, missing_dir),
            "The file '" + missing_dir + "' does not exist or cannot be created.");
}

// The first character of a console record is used up as control and decides what precedes the
// text: a blank or an unknown character gives one line feed, 0 gives two, 1 a form feed and
// carriage return, + a carriage return alone. No line feed follows the text, so a prompt leaves
// the cursor behind it. In the second case the slashes add an empty record before and after, one
// line feed each.
TEST_F(RuntimeTest, ConsoleCarriageControl) {
  struct Case {
    const char* format;
    const char* shown;
  };
  const Case cases[] = {
      {"(' TYPE A TITLE FOR THE COMPUTER RUN  ')", "\nTYPE A TITLE FOR THE COMPUTER RUN  "},
      {"(/' ENTER NAME OF \"FROM METRIC\" ITEM PARAMETER FILE '/)",
       "\n\nENTER NAME OF \"FROM METRIC\" ITEM PARAMETER FILE \n"},
      {"('0DOUBLE')", "\n\nDOUBLE"},
      {"('1PAGE')", "\f\rPAGE"},
      {"('+OVER')", "\rOVER"},
      {"('XOTHER')", "\nOTHER"},
      {"()", "\n"},
      {"(' ')", "\n"},
  };
  for (const Case& c : cases) {
    // All cases share one runtime and stream, so the output of the previous case has to be
    // cleared.
    out.str("");
    rt.write(kConsole, c.format);
    EXPECT_EQ(out.str(), c.shown) << c.format;
  }
}

TEST_F(RuntimeTest, OpenConsoleLineEndedAtStop) {
  rt.write(kConsole, "(' PROMPT ')");
  // The prompt left its line open, so conclude first adds a line feed to the console, then reports
  // on the error stream and returns the code of the stop.
  EXPECT_EQ(rt.conclude(StopRun{0}), 0);
  EXPECT_EQ(out.str(), "\nPROMPT \n");
  EXPECT_EQ(err.str(), "\nExecution terminated : 0\n");

  // After an empty record, or a record that shows nothing, no line is open.
  std::ostringstream out2, err2;
  Runtime rt2(in, out2, err2);
  rt2.write(kConsole, "(' LINE'/)");
  // The slash already ended the line after LINE, so this call adds nothing. The blank record then
  // gives one line feed and conclude none, which makes "\nLINE\n\n" in all.
  rt2.end_console_line();
  rt2.write(kConsole, "(' ')");
  EXPECT_EQ(rt2.conclude(StopRun{7}), 7);
  EXPECT_EQ(out2.str(), "\nLINE\n\n");
  EXPECT_EQ(err2.str(), "\nExecution terminated : 7\n");
}

TEST_F(RuntimeTest, StopThrowsItsCode) {
  try {
    rt.stop(0);
    ADD_FAILURE() << "stop returned";
  } catch (const StopRun& s) {
    EXPECT_EQ(s.code, 0);
  }
}

TEST_F(RuntimeTest, PauseResumesOnEmptyLineOrEndOfInput) {
  struct Case {
    const char* input;
    const char* left;  // what the pause leaves unread
  };
  // Each ending line is consumed whole, with its CR or Ctrl-Z and its line feed, and nothing
  // beyond it is read. The empty input shows that a pause does not wait or fail when there is
  // nothing to read.
  const Case cases[] = {{"\nNEXT\n", "NEXT\n"}, {"\r\nNEXT\n", "NEXT\n"}, {"", ""}, {"\x1a\nNEXT\n", "NEXT\n"}};
  for (const Case& c : cases) {
    std::istringstream in2(c.input);
    std::ostringstream out2, err2;
    Runtime rt2(in2, out2, err2);
    rt2.pause("LINMIN: 100 ITERATIONS");
    EXPECT_EQ(err2.str(), "\nExecution suspended : LINMIN: 100 ITERATIONS\n");
    // Stream buffer iterators take the rest byte by byte, without skipping white space and
    // whatever state the read left the stream in.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in2), {}), c.left);
  }
}

TEST_F(RuntimeTest, PauseRunsCommandsUntilEmptyLine) {
  const std::string marker = path("marker"), second = path("second");
  // An empty or unset COMSPEC must still run the commands. The element type is spelled out because
  // it cannot be deduced from a list mixing strings and nullptr.
  for (const char* comspec : std::initializer_list<const char*>{"/bin/sh", "", nullptr}) {
    if (comspec)
      ::setenv("COMSPEC", comspec, 1);
    else
      ::unsetenv("COMSPEC");
    // The first command ends in CR LF. If the CR were passed on to the shell it would become part
    // of the file name, and the marker would not be found under its own name.
    std::istringstream in2("echo ran > '" + marker + "'\r\necho again > '" + second + "'\n\nREST\n");
    std::ostringstream out2, err2;
    Runtime rt2(in2, out2, err2);
    rt2.pause("WAIT");
    EXPECT_EQ(slurp(marker), "ran\n");
    EXPECT_EQ(slurp(second), "again\n");
    EXPECT_EQ(err2.str(), "\nExecution suspended : WAIT\n");  // not repeated per command
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in2), {}), "REST\n");
    // Both files are removed so that the next round cannot pass on what this one left.
    std::remove(marker.c_str());
    std::remove(second.c_str());
  }
  // An interpreter that cannot be started: one line, then the next line is read.
  ::setenv("COMSPEC", path("no-such-shell").c_str(), 1);
  std::istringstream in3("dir\n\n");
  std::ostringstream out3, err3;
  Runtime rt3(in3, out3, err3);
  rt3.pause("WAIT");
  EXPECT_EQ(err3.str(), "\nExecution suspended : WAIT\nThe command interpreter " + path("no-such-shell") +
                            " could not be started: No such file or directory\n");
  ::unsetenv("COMSPEC");
}

TEST_F(RuntimeTest, MathWarningsAndResults) {
  const long double nan = std::numeric_limits<long double>::quiet_NaN();
  const long double inf = std::numeric_limits<long double>::infinity();
  int line = 0;
  {
    // The warnings name the routine and the line of its frame but no statement line, so one
    // measured line serves all the calls below.
    line = __LINE__ + 1;
    Runtime::Frame frame(rt, "TRANSIP");
    EXPECT_EQ(rt.sqrt(4.0L), 2.0L);
    EXPECT_EQ(rt.sqrt(0.0L), 0.0L);
    // The sign is tested separately because -0.0 compares equal to 0.0; the result for a negative
    // zero has to be a positive one.
    EXPECT_FALSE(std::signbit(rt.sqrt(-0.0L)));
    EXPECT_EQ(err.str(), "");
    EXPECT_TRUE(std::isnan(rt.sqrt(-1.0L)));
    const std::string one = "\nError in TRANSIP   Error number 1024\n      " +
                            message_text(err::kMathSqrt, "") + "\nCalled at TRANSIP  + 0x" + hex(line) + "\n";
    EXPECT_EQ(err.str(), one);
    EXPECT_TRUE(std::isnan(rt.sqrt(-inf)));
    EXPECT_TRUE(std::isnan(rt.sqrt(nan)));
    // Plus infinity keeps its proper result but still warns, which makes the fourth copy of the
    // text, after -1, minus infinity and the not-a-number.
    EXPECT_EQ(rt.sqrt(inf), inf);
    EXPECT_EQ(err.str(), one + one + one + one);

    err.str("");
    EXPECT_EQ(rt.exp(0.0L), 1.0L);
    // Just below the limit the result is the full long double value of the library, with no
    // warning.
    EXPECT_EQ(rt.exp(88.72283935546874L), expl(88.72283935546874L));
    EXPECT_EQ(err.str(), "");
    // The limit itself is already outside. On the negative side the result is exactly 0, although
    // the true value is about 2.9E-39, and a warning is given there too.
    EXPECT_EQ(rt.exp(88.72283935546875L), inf);
    EXPECT_EQ(rt.exp(-88.72283935546875L), 0.0L);
    EXPECT_EQ(rt.exp(-1.0E6L), 0.0L);
    EXPECT_TRUE(std::isnan(rt.exp(nan)));
    const std::string warn = "\nError in TRANSIP   Error number 1008\n      " +
                             message_text(err::kMathExp, "") + "\nCalled at TRANSIP  + 0x" + hex(line) + "\n";
    EXPECT_EQ(err.str(), warn + warn + warn + warn);
  }
}

// Parsed formats are found again by their text, not by the address of the string. Comparing
// pointers also shows that the stored format neither moves nor is parsed anew during 20000 writes.
TEST_F(RuntimeTest, FormatParsedOnce) {
  const std::string a = "(' X=',F8.3)", b = a;  // same text, different storage
  const ParsedFormat* first = &rt.parsed(Fmt(std::string_view(a)));
  EXPECT_EQ(&rt.parsed(Fmt(std::string_view(b))), first);
  rt.open(13, path("t.dat"));
  for (int i = 0; i < 20000; ++i) rt.write(13, Fmt(std::string_view(b)), float(i));
  EXPECT_EQ(&rt.parsed(Fmt(std::string_view(a))), first);
  EXPECT_TRUE(rt.close(13));
  // Each record has 3 characters of text, 8 of field and 2 of line end, 13 in all. From 10000 on
  // the value needs 9 characters and no longer fits F8.3, but the field keeps its width, so the
  // size still holds.
  EXPECT_EQ(slurp(path("t.dat")).size(), 20000u * 13u);
}

}  // namespace
}  // namespace vordex::fmtio
