// The message text shown under each error number of a report or warning.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "fmtio/errors.h"
#include "fmtio/limits.h"
#include "fmtio/mathfn.h"

namespace vordex::fmtio {

namespace {

// "file 'NAME'" when a file is known, otherwise the words given.
std::string file_or(const std::string& file, const char* otherwise) {
  // The fallback words bring their own article where the sentence needs one, because the name form
  // "file 'X'" has none either; a caller that writes "The " itself passes a bare noun such as
  // "unit".
  return file.empty() ? std::string(otherwise) : "file '" + file + "'";
}

// The exponential's limit with every digit of its binary value.
std::string exp_limit_text() {
  // The 16 significant digits are just enough for 88.72283935546875, two before the point and
  // fourteen after it; a limit with more digits would be shown rounded. snprintf cuts the text at
  // the buffer size rather than writing past it.
  char text[48];
  std::snprintf(text, sizeof text, "%.16Lg", kExpLimit);
  return text;
}

// The longest record, in characters.
std::string record_limit() { return std::to_string(kMaxRecord); }

}  // namespace

std::string message_text(int number, const std::string& file) {
  switch (number) {
    case err::kEndOfFile:
      return "The end of " + file_or(file, "the input") + " was reached while another record was needed.";
    case err::kMathExp:
      // Only the error number and the file arrive here, not the argument, so the sentence lists
      // every outcome of checked_exp: infinity for a large positive argument, zero for a large
      // negative one, a NaN for a NaN. "Or more" matches its >= test.
      return "The argument of the exponential function is not a number or its magnitude is " + exp_limit_text() +
             " or more; the result is an infinity, zero or not a number.";
    case err::kMathSqrt:
      return "The square root of a negative number, an infinity or a not-a-number was asked for; "
             "the result is not a number (an infinity for plus infinity).";
    case err::kFmtMissingNumber:
      return "A number is missing in the format: nH, nX, kP, Tn, TLn and TRn need their number, and "
             "I, F, E, D, G, L and Z need a width (F, E, D and G also the digits after the point).";
    case err::kFmtNumberTooLarge:
      return "A number in the format is too large: repeat counts may be at most " + std::to_string(kMaxRepeat) +
             ", widths, digit counts, positions and scale factors at most " + std::to_string(kMaxFormatNumber) + ".";
    case err::kFmtZero:
      return "A repeat count, width or position in the format is zero.";
    case err::kInvalidChar:
      return "A numeric input field of " + file_or(file, "the console input") +
             " contains a character that does not belong in a number.";
    case err::kFmtBadChar:
      return "The format contains a character that begins no edit descriptor.";
    case err::kNoOpenParen:
      return "The format does not begin with a left parenthesis.";
    case err::kFmtMissingPoint:
      return "An F, E, D or G edit descriptor has no point and number of digits after its width "
             "(for example F10.3).";
    case err::kFmtNoDataEdit:
      return "Values remain to be transferred but the format, or the part of it that is repeated, "
             "has no data edit descriptor for them.";
    case err::kFmtNoRepeat:
      return "A repeat count stands before an edit descriptor that cannot be repeated "
             "(a quoted text, T, S, B or a colon).";
    case err::kFmtMissingComma:
      return "A comma is missing between two items of the format.";
    case err::kFmtRunaway:
      return "The format repeats edit descriptors that transfer no data too many times.";
    case err::kFmtRecordTooLong:
      return "The format would build a record longer than " + record_limit() + " characters.";
    case err::kIntWithNonInt:
      return "An I edit descriptor was used for a value that is not an integer.";
    case err::kCharWithNonChar:
      return "An A edit descriptor was used for a value that is not a character string.";
    case err::kRealWithNonReal:
      return "An F, E, D or G edit descriptor was used for a value that is not a real number.";
    case err::kLogWithNonLog:
      return "An L edit descriptor was used for a value that is not a logical value.";
    case err::kUnterminated:
      return "The format ends before its closing right parenthesis (or inside a quoted text).";
    case err::kIntTooLarge:
      return "An integer read from " + file_or(file, "the console input") +
             " is too large for the variable that receives it.";
    case err::kBadUnit:
      return "The unit number is outside the range 0 to " + std::to_string(kMaxUnit) + ".";
    case err::kNotConnected:
      return "The unit is not connected to a file.";
    case err::kNoSuchFile:
      // Without this case an empty name would be quoted as '' in the sentence below.
      if (file.empty()) return "A file without a name cannot be opened or created.";
      return "The file '" + file + "' does not exist or cannot be created.";
    case err::kWrongDirection:
      return "The " + file_or(file, "unit") + " is already in use in the other direction (reading or writing).";
    case err::kWriteFailed:
      return "A record could not be written to " + file_or(file, "the file") + " (the disk may be full).";
    case err::kNoLineEnd:
      return "The last line of " + file_or(file, "the input") +
             " has no carriage return and line feed at its end.";
    case err::kRecordTooLong:
      // file_or does not fit here, since the preposition changes along with the noun: "on the
      // console" but "of file 'X'".
      return "A record " + (file.empty() ? std::string("on the console") : "of file '" + file + "'") +
             " is longer than " + record_limit() + " characters.";
    default:
      return "Run-time error " + std::to_string(number) + ".";
  }
}

// Works by the numeric order of the error constants, so a new number placed between the bounds
// counts as a format error at once. kInvalidChar is excepted because it concerns the characters of
// an input field, not the format text.
bool is_format_error(int number) {
  return (number >= err::kFmtMissingNumber && number <= err::kFmtRecordTooLong && number != err::kInvalidChar) ||
         (number >= err::kIntWithNonInt && number <= err::kUnterminated);
}

namespace {

// "record 3 of 'form-x.dat'" or, on the console, "answer".
std::string where(const IoFailure& f) {
  if (f.file.empty()) return "the answer";
  return "record " + std::to_string(f.record) + " of '" + f.file + "'";
}

// The text as typed, its trailing blanks (the answer's padding) left out.
std::string typed(std::string_view text) {
  // For "(I4)  " end is 3 and four characters are kept; a text that is empty or all blanks gives
  // an empty string. Only blanks are dropped, so a trailing tab stays.
  const std::size_t end = text.find_last_not_of(' ');
  return std::string(end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1));
}

// Lets a full sentence continue after a colon: "A number is..." becomes "a number is...". The cast
// is needed because tolower is undefined for a negative char other than EOF.
std::string lower_first(std::string text) {
  if (!text.empty()) text[0] = char(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace

// The tests run from the most specific knowledge to the least, and the first that fits returns: a
// field, a typed format, a file that could not be read, a record of a file. Whatever none of them
// covers gets the general sentence of message_text.
std::string failure_text(const IoFailure& f) {
  const bool in_file = f.reading && !f.file.empty();
  if (f.has_field) {
    // Two wordings are enough because transfer sets has_field for kIntTooLarge and kInvalidChar
    // alone; another number given a field would be reported as an invalid character.
    const char* what = f.number == err::kIntTooLarge ? "integer too large for its variable"
                                                      : "invalid character in a numeric field";
    // The field is quoted with its blanks, unlike a typed format, so its full width can be
    // compared with the descriptor.
    return std::string(what) + ": " + where(f) + ", field \"" + f.field + "\" read with " + f.descriptor;
  }
  if (is_format_error(f.number) && !f.format_for.empty()) {
    return "In the format typed for the " + f.format_for + ", \"" + typed(f.format) + "\": " +
           lower_first(message_text(f.number, f.file));
  }
  if (in_file && f.number == err::kNoSuchFile) {
    // A record number above zero is tested before system_error, so a failure at a known record
    // names that record and not the system's reason.
    if (f.record > 0) return "record " + std::to_string(f.record) + " of '" + f.file + "' could not be read.";
    if (f.system_error == ENOENT) return "The file '" + f.file + "' does not exist.";
    // Zero means no system reason was recorded, and strerror would have nothing useful to say;
    // control then passes on to message_text.
    if (f.system_error != 0)
      return "The file '" + f.file + "' cannot be read: " + lower_first(std::strerror(f.system_error)) + ".";
  }
  if (in_file && f.record > 0) {
    switch (f.number) {
      case err::kEndOfFile:
        // The record needed is one past the last one present: if record 5 was needed, the file
        // ends after record 4, and for an empty file the text says record 0.
        return "end of file: record " + std::to_string(f.record) + " of '" + f.file + "' was needed, and the file ends after record " +
               std::to_string(f.record - 1) + ".";
      case err::kNoLineEnd:
        return "no line end: record " + std::to_string(f.record) + " of '" + f.file +
               "', its last line, has no carriage return and line feed at its end.";
      case err::kRecordTooLong:
        return "record too long: " + where(f) + " is longer than " + record_limit() + " characters.";
      default:
        break;
    }
  }
  return message_text(f.number, f.file);
}

}  // namespace vordex::fmtio
