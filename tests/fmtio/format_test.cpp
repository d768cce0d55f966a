// The format parser and walker: transcripts of walks, and every format error with its number.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "fmtio/errors.h"
#include "fmtio/format.h"

namespace vordex::fmtio {
namespace {

// Records what the walker asks of its statement, one word per edit.
class Transcript final : public EditSink {
 public:
  std::string text;
  void literal(std::string_view t) override { add("'" + std::string(t) + "'"); }
  void move_right(int n) override { add("TR" + std::to_string(n)); }
  void move_left(int n) override { add("TL" + std::to_string(n)); }
  void move_to(int n) override { add("T" + std::to_string(n)); }
  void next_record() override { add("/"); }
  void set_sign(SignMode m) override { add(m == SignMode::Plus ? "SP" : m == SignMode::Suppress ? "SS" : "S"); }
  void set_scale(int k) override { add(std::to_string(k) + "P"); }
  void set_blank_zero(bool z) override { add(z ? "BZ" : "BN"); }
  void add(const std::string& word) {
    if (!text.empty()) text += ' ';
    text += word;
  }
};

std::string describe(const DataEdit& e) {
  std::string s(1, e.letter);
  if (e.w) s += std::to_string(*e.w);
  if (e.d) s += "." + std::to_string(*e.d);
  if (e.e) s += "E" + std::to_string(*e.e);
  return s;
}

// Walks the format for a list of `items` values and returns the transcript.
std::string walk(std::string_view format, int items) {
  const ParsedFormat f = parse_format(format);
  FormatWalker walker(f);
  Transcript t;
  for (int i = 0; i < items; ++i) t.add(describe(walker.next(t)));
  walker.finish(t);
  return t.text;
}

TEST(FormatWalk, Transcripts) {
  struct Case {
    const char* format;
    int items;
    const char* expected;
  };
  const Case cases[] = {
      {"(' A= ',F10.4,'  K=  ',F10.4)", 2, "' A= ' F10.4 '  K=  ' F10.4"},
      {"('       END TIME= ',I2,':',I2,':',I2,/)", 3, "'       END TIME= ' I2 ':' I2 ':' I2 /"},
      {"(' FUNCTION AT INITIAL VALUES = ',F12.6//)", 1, "' FUNCTION AT INITIAL VALUES = ' F12.6 / /"},
      {"(/' ENTER NAME '/)", 0, "/ ' ENTER NAME ' /"},
      {"(' FROM FILE IS '/,A)", 1, "' FROM FILE IS ' / A"},
      // the list ends: the walk stops at the next data edit, even with literals after it
      {"(' X=',I3,' Y=',I3)", 1, "' X=' I3 ' Y='"},
      {"('A',I3,'B')", 0, "'A'"},
      {"(I3,:,' MORE')", 1, "I3"},  // ":" stops the walk once the list is exhausted
      {"(I3,:,' MORE',I3)", 2, "I3 ' MORE' I3"},
      // reversion: the record ends and the walk restarts at the last first-level group
      {"(2F10.4)", 5, "F10.4 F10.4 / F10.4 F10.4 / F10.4"},
      {"(/10F10.3)", 3, "/ F10.3 F10.3 F10.3"},
      {"(8X,4F8.3)", 6, "TR8 F8.3 F8.3 F8.3 F8.3 / TR8 F8.3 F8.3"},
      {"(I1,2(I2,I3))", 9, "I1 I2 I3 I2 I3 / I2 I3 I2 I3"},
      {"(I1,2(I2,'x'),I4)", 8, "I1 I2 'x' I2 'x' I4 / I2 'x' I2 'x' I4 / I2 'x'"},
      {"('H',(I2),(I3))", 4, "'H' I2 I3 / I3 / I3"},  // the last group, not the first
      {"(2(I1,3(I2)))", 8, "I1 I2 I2 I2 I1 I2 I2 I2"},
      {"(2(I1,3(I2)))", 9, "I1 I2 I2 I2 I1 I2 I2 I2 / I1"},  // reversion keeps the repeat count
      {"(I3)", 3, "I3 / I3 / I3"},
      {"('A',3('B'))", 0, "'A' 'B' 'B' 'B'"},
      // control edits
      {"(T5,I2,TL3,I2,TR1,3X,I2)", 3, "T5 I2 TL3 I2 TR1 TR3 I2"},
      {"(SP,I3,SS,I3,S,I3)", 3, "SP I3 SS I3 S I3"},
      {"(2PF8.3,-1P,E12.4,+0P,F5.1)", 3, "2P F8.3 -1P E12.4 0P F5.1"},
      {"(BZ,I3,BN,I3)", 2, "BZ I3 BN I3"},
      {"(3/)", 0, "/ / /"},
      {"(I3,2/)", 2, "I3 / / / I3 / /"},  // "2/" is no group to revert to
      {"(I1,(I2),2/)", 3, "I1 I2 / / / I2 / /"},
      {"('IT''S',5HAB CD)", 0, "'IT'S' 'AB CD'"},
      {"(E12.4E3,G10.3,G10.3E2,D9.2,I5.3,L2,A,A5,Z8)", 9, "E12.4E3 G10.3 G10.3E2 D9.2 I5.3 L2 A A5 Z8"},
      // notation: blanks and tabs ignored, either case, text after ")" ignored
      {"   ( 2 f 10 . 4 ,\ti3 )  trailing words", 3, "F10.4 F10.4 I3"},
      {"(i3/i4:i5)", 3, "I3 / I4 I5"},
      {"()", 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(walk(c.format, c.items), c.expected) << c.format;
}

TEST(FormatWalk, ScaleFactorKeepsFollowingDescriptor) {
  // "2PF8.3" is a scale factor and an F edit, the comma left out as the notation allows.
  const ParsedFormat f = parse_format("(1P3E12.4)");
  FormatWalker w(f);
  Transcript t;
  EXPECT_EQ(describe(w.next(t)), "E12.4");
  EXPECT_EQ(t.text, "1P");
}

TEST(FormatParse, Errors) {
  struct Case {
    std::string format;
    int number;
  };
  const Case cases[] = {
      {"", err::kNoOpenParen},
      {"   ", err::kNoOpenParen},
      {"I3", err::kNoOpenParen},
      {"x(I3)", err::kNoOpenParen},
      {"(", err::kUnterminated},
      {"(I3", err::kUnterminated},
      {"(I3,", err::kUnterminated},
      {"((I3)", err::kUnterminated},  // unbalanced: one ")" short
      {"('ABC)", err::kUnterminated},
      {"(5HAB)", err::kUnterminated},  // the H text swallows the ")"
      {std::string(1000, '(') + "I3" + std::string(999, ')'), err::kUnterminated},
      {"(I)", err::kFmtMissingNumber},
      {"(F)", err::kFmtMissingNumber},
      {"(F10.)", err::kFmtMissingNumber},
      {"(E10.3E)", err::kFmtMissingNumber},
      {"(X)", err::kFmtMissingNumber},
      {"(P)", err::kFmtMissingNumber},
      {"(H)", err::kFmtMissingNumber},
      {"(T)", err::kFmtMissingNumber},
      {"(TL)", err::kFmtMissingNumber},
      {"(L)", err::kFmtMissingNumber},
      {"(Z)", err::kFmtMissingNumber},
      {"(F10)", err::kFmtMissingPoint},
      {"(D10)", err::kFmtMissingPoint},
      {"(99999999999I3)", err::kFmtNumberTooLarge},
      {"(32768I3)", err::kFmtNumberTooLarge},  // absurd repeat count
      {"(I99999999999)", err::kFmtNumberTooLarge},  // huge width
      {"(I1025)", err::kFmtNumberTooLarge},
      {"(F10.1025)", err::kFmtNumberTooLarge},
      {"(T1025)", err::kFmtNumberTooLarge},
      {"(2000X)", err::kFmtNumberTooLarge},
      {"(1025P)", err::kFmtNumberTooLarge},
      {"(0I3)", err::kFmtZero},
      {"(I0)", err::kFmtZero},
      {"(0X)", err::kFmtZero},
      {"(T0)", err::kFmtZero},
      {"(0(I3))", err::kFmtZero},
      {"(E10.3E0)", err::kFmtZero},
      {"(Q)", err::kFmtBadChar},
      {"(I3,)", err::kFmtBadChar},
      {"(,I3)", err::kFmtBadChar},
      {"(I3,,I4)", err::kFmtBadChar},
      {"(I3#)", err::kFmtBadChar},
      {"(\"TEXT\")", err::kFmtBadChar},
      {"(-3X)", err::kFmtBadChar},
      {"(BQ)", err::kFmtBadChar},
      {"(I3.4.5)", err::kFmtBadChar},
      {"(3'AB')", err::kFmtNoRepeat},
      {"(2T5)", err::kFmtNoRepeat},
      {"(2:)", err::kFmtNoRepeat},
      {"(I3I4)", err::kFmtMissingComma},
      {"('A'I3)", err::kFmtMissingComma},
      {"((I3)(I4))", err::kFmtMissingComma},
      {"(2PI3)", err::kFmtMissingComma},  // only F, E, D, G may follow kP directly
  };
  for (const Case& c : cases) {
    try {
      parse_format(c.format);
      ADD_FAILURE() << "accepted: " << c.format.substr(0, 60);
    } catch (const FmtioError& e) {
      EXPECT_EQ(e.number, c.number) << c.format.substr(0, 60);
    }
  }
}

// Errors found only while walking: items but nothing to transfer them with.
TEST(FormatWalk, NoDataForItemsAndRunaways) {
  struct Case {
    const char* format;
    int number;
  };
  const Case cases[] = {
      {"('NO DATA')", err::kFmtNoDataEdit},
      {"()", err::kFmtNoDataEdit},
      {"(I3,(' x'))", err::kFmtNoDataEdit},  // the reverted part has no data edit
      {"(32767(32767(T5)),I3)", err::kFmtRunaway},
      {"(32767(32767(32767(SP))),I3)", err::kFmtRunaway},
  };
  for (const Case& c : cases) {
    const ParsedFormat f = parse_format(c.format);
    FormatWalker w(f);
    Transcript t;
    try {
      for (int i = 0; i < 3; ++i) w.next(t);
      ADD_FAILURE() << "walked: " << c.format;
    } catch (const FmtioError& e) {
      EXPECT_EQ(e.number, c.number) << c.format;
    }
  }
  // finish() runs away the same way with no items at all.
  const ParsedFormat f = parse_format("(32767(32767(TL1)))");
  FormatWalker w(f);
  Transcript t;
  try {
    w.finish(t);
    ADD_FAILURE() << "finished a runaway walk";
  } catch (const FmtioError& e) {
    EXPECT_EQ(e.number, err::kFmtRunaway);
  }
}

TEST(FormatWalk, DeepNestingNeedsNoRecursion) {
  for (int depth : {1000, 200000}) {
    const std::string text = std::string(std::size_t(depth), '(') + "I3" + std::string(std::size_t(depth), ')');
    const ParsedFormat f = parse_format(text);
    EXPECT_EQ(f.depth, depth);
    FormatWalker w(f);
    Transcript t;
    for (int i = 0; i < 3; ++i) t.add(describe(w.next(t)));
    w.finish(t);
    EXPECT_EQ(t.text, "I3 / I3 / I3") << depth;
  }
}

TEST(FormatParse, Structure) {
  const ParsedFormat f = parse_format("(I1,2(I2,3(I3)),'X',(I4))trailing");
  ASSERT_EQ(f.nodes.front().kind, FormatNode::Kind::GroupOpen);
  ASSERT_EQ(f.nodes.back().kind, FormatNode::Kind::GroupClose);
  EXPECT_EQ(f.nodes.front().match, int(f.nodes.size()) - 1);
  EXPECT_EQ(f.nodes.back().match, 0);
  EXPECT_EQ(f.nodes[std::size_t(f.reversion)].kind, FormatNode::Kind::GroupOpen);
  EXPECT_EQ(f.nodes[std::size_t(f.reversion) + 1].edit.w, 4);  // the group (I4)
  EXPECT_TRUE(f.has_data);
  EXPECT_EQ(f.depth, 3);
  const ParsedFormat plain = parse_format("(I1,I2)");
  EXPECT_EQ(plain.reversion, 0);
}

// Arbitrary bytes: the only outcomes are a parsed format or a format error, quickly.
TEST(FormatParse, ArbitraryTextOnlyErrsOrParses) {
  const std::string alphabet = "()IFEDGLAZPHXTSBN0123456789.,/:'+- \tq";
  uint32_t state = 12345;
  const auto start = std::chrono::steady_clock::now();
  for (int n = 0; n < 20000; ++n) {
    std::string text = "(";
    const int len = int(state % 24);
    for (int i = 0; i < len; ++i) {
      state = state * 1664525u + 1013904223u;
      text += alphabet[(state >> 16) % alphabet.size()];
    }
    state = state * 1664525u + 1013904223u;
    try {
      const ParsedFormat f = parse_format(text);
      FormatWalker w(f);
      Transcript t;
      for (int i = 0; i < 4 && f.has_data; ++i) w.next(t);
      w.finish(t);
    } catch (const FmtioError& e) {
      EXPECT_GE(e.number, 2511) << text;
      EXPECT_LE(e.number, 2548) << text;
    }
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

}  // namespace
}  // namespace vordex::fmtio
