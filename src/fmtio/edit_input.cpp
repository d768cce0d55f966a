// Input field editors: the characters of one field into an integer, real, logical,
// hexadecimal or character value.
#include "fmtio/edit_input.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string>

#include "fmtio/errors.h"

namespace vordex::fmtio {

namespace {

using ld = long double;

constexpr int kEnd = -1;  // no character left in the field

// The characters of a numeric field as the blank mode presents them: leading blanks and
// tabs are dropped; later ones read as '0' after BZ and are dropped after BN.
class NumericChars {
 public:
  NumericChars(std::string_view text, bool blank_zero) : text_(text), blank_zero_(blank_zero) {}

  // The next character (0..255), or kEnd.
  int next() {
    while (i_ < text_.size()) {
      const char c = text_[i_++];
      if (c == ' ' || c == '\t') {
        if (started_ && blank_zero_) return '0';
        continue;
      }
      started_ = true;
      return static_cast<unsigned char>(c);
    }
    return kEnd;
  }

 private:
  std::string_view text_;
  std::size_t i_ = 0;
  bool blank_zero_;
  bool started_ = false;  // a character other than a blank has been seen
};

bool is_digit(int c) { return c >= '0' && c <= '9'; }

[[noreturn]] void invalid() { throw FmtioError{err::kInvalidChar}; }

// Significant digits of a real field that take part in its value.
constexpr int kMaxSignificant = 18;

// Beyond this an exponent's value no longer matters (every result is 0 or infinite);
// capping it keeps the arithmetic on huge exponents defined.
constexpr std::int64_t kExponentCap = 1'000'000'000;

// Powers of ten in long double, from decimal literals so that each is the correctly
// rounded value (exact up to 10^27, since 5^27 fits in the 64-bit significand).
#define VORDEX_P10(n) 1e##n##L
constexpr std::array<ld, 71> kPow10 = {
    VORDEX_P10(0),  VORDEX_P10(1),  VORDEX_P10(2),  VORDEX_P10(3),  VORDEX_P10(4),  VORDEX_P10(5),
    VORDEX_P10(6),  VORDEX_P10(7),  VORDEX_P10(8),  VORDEX_P10(9),  VORDEX_P10(10), VORDEX_P10(11),
    VORDEX_P10(12), VORDEX_P10(13), VORDEX_P10(14), VORDEX_P10(15), VORDEX_P10(16), VORDEX_P10(17),
    VORDEX_P10(18), VORDEX_P10(19), VORDEX_P10(20), VORDEX_P10(21), VORDEX_P10(22), VORDEX_P10(23),
    VORDEX_P10(24), VORDEX_P10(25), VORDEX_P10(26), VORDEX_P10(27), VORDEX_P10(28), VORDEX_P10(29),
    VORDEX_P10(30), VORDEX_P10(31), VORDEX_P10(32), VORDEX_P10(33), VORDEX_P10(34), VORDEX_P10(35),
    VORDEX_P10(36), VORDEX_P10(37), VORDEX_P10(38), VORDEX_P10(39), VORDEX_P10(40), VORDEX_P10(41),
    VORDEX_P10(42), VORDEX_P10(43), VORDEX_P10(44), VORDEX_P10(45), VORDEX_P10(46), VORDEX_P10(47),
    VORDEX_P10(48), VORDEX_P10(49), VORDEX_P10(50), VORDEX_P10(51), VORDEX_P10(52), VORDEX_P10(53),
    VORDEX_P10(54), VORDEX_P10(55), VORDEX_P10(56), VORDEX_P10(57), VORDEX_P10(58), VORDEX_P10(59),
    VORDEX_P10(60), VORDEX_P10(61), VORDEX_P10(62), VORDEX_P10(63), VORDEX_P10(64), VORDEX_P10(65),
    VORDEX_P10(66), VORDEX_P10(67), VORDEX_P10(68), VORDEX_P10(69), VORDEX_P10(70)};
#undef VORDEX_P10
// With at most 18 digits (1 <= M < 10^18), M * 10^e is above the largest float for
// e >= 39 and below half the smallest denormal for e <= -65, so the table covers every
// exponent whose result is neither infinite nor zero.
constexpr std::int64_t kMaxPow = std::int64_t(kPow10.size()) - 1;

// M * 10^e10 rounded to float once: multiply for a positive power, divide for a negative.
float scale_to_float(std::uint64_t digits, std::int64_t e10) {
  const ld m = ld(digits);
  if (e10 > kMaxPow) return std::numeric_limits<float>::infinity();
  if (e10 < -kMaxPow) return 0.0f;
  const ld v = e10 >= 0 ? m * kPow10[std::size_t(e10)] : m / kPow10[std::size_t(-e10)];
  return float(v);
}

// The value of a hexadecimal digit; 2514 for any other character.
int hex_digit(int c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  invalid();
}

}  // namespace

std::int32_t edit_integer(std::string_view field, bool blank_zero) {
  NumericChars in(field, blank_zero);
  int c = in.next();
  if (c == kEnd) return 0;  // all blank
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    c = in.next();
  }
  if (!is_digit(c)) invalid();  // a sign without digits, a point, a letter
  // The magnitude, held at one above 2^31 once it passes it.
  constexpr std::int64_t kLimit = std::int64_t(1) << 31;
  std::int64_t magnitude = 0;
  for (; c != kEnd; c = in.next()) {
    if (!is_digit(c)) invalid();
    magnitude = std::min(magnitude * 10 + (c - '0'), kLimit + 1);
  }
  if (magnitude > kLimit || (!negative && magnitude == kLimit)) throw FmtioError{err::kIntTooLarge};
  return std::int32_t(negative ? -magnitude : magnitude);
}

float edit_real(std::string_view field, int d, int scale, bool blank_zero) {
  NumericChars in(field, blank_zero);
  int c = in.next();
  if (c == kEnd) return 0.0f;  // all blank
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    c = in.next();
  }
  // Mantissa: the value is digits * 10^e10.
  std::uint64_t digits = 0;  // the first 18 significant digits as an exact integer
  int significant = 0;       // significant digits taken into digits
  std::int64_t e10 = 0;
  bool point = false;
  bool any_digit = false;
  for (;; c = in.next()) {
    if (is_digit(c)) {
      any_digit = true;
      const int v = c - '0';
      if (significant < kMaxSignificant) {
        if (digits != 0 || v != 0) {  // leading zeros are not significant
          digits = digits * 10 + std::uint64_t(v);
          ++significant;
        }
        if (point) --e10;
      } else if (!point) {
        ++e10;  // a dropped digit before the point still moves it
      }
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!any_digit) invalid();
  if (!point) e10 -= d;  // the last d digits are the fraction

  if (c == kEnd) {
    e10 -= scale;  // the scale factor counts only without an exponent
  } else {
    // Exponent: a letter, then an optional sign; or a sign alone; then digits.
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
      c = in.next();
    } else if (c != '+' && c != '-') {
      invalid();
    }
    bool exp_negative = false;
    if (c == '+' || c == '-') {
      exp_negative = c == '-';
      c = in.next();
    }
    if (!is_digit(c)) invalid();
    std::int64_t exponent = 0;
    for (; is_digit(c); c = in.next()) exponent = std::min(exponent * 10 + (c - '0'), kExponentCap);
    if (c != kEnd) invalid();
    e10 += exp_negative ? -exponent : exponent;
  }

  if (digits == 0) return negative ? -0.0f : 0.0f;
  const float magnitude = scale_to_float(digits, e10);
  return negative ? -magnitude : magnitude;
}

std::int32_t edit_logical(std::string_view field) {
  std::size_t i = 0;
  while (i < field.size() && (field[i] == ' ' || field[i] == '\t')) ++i;
  if (i < field.size() && field[i] == '.') ++i;
  if (i < field.size()) {
    const char c = field[i];
    if (c == 'T' || c == 't') return -1;
    if (c == 'F' || c == 'f') return 0;
  }
  invalid();
}

std::uint32_t edit_hex(std::string_view field, bool blank_zero) {
  NumericChars in(field, blank_zero);
  constexpr std::uint64_t kLimit = 0xFFFFFFFFull;
  std::uint64_t value = 0;
  for (int c = in.next(); c != kEnd; c = in.next())
    value = std::min(value * 16 + std::uint64_t(hex_digit(c)), kLimit + 1);
  if (value > kLimit) throw FmtioError{err::kIntTooLarge};
  return std::uint32_t(value);
}

void edit_hex_bytes(std::string_view field, bool blank_zero, char* dst, std::size_t len) {
  // First pass: check every digit and count those after the leading zeros.
  std::size_t significant = 0;
  {
    NumericChars in(field, blank_zero);
    for (int c = in.next(); c != kEnd; c = in.next())
      if (hex_digit(c) != 0 || significant > 0) ++significant;
  }
  if ((significant + 1) / 2 > len) throw FmtioError{err::kIntTooLarge};
  std::fill(dst, dst + len, '\0');
  // Second pass: the k-th significant digit is nibble (significant - 1 - k) from the right.
  NumericChars in(field, blank_zero);
  std::size_t k = 0;
  for (int c = in.next(); c != kEnd; c = in.next()) {
    const int v = hex_digit(c);
    if (v == 0 && k == 0) continue;
    const std::size_t nibble = significant - 1 - k++;
    unsigned char& byte = reinterpret_cast<unsigned char&>(dst[len - 1 - nibble / 2]);
    byte = static_cast<unsigned char>(byte | (nibble % 2 == 1 ? v << 4 : v));
  }
}

void edit_chars(const InputField& field, char* dst, std::size_t len) {
  const std::int64_t n = std::int64_t(len);
  if (field.width >= n) {
    const std::int64_t first = field.width - n;  // the rightmost len characters
    for (std::int64_t k = 0; k < n; ++k) dst[k] = field.at(first + k);
  } else {
    for (std::int64_t k = 0; k < n; ++k) dst[k] = k < field.width ? field.at(k) : ' ';
  }
}

namespace {

// The descriptor reads and suits the variable (FmtioError else).
void check_input_item(const DataEdit& edit, const InItem& item) {
  using Kind = InItem::Kind;
  switch (edit.letter) {
    case 'I':
      if (item.kind != Kind::Int32) throw FmtioError{err::kIntWithNonInt};
      return;
    case 'F':
    case 'E':
    case 'D':
    case 'G':
      if (item.kind != Kind::Real32) throw FmtioError{err::kRealWithNonReal};
      return;
    case 'A':
      if (item.kind != Kind::Chars) throw FmtioError{err::kCharWithNonChar};
      return;
    case 'L':
      if (item.kind != Kind::Logical) throw FmtioError{err::kLogWithNonLog};
      return;
    case 'Z':
      return;
    default:
      throw FmtioError{err::kFmtBadChar};
  }
}

// The characters a numeric field gives its editor. After BN the blanks past the record's end
// are skipped like every other, so the characters inside the record are enough; after BZ they
// read as zeros, so the field is padded with them to its width (at most the longest record).
std::string_view numeric_text(const InputField& f, bool blank_zero, std::string& padded) {
  if (!blank_zero || f.width <= std::int64_t(f.text.size())) return f.text;
  padded.assign(f.text);
  padded.resize(std::size_t(f.width), ' ');
  return padded;
}

}  // namespace

std::int64_t input_width(const DataEdit& edit, const InItem& item) {
  if (edit.letter == 'A' && !edit.w) return std::int64_t(item.len);
  return edit.w.value_or(0);
}

void edit_input(const InputField& f, const DataEdit& edit, const InItem& item, bool blank_zero, int scale) {
  check_input_item(edit, item);
  std::string padded;
  switch (edit.letter) {
    case 'I':
      *static_cast<std::int32_t*>(item.p) = edit_integer(numeric_text(f, blank_zero, padded), blank_zero);
      return;
    case 'F':
    case 'E':
    case 'D':
    case 'G':
      *static_cast<float*>(item.p) =
          edit_real(numeric_text(f, blank_zero, padded), edit.d.value_or(0), scale, blank_zero);
      return;
    case 'A':
      edit_chars(f, static_cast<char*>(item.p), item.len);
      return;
    case 'L':
      *static_cast<std::int32_t*>(item.p) = edit_logical(f.text);
      return;
    case 'Z': {
      const std::string_view text = numeric_text(f, blank_zero, padded);
      if (item.kind == InItem::Kind::Chars) {  // the bytes of a character variable
        edit_hex_bytes(text, blank_zero, static_cast<char*>(item.p), item.len);
        return;
      }
      // The 32-bit pattern of an integer, logical or real variable.
      const std::uint32_t bits = edit_hex(text, blank_zero);
      std::memcpy(item.p, &bits, sizeof bits);
      return;
    }
  }
}

}  // namespace vordex::fmtio
