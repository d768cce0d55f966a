// Output field editors: one value and its data edit descriptor into the characters of its
// field. They never see the format; the walker hands them a DataEdit and the modes in force.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fmtio/format.h"
#include "fmtio/items.h"

namespace vordex::fmtio {

// The modes a format sets for the rest of its statement (S/SP/SS and kP).
struct OutputModes {
  SignMode sign = SignMode::Default;
  int scale = 0;
};

// The data edit descriptors: the shape of the one with this (upper-case) letter, or none when no
// data edit descriptor has it. Every data edit descriptor writes, so the list of them is kept
// with the output editors; the format parser takes it from here.
std::optional<EditShape> data_edit_shape(char letter);

// Every editor appends exactly its field (w characters where a width applies) to out.

// Iw, Iw.m (m in e.d): right-justified, "-" for negatives, "+" for the others under SP,
// at least m digits; zero with m = 0 is w blanks; w asterisks when it does not fit.
void edit_I(std::string& out, int32_t v, const DataEdit& e, SignMode sign);

// Fw.d with scale factor k: 18 significant digits of |x|*10^k rounded at d places
// (exact halves toward zero); "?", "+", "-" fills for NaN, +inf, -inf; w asterisks when
// the sign and digits do not fit; a "0" before the point only when a position is free.
void edit_F(std::string& out, float x, int w, int d, int scale, SignMode sign);

// Ew.d, Ew.dEe, Dw.d with scale factor k: a mantissa with d digits after the point shifted
// by k (leading zeros for k <= 0, k digits before the point for k > 0), then the exponent.
// Rounding and fills as for F.
void edit_E(std::string& out, float x, const DataEdit& e, int scale, SignMode sign);

// Gw.d, Gw.dEe: F editing followed by blanks when 0.1 <= |x| < 10^d, E editing otherwise.
void edit_G(std::string& out, float x, const DataEdit& e, int scale, SignMode sign);

// Lw: w-1 blanks and "T" (any non-zero value) or "F".
void edit_L(std::string& out, int32_t v, const DataEdit& e);

// A: the characters as they stand. Aw: blanks on the left up to w, or the first w characters.
void edit_A(std::string& out, std::string_view s, const DataEdit& e);

// Zw: the item's stored bits in upper-case hexadecimal, right-justified; numbers without
// leading zeros, characters two digits each in order; w asterisks when it does not fit.
void edit_Z(std::string& out, const OutItem& item, const DataEdit& e);

// Checks that the item suits the descriptor and edits it: I takes integers (2525 else),
// F/E/D/G reals (2527), A characters (2526), L logicals (2528), Z anything.
// Throws FmtioError on a mismatch.
void edit_output(std::string& out, const OutItem& item, const DataEdit& e, const OutputModes& modes);

// The same as a fresh string.
std::string edit_output(const OutItem& item, const DataEdit& e, const OutputModes& modes = {});

}  // namespace vordex::fmtio
