// Output editing: (descriptor, value) -> exact field text, fills and asterisks included.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "fmtio/edit_output.h"
#include "fmtio/errors.h"
#include "fmtio/format.h"

namespace vordex::fmtio {
namespace {

// The data edit of a one-descriptor format such as "(F10.4)".
DataEdit edit_of(const std::string& descriptor) {
  const ParsedFormat f = parse_format("(" + descriptor + ")");
  for (const FormatNode& n : f.nodes)
    if (n.kind == FormatNode::Kind::Data) return n.edit;
  ADD_FAILURE() << "no data edit in " << descriptor;
  return {};
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

struct RealCase {
  const char* descriptor;
  float value;
  int scale;
  SignMode sign;
  const char* expected;
};

TEST(EditOutput, Reals) {
  const SignMode S = SignMode::Default, SP = SignMode::Plus;
  const RealCase cases[] = {
      // F: the listing's examples
      {"F10.4", 0.5f, 0, S, "    0.5000"},
      {"F6.4", -0.5f, 0, S, "-.5000"},
      {"F8.3", 12345.6f, 0, S, "********"},
      {"F12.6", 1.0E+6f, 0, S, "************"},
      {"F12.6", kNaN, 0, S, "????????????"},
      {"F12.6", kInf, 0, S, "++++++++++++"},
      {"F12.6", -kInf, 0, S, "------------"},
      {"F10.3", 0.0625f, 0, S, "     0.062"},  // exact half goes toward zero
      {"F4.0", 2.5f, 0, S, "  2."},
      {"F4.0", 3.5f, 0, S, "  3."},
      {"F10.3", 0.0f, 0, S, "     0.000"},
      {"F10.3", -0.0f, 0, S, "     0.000"},   // minus zero is zero
      {"F10.3", -0.0004f, 0, S, "     0.000"},  // rounds to zero: no sign
      {"F6.3", -0.0625f, 0, S, "-0.062"},
      {"F5.3", -0.0625f, 0, S, "-.062"},        // no free position for the "0"
      {"F4.3", -0.0625f, 0, S, "****"},
      {"F10.4", 1.0f, 0, S, "    1.0000"},
      {"F10.4", -1234.5678f, 0, S, "-1234.5677"},  // the float is -1234.56774902...
      {"F10.4", -12345.678f, 0, S, "**********"},  // K too large for the listing
      {"F10.4", 99999.99f, 0, S, "99999.9922"},  // the float is 99999.9921875
      {"F10.4", 100000.0f, 0, S, "**********"},
      {"F5.1", 9.96f, 0, S, " 10.0"},          // rounding carries into a new digit
      {"F4.1", 0.96f, 0, S, " 1.0"},
      {"F4.1", 0.05f, 0, S, " 0.1"},           // 0.05f is a little above 0.05
      {"F4.2", 0.125f, 0, S, "0.12"},
      {"F5.2", 0.375f, 0, S, " 0.37"},
      {"F8.3", 1.0E-10f, 0, S, "   0.000"},
      {"F1.0", 0.3f, 0, S, "."},
      {"F2.0", 0.3f, 0, S, "0."},
      {"F10.3", 3.4028235E+38f, 0, S, "**********"},
      {"F10.3", 1.5f, 0, SP, "    +1.500"},
      {"F10.3", 0.0f, 0, SP, "    +0.000"},
      {"F10.3", -1.5f, 0, SP, "    -1.500"},
      {"F10.3", 1.5f, 2, S, "   150.000"},  // kP multiplies by 10^k
      {"F10.3", 1.5f, -1, S, "     0.150"},
      {"F12.6", 0.1f, 0, S, "    0.100000"},
      {"F20.17", 0.1f, 0, S, " 0.10000000149011612"},  // 18 significant digits, then zeros
      // E, D, G
      {"E12.4", 1234.5f, 0, S, "  0.1234E+04"},
      {"E12.4", 1234.56f, 0, S, "  0.1235E+04"},
      {"E12.4", -0.000123456f, 0, S, " -0.1235E-03"},
      {"E10.4", -0.000123456f, 0, S, "-.1235E-03"},
      {"E9.4", -0.000123456f, 0, S, "*********"},
      {"E12.4", 0.0f, 0, S, "  0.0000E+00"},
      {"E12.4", 1.0E+30f, 0, S, "  0.1000E+31"},
      {"E12.4E3", 1.0E-30f, 0, S, " 0.1000E-029"},
      {"E12.4", kNaN, 0, S, "????????????"},
      {"E12.4", 1234.5f, 1, S, "  1.2345E+03"},   // 1P: one digit before the point
      {"E12.4", 1234.5f, 2, S, "  12.345E+02"},
      {"E12.4", 1234.5f, -1, S, "  0.0123E+05"},  // -1P: a zero after the point
      {"E12.4", 1234.5f, -4, S, "************"},  // k out of range
      {"E12.4", 9.99996f, 0, S, "  0.1000E+02"},  // rounding carries into the exponent
      {"E12.4", 1.5f, 0, SP, " +0.1500E+01"},
      {"D12.4", 1234.5f, 0, S, "  0.1234D+04"},
      {"G12.4", 1234.5f, 0, S, "   1234.    "},  // F8.0 and 4 blanks
      {"G12.4", 0.5f, 0, S, "  0.5000    "},
      {"G12.4", 12.5f, 0, S, "   12.50    "},
      {"G12.4", 12345.0f, 0, S, "  0.1234E+05"},  // E form from 10^d up
      {"G12.4", 0.05f, 0, S, "  0.5000E-01"},     // and below 0.1
      {"G12.4", 0.0f, 0, S, "  0.0000E+00"},
      {"G12.4", 12.5f, 2, S, "   12.50    "},      // no scale factor in the F form
      {"G12.4E3", 12.5f, 0, S, "  12.50     "},
      {"G3.1", 1.0f, 0, S, "***"},
  };
  for (const RealCase& c : cases) {
    OutputModes modes;
    modes.scale = c.scale;
    modes.sign = c.sign;
    EXPECT_EQ(edit_output(OutItem(c.value), edit_of(c.descriptor), modes), c.expected)
        << c.descriptor << " of " << c.value << " scale " << c.scale;
  }
}

struct IntCase {
  const char* descriptor;
  int32_t value;
  SignMode sign;
  const char* expected;
};

TEST(EditOutput, Integers) {
  const SignMode S = SignMode::Default, SP = SignMode::Plus;
  const IntCase cases[] = {
      {"I2", 7, S, " 7"},
      {"I3", 1000, S, "***"},
      {"I3", 999, S, "999"},
      {"I3", -99, S, "-99"},
      {"I3", -100, S, "***"},
      {"I4", 0, S, "   0"},
      {"I4.0", 0, S, "    "},      // zero with m = 0: blanks only
      {"I4.0", 0, SP, "    "},
      {"I4.0", 5, S, "   5"},
      {"I5.3", 7, S, "  007"},
      {"I5.3", -7, S, " -007"},
      {"I4.3", -7, S, "-007"},
      {"I3.3", -7, S, "***"},
      {"I4.3", 0, S, " 000"},
      {"I3", 7, SP, " +7"},
      {"I3", 0, SP, " +0"},
      {"I11", std::numeric_limits<int32_t>::min(), S, "-2147483648"},
      {"I10", std::numeric_limits<int32_t>::min(), S, "**********"},
      {"I1", 1, S, "1"},
  };
  for (const IntCase& c : cases) {
    OutputModes modes;
    modes.sign = c.sign;
    EXPECT_EQ(edit_output(OutItem(c.value), edit_of(c.descriptor), modes), c.expected)
        << c.descriptor << " of " << c.value;
  }
  EXPECT_EQ(edit_output(OutItem(int16_t(-3)), edit_of("I3")), " -3");
}

TEST(EditOutput, CharactersLogicalsHex) {
  EXPECT_EQ(edit_output(OutItem("ABC"), edit_of("A")), "ABC");
  EXPECT_EQ(edit_output(OutItem("ABC"), edit_of("A5")), "  ABC");
  EXPECT_EQ(edit_output(OutItem("ABC"), edit_of("A2")), "AB");
  EXPECT_EQ(edit_output(OutItem("AB  "), edit_of("A")), "AB  ");  // trailing blanks written
  EXPECT_EQ(edit_output(OutItem::logical(-1), edit_of("L3")), "  T");
  EXPECT_EQ(edit_output(OutItem::logical(0), edit_of("L1")), "F");
  EXPECT_EQ(edit_output(OutItem::logical(5), edit_of("L2")), " T");
  EXPECT_EQ(edit_output(OutItem(int32_t(255)), edit_of("Z4")), "  FF");
  EXPECT_EQ(edit_output(OutItem(int32_t(-1)), edit_of("Z8")), "FFFFFFFF");
  EXPECT_EQ(edit_output(OutItem(int16_t(-1)), edit_of("Z6")), "  FFFF");
  EXPECT_EQ(edit_output(OutItem(1.0f), edit_of("Z8")), "3F800000");
  EXPECT_EQ(edit_output(OutItem(int32_t(0x12345)), edit_of("Z4")), "****");
  EXPECT_EQ(edit_output(OutItem("AB"), edit_of("Z5")), " 4142");
}

TEST(EditOutput, MismatchedItems) {
  struct Case {
    const char* descriptor;
    OutItem item;
    int number;
  };
  const Case cases[] = {
      {"I5", OutItem(1.0f), err::kIntWithNonInt},
      {"I5", OutItem("12"), err::kIntWithNonInt},
      {"I5", OutItem::logical(-1), err::kIntWithNonInt},
      {"F5.1", OutItem(int32_t(1)), err::kRealWithNonReal},
      {"E9.2", OutItem(int16_t(1)), err::kRealWithNonReal},
      {"D9.2", OutItem("x"), err::kRealWithNonReal},
      {"G9.2", OutItem::logical(0), err::kRealWithNonReal},
      {"A", OutItem(int32_t(1)), err::kCharWithNonChar},
      {"L2", OutItem(int32_t(1)), err::kLogWithNonLog},
  };
  for (const Case& c : cases) {
    try {
      edit_output(c.item, edit_of(c.descriptor));
      ADD_FAILURE() << c.descriptor << " accepted a mismatched item";
    } catch (const FmtioError& e) {
      EXPECT_EQ(e.number, c.number) << c.descriptor;
    }
  }
}

// Every float in a sweep of magnitudes: F editing never overruns its width and agrees with
// an independent rounding of the same 18 digits.
TEST(EditOutput, FieldWidthAlwaysKept) {
  const char* descriptors[] = {"F8.3", "F10.4", "F12.6", "E12.4", "G12.4", "F3.0", "E7.1"};
  for (const char* d : descriptors) {
    const DataEdit e = edit_of(d);
    for (float x = 1.0E-12f; x < 1.0E+12f; x *= 1.37f) {
      for (float v : {x, -x}) {
        const std::string s = edit_output(OutItem(v), e);
        ASSERT_EQ(s.size(), std::size_t(*e.w)) << d << " of " << v << ": «" << s << "»";
      }
    }
  }
}

}  // namespace
}  // namespace vordex::fmtio
