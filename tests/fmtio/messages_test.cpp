// The text under every error number of a report or warning, pinned word for word: with the file
// the failing unit was connected to, and without one (the console, a unit without a file).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "fmtio/errors.h"

namespace vordex::fmtio {
namespace {

// Compares the strings returned by message_text and failure_text with literal texts, so a change
// of wording, punctuation or quoting fails a row. The first test asks message_text for each error
// number twice, once with a file name and once with an empty one. The second builds IoFailure
// values through small lambdas layered on one another, each setting just the members its kind of
// failure carries, and checks the line that failure_text makes of them.
struct Message {
  int number;
  const char* with_file;  // message_text(number, "F.DAT")
  const char* without;    // message_text(number, "")
};

// A row with two equal texts, such as 2515, shows that a given file name does not leak into a
// message about the format itself. Where the file matters, the empty name changes the wording
// rather than leaving empty quotes: 2514 speaks of "the console input", and 3012 becomes a
// different sentence altogether.
TEST(Messages, EveryTextWordForWord) {
  // The last row, 9999, pins the general form of the text, which holds nothing but the number
  // itself.
  const Message table[] = {
      {-1, "The end of file 'F.DAT' was reached while another record was needed.",
       "The end of the input was reached while another record was needed."},
      {1008, "The argument of the exponential function is not a number or its magnitude is 88.72283935546875 or more; the result is an infinity, zero or not a number.",
       "The argument of the exponential function is not a number or its magnitude is 88.72283935546875 or more; the result is an infinity, zero or not a number."},
      {1024, "The square root of a negative number, an infinity or a not-a-number was asked for; the result is not a number (an infinity for plus infinity).",
       "The square root of a negative number, an infinity or a not-a-number was asked for; the result is not a number (an infinity for plus infinity)."},
      {2511, "A number is missing in the format: nH, nX, kP, Tn, TLn and TRn need their number, and I, F, E, D, G, L and Z need a width (F, E, D and G also the digits after the point).",
       "A number is missing in the format: nH, nX, kP, Tn, TLn and TRn need their number, and I, F, E, D, G, L and Z need a width (F, E, D and G also the digits after the point)."},
      {2512, "A number in the format is too large: repeat counts may be at most 32767, widths, digit counts, positions and scale factors at most 1024.",
       "A number in the format is too large: repeat counts may be at most 32767, widths, digit counts, positions and scale factors at most 1024."},
      {2513, "A repeat count, width or position in the format is zero.",
       "A repeat count, width or position in the format is zero."},
      {2514, "A numeric input field of file 'F.DAT' contains a character that does not belong in a number.",
       "A numeric input field of the console input contains a character that does not belong in a number."},
      {2515, "The format contains a character that begins no edit descriptor.",
       "The format contains a character that begins no edit descriptor."},
      {2516, "The format does not begin with a left parenthesis.",
       "The format does not begin with a left parenthesis."},
      {2517, "An F, E, D or G edit descriptor has no point and number of digits after its width (for example F10.3).",
       "An F, E, D or G edit descriptor has no point and number of digits after its width (for example F10.3)."},
      {2518, "Values remain to be transferred but the format, or the part of it that is repeated, has no data edit descriptor for them.",
       "Values remain to be transferred but the format, or the part of it that is repeated, has no data edit descriptor for them."},
      {2519, "A repeat count stands before an edit descriptor that cannot be repeated (a quoted text, T, S, B or a colon).",
       "A repeat count stands before an edit descriptor that cannot be repeated (a quoted text, T, S, B or a colon)."},
      {2520, "A comma is missing between two items of the format.",
       "A comma is missing between two items of the format."},
      {2521, "The format repeats edit descriptors that transfer no data too many times.",
       "The format repeats edit descriptors that transfer no data too many times."},
      {2522, "The format would build a record longer than 1024 characters.",
       "The format would build a record longer than 1024 characters."},
      {2525, "An I edit descriptor was used for a value that is not an integer.",
       "An I edit descriptor was used for a value that is not an integer."},
      {2526, "An A edit descriptor was used for a value that is not a character string.",
       "An A edit descriptor was used for a value that is not a character string."},
      {2527, "An F, E, D or G edit descriptor was used for a value that is not a real number.",
       "An F, E, D or G edit descriptor was used for a value that is not a real number."},
      {2528, "An L edit descriptor was used for a value that is not a logical value.",
       "An L edit descriptor was used for a value that is not a logical value."},
      {2529, "The format ends before its closing right parenthesis (or inside a quoted text).",
       "The format ends before its closing right parenthesis (or inside a quoted text)."},
      {2531, "An integer read from file 'F.DAT' is too large for the variable that receives it.",
       "An integer read from the console input is too large for the variable that receives it."},
      {3010, "The unit number is outside the range 0 to 255.",
       "The unit number is outside the range 0 to 255."},
      {3011, "The unit is not connected to a file.",
       "The unit is not connected to a file."},
      {3012, "The file 'F.DAT' does not exist or cannot be created.",
       "A file without a name cannot be opened or created."},
      {3013, "The file 'F.DAT' is already in use in the other direction (reading or writing).",
       "The unit is already in use in the other direction (reading or writing)."},
      {3021, "A record could not be written to file 'F.DAT' (the disk may be full).",
       "A record could not be written to the file (the disk may be full)."},
      {3023, "The last line of file 'F.DAT' has no carriage return and line feed at its end.",
       "The last line of the input has no carriage return and line feed at its end."},
      {3024, "A record of file 'F.DAT' is longer than 1024 characters.",
       "A record on the console is longer than 1024 characters."},
      {9999, "Run-time error 9999.",
       "Run-time error 9999."},
  };
  // The checks are EXPECT, not ASSERT, so one run reports every row that differs; the number
  // streamed after each check tells which row it was.
  for (const Message& m : table) {
    EXPECT_EQ(message_text(m.number, "F.DAT"), m.with_file) << m.number;
    EXPECT_EQ(message_text(m.number, ""), m.without) << m.number;
  }
}

// The text line of a failed statement, in the user's terms, where the failure carries the file's
// record, the field and its descriptor, or the format and the answer it was typed for.
TEST(Messages, FailureTextsWordForWord) {
  // Base of the other lambdas: a failure met while reading. Members not set here keep the defaults
  // of IoFailure. A record of 0 means that no record is named: number 3012 with record 0 is worded
  // as a file that cannot be opened, while the same number with record 12 gives "record 12 of
  // 'x.dat' could not be read."
  auto reading = [](int number, std::string file, std::int64_t record = 0) {
    IoFailure f;
    f.number = number;
    f.reading = true;
    f.file = std::move(file);
    f.record = record;
    return f;
  };
  // Adds the offending field and its descriptor to a reading failure. With a file, the text
  // locates the field by record and name; with an empty name and record 0, as in the "2x" row, the
  // same place in the sentence says "the answer" instead.
  auto field = [&](int number, std::string file, std::int64_t record, std::string text, std::string descriptor) {
    IoFailure f = reading(number, std::move(file), record);
    // Tells failure_text that the field and descriptor are filled in. The rows made without this
    // lambda expect no field part in their text.
    f.has_field = true;
    f.field = std::move(text);
    f.descriptor = std::move(descriptor);
    return f;
  };
  // Adds the format text and a description of what it was typed for. These failures also carry the
  // file name "x.dat", yet no expected text mentions it, because the format is what the user has
  // to correct.
  auto format = [&](int number, std::string text, std::string typed_for) {
    IoFailure f = reading(number, "x.dat");
    // Trailing blanks must not be shown: the row with "(3F10.5" and a long run of blanks after it
    // expects the quoted format to end directly after the 5.
    f.format = std::move(text);
    // An empty description switches the introduction off. The "(F8.3" row therefore expects the
    // plain message for 2529, with neither the format quoted nor an "In the format typed for"
    // part.
    f.format_for = std::move(typed_for);
    return f;
  };
  // Takes an errno value as the cause of a failed open for reading. ENOENT has a sentence of its
  // own, "does not exist"; EISDIR and EACCES give "cannot be read" followed by the reason, which
  // begins with a small letter because it continues the sentence.
  auto unopened = [&](int system_error) {
    IoFailure f = reading(3012, "x.dat");
    f.system_error = system_error;
    return f;
  };
  // The same number 3012, but for a file being written. It starts as a reading failure so that the
  // remaining members are set alike, and only the direction is then turned round.
  IoFailure written = reading(3012, "out.dat");
  // With this false, the expected text is the general one that message_text gives for 3012, which
  // also covers a file that cannot be created.
  written.reading = false;
  struct Case {
    IoFailure failure;
    const char* text;
  };
  // The end-of-file row shows a derived number: record 31 was needed, so the file ends after
  // record 31 - 1 = 30. The last row has neither file nor record, so nothing can be located and
  // the text is the one message_text gives for -1 with an empty name.
  const Case table[] = {
      {field(2514, "form-x.dat", 3, "0.1751O", "F10.5"),
       "invalid character in a numeric field: record 3 of 'form-x.dat', field \"0.1751O\" read with F10.5"},
      {field(2514, "", 0, "2x", "I5"), "invalid character in a numeric field: the answer, field \"2x\" read with I5"},
      {field(2531, "n.dat", 7, "99999999999", "I11"),
       "integer too large for its variable: record 7 of 'n.dat', field \"99999999999\" read with I11"},
      {unopened(ENOENT), "The file 'x.dat' does not exist."},
      {unopened(EISDIR), "The file 'x.dat' cannot be read: is a directory."},
      {unopened(EACCES), "The file 'x.dat' cannot be read: permission denied."},
      {written, "The file 'out.dat' does not exist or cannot be created."},
      {reading(3012, "x.dat", 12), "record 12 of 'x.dat' could not be read."},
      {reading(-1, "short.dat", 31), "end of file: record 31 of 'short.dat' was needed, and the file ends after record 30."},
      {reading(3023, "x.dat", 36), "no line end: record 36 of 'x.dat', its last line, has no carriage return and line feed at its end."},
      {reading(3024, "x.dat", 5), "record too long: record 5 of 'x.dat' is longer than 1024 characters."},
      {format(2529, "(3F10.5                                 ", "\"FROM\" item file"),
       "In the format typed for the \"FROM\" item file, \"(3F10.5\": the format ends before its closing right parenthesis (or inside a quoted text)."},
      {format(2516, "3F10.5", "\"TO\" item file"),
       "In the format typed for the \"TO\" item file, \"3F10.5\": the format does not begin with a left parenthesis."},
      {format(2525, "(I5)", "\"FROM\" ability file"),
       "In the format typed for the \"FROM\" ability file, \"(I5)\": an I edit descriptor was used for a value that is not an integer."},
      {format(2529, "(F8.3", ""), "The format ends before its closing right parenthesis (or inside a quoted text)."},
      {reading(-1, ""), "The end of the input was reached while another record was needed."},
  };
  // Five rows share the number 3012, so the number alone does not single out a row; the expected
  // text printed by the failed comparison does.
  for (const Case& c : table) EXPECT_EQ(failure_text(c.failure), c.text) << c.failure.number;
}

}  // namespace
}  // namespace vordex::fmtio
