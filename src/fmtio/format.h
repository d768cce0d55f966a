// Parsed formats and the format walker: the control rules of the FORTRAN 77 format notation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fmtio/limits.h"

namespace vordex::fmtio {

// Control edits a walk may carry out between two data transfers beyond one plain pass over
// the format; more means a repeated group of control edits runs away (2521).
inline constexpr long kMaxControlRun = 100000;

// One data edit descriptor as handed to an editor. Absent and zero stay different.
struct DataEdit {
  char letter = 0;          // 'I', 'F', 'E', 'D', 'G', 'L', 'A', 'Z' (upper case)
  std::optional<int> w;     // field width
  std::optional<int> d;     // digits after the point; for Iw.m this holds m
  std::optional<int> e;     // exponent digits (Ew.dEe, Gw.dEe)
};

// The descriptor as it is written in a format: "F10.5", "I4", "E12.4E2", "A".
std::string descriptor_text(const DataEdit& edit);

enum class SignMode { Default, Plus, Suppress };  // S, SP, SS

// What follows the letter of a data edit descriptor in a format.
enum class EditShape {
  OptionalWidth,        // A, Aw
  Width,                // Lw, Zw
  WidthMinimum,         // Iw, Iw.m
  WidthDigits,          // Fw.d, Dw.d
  WidthDigitsExponent,  // Ew.d, Ew.dEe, Gw.d, Gw.dEe
};

// The descriptors with digits after the point are the ones a scale factor may stand before
// without a comma (kPFw.d).
inline bool takes_digits(EditShape shape) {
  return shape == EditShape::WidthDigits || shape == EditShape::WidthDigitsExponent;
}

// The control edits a walker carries out through its statement.
class EditSink {
 public:
  virtual ~EditSink() = default;
  virtual void literal(std::string_view text) = 0;  // 'text' and nH
  virtual void move_right(int n) = 0;                // nX, TRn
  virtual void move_left(int n) = 0;                 // TLn
  virtual void move_to(int n) = 0;                   // Tn
  virtual void next_record() = 0;                    // "/" and reversion
  virtual void set_sign(SignMode mode) = 0;          // S, SP, SS
  virtual void set_scale(int k) = 0;                 // kP
  virtual void set_blank_zero(bool zero) = 0;        // BN (false), BZ (true)
};

// One element of a parsed format.
struct FormatNode {
  enum class Kind {
    Data,        // edit + repeat
    Literal,     // text
    MoveRight,   // n (nX, TRn)
    MoveLeft,    // n (TLn)
    MoveTo,      // n (Tn)
    Slash,
    Colon,
    Sign,        // sign
    Scale,       // n (kP)
    Blank,       // blank_zero
    GroupOpen,   // repeat; match = index of the GroupClose
    GroupClose,  // match = index of the GroupOpen
  };
  Kind kind = Kind::Data;
  DataEdit edit;
  int repeat = 1;
  int n = 0;
  int match = -1;
  std::string text;
  SignMode sign = SignMode::Default;
  bool blank_zero = false;
};

// A format text parsed once. nodes[0] is the outer GroupOpen, nodes.back() its GroupClose.
struct ParsedFormat {
  std::vector<FormatNode> nodes;
  int reversion = 0;       // index of the GroupOpen that reversion returns to
  bool has_data = false;   // at least one data edit descriptor
  bool reversion_has_data = false;  // a data edit descriptor at or after the reversion point
  int depth = 1;           // deepest nesting of groups, the outer parentheses counting 1
};

// Parses a format text. Throws FmtioError with a number from 2511 to 2548 on a bad text.
ParsedFormat parse_format(std::string_view text);

// Walks a parsed format for one statement; no allocation per statement beyond its stack.
class FormatWalker {
 public:
  explicit FormatWalker(const ParsedFormat& format);
  // Carries out control edits up to the next data edit descriptor and returns it; at the
  // final ")" with items remaining it ends the record and reverts.
  const DataEdit& next(EditSink& sink);
  // The list is exhausted: carries out control edits up to the next data edit, ":" or the
  // final ")".
  void finish(EditSink& sink);

 private:
  struct Level {
    int open = 0;       // index of the GroupOpen
    int remaining = 0;  // repetitions still to run after the current one
  };
  // Carries out the node at pos_, which is not a data edit, a ":" or the final ")".
  void control(EditSink& sink);
  void count_step();

  const ParsedFormat* format_;
  std::vector<Level> stack_;
  int pos_ = 0;            // next node to look at
  int data_left_ = 0;      // repetitions left of the current data node
  long budget_ = 0;        // control edits still allowed before the next data transfer
};

}  // namespace vordex::fmtio
