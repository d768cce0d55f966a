// How a run ends early: a stop, or a failed input/output statement with its report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vordex::fmtio {

// Error numbers of the run-time library.
namespace err {
inline constexpr int kEndOfFile = -1;
inline constexpr int kMathExp = 1008;
inline constexpr int kMathSqrt = 1024;
inline constexpr int kInvalidChar = 2514;      // invalid character in a numeric input field
inline constexpr int kNoOpenParen = 2516;      // format text does not begin with "("
inline constexpr int kIntWithNonInt = 2525;    // I edit descriptor with a non-integer item
inline constexpr int kRealWithNonReal = 2527;  // F/E/D/G edit descriptor with a non-real item
inline constexpr int kUnterminated = 2529;     // format text ends before its closing ")"
inline constexpr int kIntTooLarge = 2531;      // integer input value out of range
inline constexpr int kNoSuchFile = 3012;       // file cannot be opened or created
inline constexpr int kNoLineEnd = 3023;        // last line of a file without line end
inline constexpr int kRecordTooLong = 3024;    // record over 1024 characters
// Format texts (besides 2516 and 2529 above).
inline constexpr int kFmtMissingNumber = 2511;  // nH, nX, kP, T, TL, TR or a width without its number
inline constexpr int kFmtNumberTooLarge = 2512; // repeat count over 32767, other number over 1024
inline constexpr int kFmtZero = 2513;           // zero repeat count, width or position
inline constexpr int kFmtBadChar = 2515;        // character that begins no edit descriptor
inline constexpr int kFmtMissingPoint = 2517;   // F, E, D or G width without ".d"
inline constexpr int kFmtNoDataEdit = 2518;     // items remain but the format has no data edit for them
inline constexpr int kFmtNoRepeat = 2519;       // repeat count before a descriptor that takes none
inline constexpr int kFmtMissingComma = 2520;   // two items without a comma between them
inline constexpr int kFmtRunaway = 2521;        // repeated control edits run away without data
inline constexpr int kFmtRecordTooLong = 2522;  // output record beyond 1024 characters
inline constexpr int kCharWithNonChar = 2526;   // A edit descriptor with a non-character item
inline constexpr int kLogWithNonLog = 2528;     // L edit descriptor with a non-logical item
// Units and files.
inline constexpr int kBadUnit = 3010;           // unit number outside 0..255
inline constexpr int kNotConnected = 3011;      // statement on a unit that is not connected
inline constexpr int kWrongDirection = 3013;    // writing a unit being read, or reading one being written
inline constexpr int kWriteFailed = 3021;       // the system refused to write a record
}  // namespace err

// Raised inside the format engine and editors; the statement turns it into an IoFailure
// carrying the statement's place and the call chain.
struct FmtioError {
  explicit FmtioError(int n) : number(n) {}
  int number;
  std::int64_t record = 0;  // the record of a file being read when it failed (from 1), if known
  bool has_field = false;   // a field's characters could not be edited:
  std::string field;        //   the characters as read
  std::string descriptor;   //   the descriptor that met them, e.g. "F10.5"
  int system_error = 0;     // errno of a file that could not be opened for reading
};

// One active routine of the call chain: its name and the source line where it was entered.
struct ChainEntry {
  std::string routine;
  int line = 0;
};

// A failed input/output statement. Caught at the top level, which prints the report and
// ends the process with exit status 255.
struct IoFailure {
  int number = 0;
  std::string routine;              // routine that executed the failing statement
  int line = 0;                     // source line of the failing statement
  std::string file;                 // file the unit was connected to, if any (for the message)
  std::vector<ChainEntry> chain;    // innermost first
  // What the message adds in the user's terms, where known:
  bool reading = false;             // the statement was a read
  std::int64_t record = 0;          // record of the file (from 1)
  bool has_field = false;           // the field's characters and their descriptor
  std::string field;
  std::string descriptor;
  int system_error = 0;             // why the file could not be opened for reading
  std::string format;               // the format text of the statement
  std::string format_for;           // what the user typed the format for, e.g. "\"FROM\" item file"
};

// The exit status of a run that ends with the report of a failed statement or a program fault.
inline constexpr int kFailureStatus = 255;

// A stop: the run ends normally with this code as its exit status.
struct StopRun {
  int code = 0;
};

// The message text shown for an error number; names the file where it matters.
std::string message_text(int number, const std::string& file);
// The message text of a failed statement: the file, record, field and descriptor, or the
// format and what it was typed for, where the failure carries them; otherwise message_text.
std::string failure_text(const IoFailure& failure);
// True for the numbers that mean a fault in the format text itself.
bool is_format_error(int number);

}  // namespace vordex::fmtio
