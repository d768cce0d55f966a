// Input field editors: integer, real, logical, hexadecimal and character fields.
#include "fmtio/edit_input.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "fmtio/errors.h"

namespace vordex::fmtio {
namespace {

// Runs the callable and turns a thrown FmtioError into its number, with 0 standing for a normal
// return. Any other exception type passes through and fails the test. Callers assign the result
// inside the lambda, so after a throw their variable still holds its starting value.
int error_of(auto&& f) {
  try {
    f();
  } catch (const FmtioError& e) {
    return e.number;
  }
  return 0;
}

struct IntCase {
  const char* field;
  // When true, blanks after the first nonblank character count as zero digits: "1 2" reads as 102
  // instead of 12, and "7  " as 700 instead of 7.
  bool bz;
  int32_t value;  // when error is 0
  int error;
};

// The limits are checked on both sides, since -2147483648 fits and 2147483648 does not. The last
// two rows fix the precedence of errors: an overlong number ending in "x" reports the invalid
// character, so overflow cannot be reported before the rest of the field has been scanned.
TEST(EditInteger, Fields) {
  const IntCase cases[] = {
      {" 7 ", false, 7, 0},
      {"7  ", false, 7, 0},
      {"7  ", true, 700, 0},
      {"   ", false, 0, 0},
      {"", false, 0, 0},
      {"   ", true, 0, 0},   // leading blanks are never zeros
      {"1 2", false, 12, 0},
      {"1 2", true, 102, 0},
      {"1\t2", false, 12, 0},
      {"  -15", false, -15, 0},
      {"+42", false, 42, 0},
      {"- 4", false, -4, 0},
      {"-  ", true, 0, 0},
      {"7.0", false, 0, err::kInvalidChar},
      {"YES", false, 0, err::kInvalidChar},
      {"  -", false, 0, err::kInvalidChar},   // a sign without digits
      {"1-2", false, 0, err::kInvalidChar},
      {"1e3", false, 0, err::kInvalidChar},
      {"2147483647", false, 2147483647, 0},
      {"-2147483648", false, std::numeric_limits<int32_t>::min(), 0},
      {"2147483648", false, 0, err::kIntTooLarge},
      {"-2147483649", false, 0, err::kIntTooLarge},
      {"99999999999999999999999999", false, 0, err::kIntTooLarge},
      {"99999999999999999999999x", false, 0, err::kInvalidChar},
  };
  for (const IntCase& c : cases) {
    SCOPED_TRACE(std::string("field «") + c.field + "» bz=" + std::to_string(c.bz));
    // No row expects this value, so an unexpected throw also fails the value check instead of
    // matching a row that expects 0.
    int32_t got = -12345;
    const int e = error_of([&] { got = edit_integer(c.field, c.bz); });
    EXPECT_EQ(e, c.error);
    if (c.error == 0) {
      EXPECT_EQ(got, c.value);
    }
  }
}

TEST(EditInteger, NulAndBinaryBytesAreInvalid) {
  // The explicit length keeps the NUL inside the field. Built from a plain C string, the view
  // would end at "1" and the field would be valid.
  EXPECT_EQ(error_of([] { edit_integer(std::string_view("1\0", 2), false); }), err::kInvalidChar);
  EXPECT_EQ(error_of([] { edit_integer("\xff\x80", false); }), err::kInvalidChar);
}

struct RealCase {
  const char* field;
  // Count of implied fraction digits, used when the field has no point: "  -150" with d = 2 is
  // -1.5.
  int d;
  int scale;
  bool bz;
  const char* expect;  // digits strtof rounds correctly; nullptr when an error is expected
};

// Exponent and implied fraction add up: "12345E2" with d = 3 is 12345 x 10^(2-3) = 1234.5. Values
// out of range are not errors here; they become a signed infinity or zero, while malformed text
// gives kInvalidChar.
TEST(EditReal, Fields) {
  const RealCase cases[] = {
      {"  -1.5", 2, 0, false, "-1.5"},
      {"  -150", 2, 0, false, "-1.5"},
      {"1 5 0", 0, 0, false, "150"},
      {"1 5 0", 0, 0, true, "10500"},
      {"1.0E2", 0, 0, false, "100"},
      {"1.0D2", 0, 0, false, "100"},
      {"1.0e2", 0, 0, false, "100"},
      {"1.0d2", 0, 0, false, "100"},
      {"1.0+2", 0, 0, false, "100"},
      {"1.5-3", 0, 0, false, "1.5e-3"},
      {"1.5E -3", 0, 0, false, "1.5e-3"},
      {"1.5E- 3", 0, 0, true, "1.5e-3"},
      {"     12345", 3, 0, false, "12.345"},
      {"12345     ", 3, 0, false, "12.345"},
      {"12345E2", 3, 0, false, "1234.5"},   // implied fraction holds with an exponent
      {"12.345", 0, 0, false, "12.345"},    // a point overrides d
      {"          ", 4, 0, false, "0"},
      {"", 4, 0, false, "0"},
      {"  -  ", 2, 0, true, "-0"},
      {".5", 0, 0, false, "0.5"},
      {"5.", 0, 0, false, "5"},
      {"+.25", 0, 0, false, "0.25"},
      {"1.5", 0, 2, false, "0.015"},        // kP divides without an exponent
      {"1.5", 0, -2, false, "150"},
      {"1.5E1", 0, 2, false, "15"},         // and has no effect with one
      {"0.1", 0, 0, false, "0.1"},
      {"1.702", 0, 0, false, "1.702"},
      {"-0.00123", 0, 0, false, "-0.00123"},
      {"3.4028235E38", 0, 0, false, "3.4028235e38"},
      {"1E39", 0, 0, false, "inf"},
      {"-1E39", 0, 0, false, "-inf"},
      {"1E99999", 0, 0, false, "inf"},
      {"1E-99999", 0, 0, false, "0"},
      {"1E999999999999999999999999", 0, 0, false, "inf"},
      {"1.4E-45", 0, 0, false, "1.4e-45"},
      {"1E-50", 0, 0, false, "0"},
      {"0E99999", 0, 0, false, "0"},
      // 18 significant digits are used; further digits only move the point
      {"1234567890123456789999", 0, 0, false, "1234567890123456789000"},
      {"0.0000000000000000000123456789", 0, 0, false, "1.23456789e-20"},
      {"1.5.2", 0, 0, false, nullptr},
      {"1.5E", 0, 0, false, nullptr},
      {"1.5E+", 0, 0, false, nullptr},
      {"1.5-", 0, 0, false, nullptr},
      {"E5", 0, 0, false, nullptr},
      {".", 0, 0, false, nullptr},
      {"-", 0, 0, false, nullptr},
      {"1,5", 0, 0, false, nullptr},
      {"1.5E2X", 0, 0, false, nullptr},
      {"--1", 0, 0, false, nullptr},
      {"1.5Q2", 0, 0, false, nullptr},
      {"abc", 0, 0, false, nullptr},
      {"nan", 0, 0, false, nullptr},
  };
  for (const RealCase& c : cases) {
    SCOPED_TRACE(std::string("field «") + c.field + "» d=" + std::to_string(c.d) +
                 " k=" + std::to_string(c.scale) + " bz=" + std::to_string(c.bz));
    float got = 12345.0f;
    const int e = error_of([&] { got = edit_real(c.field, c.d, c.scale, c.bz); });
    if (c.expect == nullptr) {
      EXPECT_EQ(e, err::kInvalidChar);
      // Error rows have no expected text, and strtof must not be given a null pointer.
      continue;
    }
    EXPECT_EQ(e, 0);
    const float want = std::strtof(c.expect, nullptr);
    // Comparing bits catches a difference in the last place and tells -0 from 0, which == would
    // treat as equal; the sign-only field "  -  " depends on this.
    EXPECT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(want)) << got << " vs " << want;
  }
}

// Realistic parameter fields: the prescribed conversion agrees bit for bit with the
// correctly rounded value.
TEST(EditReal, AgreesWithCorrectRoundingOnParameterFields) {
  const char* fields[] = {"   1.16710", "  -1.03550", "   0.16780", "   0.52370", "   2.03510",
                          "  -0.71120", "   0.00010", "  12.34560", "-999.99999", "   0.33333",
                          "1.7", "0.987654321", "123456.789", "-4.0000001", "8.0E-7"};
  for (const char* f : fields) {
    SCOPED_TRACE(f);
    const float want = std::strtof(f, nullptr);
    // Every field has its own point, so the d of 5 passed here has no effect. strtof skips leading
    // blanks too, so both conversions can read the same text.
    EXPECT_EQ(std::bit_cast<uint32_t>(edit_real(f, 5, 0, false)), std::bit_cast<uint32_t>(want));
  }
}

TEST(EditReal, LongFieldsStayBounded) {
  // A thousand digits before the point: the value is the first 18, moved by the rest.
  std::string digits = "1" + std::string(1000, '0');
  EXPECT_TRUE(std::isinf(edit_real(digits, 0, 0, false)));
  // The value is 10^-1001, far below the smallest float, so it must come out as zero even though
  // its only nonzero digit follows a thousand zeros.
  std::string tiny = "0." + std::string(1000, '0') + "1";
  EXPECT_EQ(edit_real(tiny, 0, 0, false), 0.0f);
  // The implied fraction with a huge d and scale factor never overflows the arithmetic.
  EXPECT_EQ(edit_real("5", std::numeric_limits<int>::max(), 0, false), 0.0f);
  // A negative d moves the point right, giving 5 x 10^2147483647. The + 1 keeps the negated d
  // representable, as the lowest int has no positive counterpart.
  EXPECT_TRUE(std::isinf(edit_real("5", std::numeric_limits<int>::min() + 1, 0, false)));
  EXPECT_EQ(edit_real("5", 0, std::numeric_limits<int>::max(), false), 0.0f);
}

// The first letter, in either case and after optional blanks and one point, decides the result: -1
// for true, 0 for false. A blank field is an error here, unlike in the numeric editors, and so is
// a blank between the point and the letter.
TEST(EditLogical, Fields) {
  EXPECT_EQ(edit_logical("T"), -1);
  EXPECT_EQ(edit_logical("  .true."), -1);
  EXPECT_EQ(edit_logical(".F"), 0);
  EXPECT_EQ(edit_logical(" false"), 0);
  EXPECT_EQ(error_of([] { edit_logical("   "); }), err::kInvalidChar);
  EXPECT_EQ(error_of([] { edit_logical("1"); }), err::kInvalidChar);
  EXPECT_EQ(error_of([] { edit_logical(". T"); }), err::kInvalidChar);
}

TEST(EditHex, Fields) {
  EXPECT_EQ(edit_hex("  3F800000", false), 0x3F800000u);
  EXPECT_EQ(edit_hex("ff", false), 0xFFu);
  EXPECT_EQ(edit_hex("f f", true), 0xF0Fu);
  EXPECT_EQ(edit_hex("   ", false), 0u);
  EXPECT_EQ(edit_hex("FFFFFFFF", false), 0xFFFFFFFFu);
  // Nine digits make 2^32, one more than the eight-digit maximum accepted above.
  EXPECT_EQ(error_of([] { edit_hex("100000000", false); }), err::kIntTooLarge);
  EXPECT_EQ(error_of([] { edit_hex("G1", false); }), err::kInvalidChar);
  EXPECT_EQ(error_of([] { edit_hex("-1", false); }), err::kInvalidChar);
}

TEST(EditHex, IntoCharacters) {
  struct Case {
    const char* field;
    std::size_t len;
    std::string expect;  // empty: 2531
  };
  // Digits pair up from the right and fill the destination from its end, with NUL bytes on the
  // left: "142" into two bytes gives 01 42. Three bytes' worth of digits cannot go into two, so
  // the last row fails.
  const Case cases[] = {
      {"414243", 3, "ABC"},
      {"  4142", 3, std::string("\0AB", 3)},
      {"00004142", 2, "AB"},  // leading zeros take no room
      {"142", 2, "\x01\x42"},
      {"", 2, std::string(2, '\0')},
      {"414243", 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    std::string dst(c.len, '?');
    const int e = error_of([&] { edit_hex_bytes(c.field, false, dst.data(), c.len); });
    // Every row has a nonzero length, so an empty string can never be a real result and is free to
    // mark the error row.
    if (c.expect.empty()) {
      EXPECT_EQ(e, err::kIntTooLarge);
    } else {
      EXPECT_EQ(e, 0);
      EXPECT_EQ(dst, c.expect);
    }
  }
  std::string dst(2, '?');
  EXPECT_EQ(error_of([&] { edit_hex_bytes("4G", false, dst.data(), 2); }), err::kInvalidChar);
}

TEST(EditChars, WidthAgainstLength) {
  struct Case {
    std::string_view text;  // characters inside the record
    // Kept apart from the text because a record may end before the field does. "AB" with width 5
    // acts as "AB" plus three blanks, and a 3-character variable takes just those blanks.
    int64_t width;
    std::size_t len;
    std::string expect;
  };
  const Case cases[] = {
      {"YES", 1, 1, "Y"},         // A1 cuts
      {"ABCDEF", 6, 3, "DEF"},    // Aw wider than the variable: its rightmost characters
      {"ABC", 3, 5, "ABC  "},     // narrower: padded
      {"AB", 5, 3, "   "},        // the rightmost three lie past the record
      {"AB", 4, 4, "AB  "},
      {"", 3, 3, "   "},
      {"XY", 0, 2, "  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " w=" + std::to_string(c.width));
    // The filler appears in no expected text, so any position the editor leaves unwritten, padding
    // included, shows up as a mismatch.
    std::string dst(c.len, '?');
    edit_chars(InputField{c.text, c.width}, dst.data(), c.len);
    EXPECT_EQ(dst, c.expect);
  }
}

}  // namespace
}  // namespace vordex::fmtio
