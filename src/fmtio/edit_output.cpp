// Output field editors: I, F, E, D, G, L, A and Z editing of one value.
#include "fmtio/edit_output.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fmtio/errors.h"

namespace vordex::fmtio {

namespace {

// The 18 significant digits a real is edited from: |x| = d0.d1...d17 * 10^exp.
struct Decimal {
  static constexpr int kDigits = 18;
  unsigned char digit[kDigits] = {};
  int exp = 0;
  bool zero = true;

  // The digit at place 10^q (0 outside the 18 digits).
  int at(int q) const {
    const long idx = long(exp) - q;
    return (idx >= 0 && idx < kDigits) ? digit[idx] : 0;
  }
};

// The decimal expansion of |x| (x finite) to 18 significant digits. The C library converts
// exactly; the float is widened to long double without change.
Decimal expand(float x) {
  Decimal v;
  const long double a = std::fabs(static_cast<long double>(x));
  if (a == 0) return v;
  char text[48];
  std::snprintf(text, sizeof text, "%.17Le", a);
  v.digit[0] = static_cast<unsigned char>(text[0] - '0');
  for (int k = 1; k < Decimal::kDigits; ++k) v.digit[k] = static_cast<unsigned char>(text[k + 1] - '0');
  const char* e = std::strchr(text, 'e');
  v.exp = e ? std::atoi(e + 1) : 0;
  v.zero = false;
  return v;
}

// Digits of the places hi down to lo (hi >= lo) into buf, rounded at place lo: the first
// dropped digit 6 to 9 rounds up, 0 to 4 truncates, 5 rounds up only when a later one of
// the 18 digits is not zero (an exact half goes toward zero). Returns true when the rounding
// carried out of place hi (the value gained a leading 1 at place hi + 1).
bool round_places(const Decimal& v, int hi, int lo, char* buf) {
  int n = 0;
  for (int q = hi; q >= lo; --q) buf[n++] = char('0' + v.at(q));
  bool up = false;
  const long idx = long(v.exp) - (lo - 1);  // index of the first dropped digit
  if (idx >= 0 && idx < Decimal::kDigits) {
    const int dropped = v.digit[idx];
    if (dropped >= 6) up = true;
    if (dropped == 5)
      for (long j = idx + 1; j < Decimal::kDigits && !up; ++j) up = v.digit[j] != 0;
  }
  if (!up) return false;
  for (int i = n - 1; i >= 0; --i) {
    if (buf[i] != '9') {
      ++buf[i];
      return false;
    }
    buf[i] = '0';
  }
  return true;
}

void fill(std::string& out, int w, char c) { out.append(std::size_t(w), c); }

// Not-a-number and infinities fill their whole field. Returns true when x was one of them.
bool special(std::string& out, float x, int w) {
  if (std::isnan(x)) {
    fill(out, w, '?');
    return true;
  }
  if (std::isinf(x)) {
    fill(out, w, x > 0 ? '+' : '-');
    return true;
  }
  return false;
}

char sign_char(bool negative, SignMode mode) {
  if (negative) return '-';
  return mode == SignMode::Plus ? '+' : 0;
}

bool all_zero(const char* p, int n) {
  for (int i = 0; i < n; ++i)
    if (p[i] != '0') return false;
  return true;
}

// Room for the digits of any field a format can describe (widths are at most 1024).
constexpr int kDigitRoom = 2 * kMaxFormatNumber + 64;

}  // namespace

void edit_I(std::string& out, int32_t v, const DataEdit& e, SignMode sign) {
  const int w = e.w.value_or(1);
  const int m = e.d.value_or(-1);
  if (v == 0 && m == 0) {  // zero with m = 0: only blanks, whatever the sign mode
    fill(out, w, ' ');
    return;
  }
  char digits[12];
  int nd = 0;
  uint32_t mag = v < 0 ? 0u - uint32_t(v) : uint32_t(v);
  do {
    digits[nd++] = char('0' + mag % 10);
    mag /= 10;
  } while (mag != 0);
  const int zeros = m > nd ? m - nd : 0;             // leading zeros up to m digits
  const char s = sign_char(v < 0, sign);
  const long len = (s ? 1 : 0) + long(zeros) + nd;  // sign, zeros, digits
  if (len > w) {
    fill(out, w, '*');
    return;
  }
  fill(out, int(w - len), ' ');
  if (s) out.push_back(s);
  fill(out, zeros, '0');
  while (nd > 0) out.push_back(digits[--nd]);
}

void edit_F(std::string& out, float x, int w, int d, int scale, SignMode sign) {
  if (w < 1) return;
  if (special(out, x, w)) return;
  Decimal v = expand(x);
  if (!v.zero) v.exp += scale;  // v = |x| * 10^k: the digits stay, the point moves
  const int hi = v.zero ? 0 : std::max(v.exp, 0);  // highest place written
  const long int_min = (!v.zero && v.exp >= 0) ? long(v.exp) + 1 : 0;
  if (int_min + 1 + d > w || hi + 1L + d > kDigitRoom) {  // too wide before any rounding
    fill(out, w, '*');
    return;
  }
  char buf[kDigitRoom + 1];
  const bool carry = round_places(v, hi, -d, buf);
  // Integer digits: places hi..0 (with a carried 1 in front), no leading zeros.
  const char* int_digits = buf;
  int int_count = hi + 1;
  while (int_count > 0 && *int_digits == '0') {
    ++int_digits;
    --int_count;
  }
  if (carry) {  // every place hi..0 became 0 after the carry: the integer part is 1 then those
    int_digits = buf;
    int_count = hi + 1;
  }
  const char* frac = buf + hi + 1;
  const bool nonzero = carry || int_count > 0 || !all_zero(frac, d);
  const char s = sign_char(std::signbit(x) && !v.zero && nonzero, sign);
  long len = (s ? 1 : 0) + (carry ? 1 : 0) + int_count + 1 + d;
  if (len > w) {
    fill(out, w, '*');
    return;
  }
  const bool lead_zero = !carry && int_count == 0 && len < w;  // "0" only where a place is free
  if (lead_zero) ++len;
  fill(out, int(w - len), ' ');
  if (s) out.push_back(s);
  if (lead_zero) out.push_back('0');
  if (carry) out.push_back('1');
  out.append(int_digits, std::size_t(int_count));
  out.push_back('.');
  out.append(frac, std::size_t(d));
}

void edit_E(std::string& out, float x, const DataEdit& e, int scale, SignMode sign) {
  const int w = e.w.value_or(1);
  const int d = e.d.value_or(0);
  const char letter = e.letter == 'D' ? 'D' : 'E';
  if (special(out, x, w)) return;
  // The scale factor must leave at least one significant digit: -d < k < d + 2.
  if (scale <= -d || scale >= d + 2 || d + 1 > kDigitRoom) {
    fill(out, w, '*');
    return;
  }
  const Decimal v = expand(x);
  const int sig = scale > 0 ? d + 1 : d + scale;  // significant digits written
  char buf[kDigitRoom + 1];
  long ex = 0;  // the exponent written
  if (v.zero) {
    std::memset(buf, '0', std::size_t(sig));
  } else {
    long lead = v.exp;  // place of the first significant digit
    if (round_places(v, v.exp, v.exp - sig + 1, buf)) {
      std::memmove(buf + 1, buf, std::size_t(sig - 1));  // 99.9 -> 100: one place up
      buf[0] = '1';
      ++lead;
    }
    ex = lead + 1 - scale;  // value = 0.d1d2... * 10^(lead + 1), shifted by k
  }
  // Exponent part: E+dd (or +ddd for 99 < |ex| <= 999) for Ew.d and Dw.d; E+e digits for Ew.dEe.
  const long mag = ex < 0 ? -ex : ex;
  int exp_digits = 1;
  for (long t = mag; t >= 10; t /= 10) ++exp_digits;
  bool with_letter = true;
  int exp_width = 2;
  if (e.e) {
    exp_width = *e.e;
    if (exp_digits > exp_width) {
      fill(out, w, '*');
      return;
    }
  } else if (mag > 999) {
    fill(out, w, '*');
    return;
  } else if (mag > 99) {
    with_letter = false;
    exp_width = 3;
  }
  const char s = sign_char(std::signbit(x) && !v.zero, sign);
  const int before = scale > 0 ? scale : 0;  // digits before the point
  const int zeros = scale < 0 ? -scale : 0;  // zeros after the point before the digits
  long len = (s ? 1 : 0) + before + 1 + zeros + (sig - before) + (with_letter ? 1 : 0) + 1 + exp_width;
  if (len > w) {
    fill(out, w, '*');
    return;
  }
  const bool lead_zero = before == 0 && len < w;
  if (lead_zero) ++len;
  fill(out, int(w - len), ' ');
  if (s) out.push_back(s);
  if (lead_zero) out.push_back('0');
  out.append(buf, std::size_t(before));
  out.push_back('.');
  fill(out, zeros, '0');
  out.append(buf + before, std::size_t(sig - before));
  if (with_letter) out.push_back(letter);
  out.push_back(ex < 0 ? '-' : '+');
  char digits[16];
  int nd = 0;
  long t = mag;
  do {
    digits[nd++] = char('0' + t % 10);
    t /= 10;
  } while (t != 0);
  fill(out, exp_width - nd, '0');
  while (nd > 0) out.push_back(digits[--nd]);
}

void edit_G(std::string& out, float x, const DataEdit& e, int scale, SignMode sign) {
  const int w = e.w.value_or(1);
  const int d = e.d.value_or(0);
  if (special(out, x, w)) return;
  const Decimal v = expand(x);
  if (!v.zero && v.exp >= -1 && v.exp < d) {
    // 0.1 <= |x| < 10^d: F editing with d - i fraction digits, where 10^(i-1) <= |x| < 10^i,
    // in w - n positions followed by n blanks (n = 4, or e + 2); no scale factor.
    const int n = e.e ? *e.e + 2 : 4;
    if (w - n < 1) {
      fill(out, w, '*');
      return;
    }
    const int i = v.exp + 1;
    edit_F(out, x, w - n, d - i, 0, sign);
    fill(out, n, ' ');
    return;
  }
  DataEdit as_e = e;
  as_e.letter = 'E';
  edit_E(out, x, as_e, scale, sign);
}

void edit_L(std::string& out, int32_t v, const DataEdit& e) {
  const int w = e.w.value_or(1);
  fill(out, w - 1, ' ');
  out.push_back(v != 0 ? 'T' : 'F');
}

void edit_A(std::string& out, std::string_view s, const DataEdit& e) {
  if (!e.w) {
    out.append(s);
    return;
  }
  const std::size_t w = std::size_t(*e.w);
  if (w > s.size()) {
    out.append(w - s.size(), ' ');
    out.append(s);
  } else {
    out.append(s.substr(0, w));
  }
}

void edit_Z(std::string& out, const OutItem& item, const DataEdit& e) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const int w = e.w.value_or(1);
  if (item.kind == OutItem::Kind::Chars) {
    const std::size_t len = item.s.size() * 2;
    if (len > std::size_t(w)) {
      fill(out, w, '*');
      return;
    }
    fill(out, int(std::size_t(w) - len), ' ');
    for (unsigned char c : item.s) {
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
    return;
  }
  uint32_t bits = 0;
  switch (item.kind) {
    case OutItem::Kind::Int16: bits = uint16_t(int16_t(item.i)); break;
    case OutItem::Kind::Real32: bits = std::bit_cast<uint32_t>(item.r); break;
    default: bits = uint32_t(item.i); break;
  }
  char digits[8];
  int nd = 0;
  do {
    digits[nd++] = kHex[bits & 15];
    bits >>= 4;
  } while (bits != 0);
  if (nd > w) {
    fill(out, w, '*');
    return;
  }
  fill(out, w - nd, ' ');
  while (nd > 0) out.push_back(digits[--nd]);
}

std::optional<EditShape> data_edit_shape(char letter) {
  switch (letter) {
    case 'I': return EditShape::WidthMinimum;
    case 'F': return EditShape::WidthDigits;
    case 'E': return EditShape::WidthDigitsExponent;
    case 'D': return EditShape::WidthDigits;
    case 'G': return EditShape::WidthDigitsExponent;
    case 'L': return EditShape::Width;
    case 'A': return EditShape::OptionalWidth;
    case 'Z': return EditShape::Width;
    default: return std::nullopt;
  }
}

void edit_output(std::string& out, const OutItem& item, const DataEdit& e, const OutputModes& modes) {
  using K = OutItem::Kind;
  switch (e.letter) {
    case 'I':
      if (item.kind != K::Int16 && item.kind != K::Int32) throw FmtioError{err::kIntWithNonInt};
      edit_I(out, item.i, e, modes.sign);
      return;
    case 'F':
      if (item.kind != K::Real32) throw FmtioError{err::kRealWithNonReal};
      edit_F(out, item.r, e.w.value_or(1), e.d.value_or(0), modes.scale, modes.sign);
      return;
    case 'E':
    case 'D':
      if (item.kind != K::Real32) throw FmtioError{err::kRealWithNonReal};
      edit_E(out, item.r, e, modes.scale, modes.sign);
      return;
    case 'G':
      if (item.kind != K::Real32) throw FmtioError{err::kRealWithNonReal};
      edit_G(out, item.r, e, modes.scale, modes.sign);
      return;
    case 'L':
      if (item.kind != K::Logical) throw FmtioError{err::kLogWithNonLog};
      edit_L(out, item.i, e);
      return;
    case 'A':
      if (item.kind != K::Chars) throw FmtioError{err::kCharWithNonChar};
      edit_A(out, item.s, e);
      return;
    case 'Z':
      edit_Z(out, item, e);
      return;
    default:
      throw FmtioError{err::kFmtBadChar};
  }
}

std::string edit_output(const OutItem& item, const DataEdit& e, const OutputModes& modes) {
  std::string out;
  edit_output(out, item, e, modes);
  return out;
}

}  // namespace vordex::fmtio
