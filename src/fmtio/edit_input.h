// Input field editors: the characters of one field into an integer, real, logical,
// hexadecimal or character value. They see only the field, never the format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fmtio/format.h"
#include "fmtio/items.h"

namespace vordex::fmtio {

// One input field: the w positions a data edit descriptor covers, starting at the current
// position. Only the part that lies inside the record has characters; the positions past
// the record's end read as blanks.
struct InputField {
  std::string_view text;   // the field's characters inside the record (at most width of them)
  std::int64_t width = 0;  // positions the field covers, the ones past the record included

  // The character at offset i (0-based) of the field; a blank past the record's end.
  char at(std::int64_t i) const {
    return i >= 0 && i < std::int64_t(text.size()) ? text[std::size_t(i)] : ' ';
  }
};

// Numeric editors take the characters of the whole field: edit_input pads a field that runs
// past the record's end with the blanks those positions read as, so after BZ they are zeros
// like any other blank. blank_zero selects BZ (blanks and tabs other than leading ones read
// as the digit 0) or BN (they are skipped).

// Iw: leading blanks, an optional sign, digits. All blank gives 0.
// Throws FmtioError 2514 for any other character (or a sign without digits) and 2531 for
// a value outside the 32-bit signed range.
std::int32_t edit_integer(std::string_view field, bool blank_zero);

// Fw.d, Ew.d, Dw.d, Gw.d: optional sign, digits with at most one point, optional exponent
// ("E" or "D" in either case, then an optional sign and digits; or a sign directly
// followed by digits). Without a point the last d digits are the fraction; without an
// exponent the scale factor k divides the value by 10^k. At most 18 significant digits are
// used. The digits as an exact integer are scaled by the power of ten in long double and
// rounded to float once; overflow gives an infinity, underflow a denormal or zero.
// All blank gives 0.0. Throws FmtioError 2514 for anything else.
float edit_real(std::string_view field, int d, int scale, bool blank_zero);

// Lw: optional blanks, an optional ".", then "T" or "F" in either case; what follows is
// ignored. Gives -1 (true) or 0 (false). Throws FmtioError 2514 otherwise (a blank field
// included).
std::int32_t edit_logical(std::string_view field);

// Zw: hexadecimal digits in either case, blanks per the blank mode; all blank gives 0.
// Gives the 32-bit pattern. Throws FmtioError 2514 for another character and 2531 for a
// value that needs more than 32 bits.
std::uint32_t edit_hex(std::string_view field, bool blank_zero);

// Zw into a character variable of len characters: the hexadecimal value as a big-endian
// byte string, right-justified, with zero bytes on the left (the reverse of Z output of a
// character value, two digits per character). Throws FmtioError 2514 for a character that
// is not a hexadecimal digit and 2531 for a value that needs more than len bytes.
void edit_hex_bytes(std::string_view field, bool blank_zero, char* dst, std::size_t len);

// A and Aw into a character variable of len characters. A field at least len wide gives
// its rightmost len characters; a narrower one its characters followed by blanks.
void edit_chars(const InputField& field, char* dst, std::size_t len);

// ---- The data edit descriptors that read ----

// The positions of the field the descriptor reads into item: its width, or for A without one
// the length of the character variable.
std::int64_t input_width(const DataEdit& edit, const InItem& item);
// Edits the field into the variable under the descriptor, with the blank mode and scale factor
// in force. The descriptor must suit the variable: I takes integers (2525 else), F/E/D/G reals
// (2527), A characters (2526), L logicals (2528), Z anything; another letter is 2515. Throws
// FmtioError.
void edit_input(const InputField& field, const DataEdit& edit, const InItem& item, bool blank_zero, int scale);

}  // namespace vordex::fmtio
