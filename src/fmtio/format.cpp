// The format parser (text to nodes, checked before any transfer) and the format walker.
#include "fmtio/format.h"

#include <cstddef>
#include <optional>

#include "fmtio/edit_output.h"
#include "fmtio/errors.h"

namespace vordex::fmtio {

std::string descriptor_text(const DataEdit& edit) {
  std::string text(1, edit.letter);
  if (edit.w) text += std::to_string(*edit.w);
  if (edit.d) text += "." + std::to_string(*edit.d);
  if (edit.e) text += "E" + std::to_string(*edit.e);
  return text;
}

namespace {

[[noreturn]] void fail(int number) { throw FmtioError{number}; }

bool is_blank(int c) { return c == ' ' || c == '\t'; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
int upper(int c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

// Characters that can begin an item: used to tell a missing comma from a stray character.
bool begins_item(int c) {
  if (is_digit(c)) return true;
  if (data_edit_shape(char(upper(c)))) return true;
  switch (upper(c)) {
    case '+': case '-': case '(': case '\'': case '/': case ':':
    case 'P': case 'H': case 'X': case 'T': case 'S': case 'B':
      return true;
    default:
      return false;
  }
}

// What may follow the item just parsed.
enum class After {
  Open,   // "(": an item or ")"
  Comma,  // ",": an item
  Item,   // an ordinary item: ",", ")", "/" or ":"
  Free,   // "/" or ":": anything, the comma being optional
  Scale,  // kP: like Item, and the comma may be left out before F, E, D or G
};

class Parser {
 public:
  explicit Parser(std::string_view text) : t_(text) {}

  ParsedFormat run() {
    while (i_ < t_.size() && is_blank(t_[i_])) ++i_;
    if (i_ >= t_.size() || t_[i_] != '(') fail(err::kNoOpenParen);
    ++i_;
    open_group(1);
    After state = After::Open;
    for (;;) {
      const int c = peek();
      if (c < 0) fail(err::kUnterminated);
      if (c == ',') {
        if (state == After::Open || state == After::Comma) fail(err::kFmtBadChar);
        ++i_;
        state = After::Comma;
        continue;
      }
      if (c == ')') {
        if (state == After::Comma) fail(err::kFmtBadChar);  // a comma before ")"
        ++i_;
        close_group();
        if (open_.empty()) break;  // the matching ")": the rest of the text is ignored
        state = After::Item;
        continue;
      }
      const bool slash_or_colon = (c == '/' || c == ':');
      if ((state == After::Item || state == After::Scale) && !slash_or_colon) {
        if (!begins_item(c)) fail(err::kFmtBadChar);
        if (state == After::Item) fail(err::kFmtMissingComma);
      }
      const std::size_t first = f_.nodes.size();
      const After next = item();
      if (state == After::Scale && !slash_or_colon) {
        // Only F, E, D or G may follow a scale factor without a comma.
        const FormatNode& n = f_.nodes[first];
        const char l = n.edit.letter;
        if (n.kind != FormatNode::Kind::Data || !takes_digits(*data_edit_shape(l))) fail(err::kFmtMissingComma);
      }
      state = next;
    }
    for (std::size_t k = 0; k < f_.nodes.size(); ++k) {
      if (f_.nodes[k].kind != FormatNode::Kind::Data) continue;
      f_.has_data = true;
      if (int(k) >= f_.reversion) f_.reversion_has_data = true;
    }
    return std::move(f_);
  }

 private:
  // The next character that is not a blank or tab (blanks are consumed), or -1 at the end.
  int peek() {
    while (i_ < t_.size() && is_blank(t_[i_])) ++i_;
    return i_ < t_.size() ? static_cast<unsigned char>(t_[i_]) : -1;
  }

  // An unsigned number; blanks between its digits are ignored. Saturates far above every
  // limit, so an absurdly long number is reported as too large, never overflows.
  long long number() {
    long long v = 0;
    while (is_digit(peek())) {
      v = v * 10 + (t_[i_] - '0');
      if (v > (1LL << 40)) v = 1LL << 40;
      ++i_;
    }
    return v;
  }

  // A number that must be present, at most kMaxFormatNumber, and positive when asked.
  int required(bool positive) {
    if (!is_digit(peek())) fail(err::kFmtMissingNumber);
    return checked(number(), positive);
  }
  static int checked(long long v, bool positive) {
    if (v > kMaxFormatNumber) fail(err::kFmtNumberTooLarge);
    if (positive && v == 0) fail(err::kFmtZero);
    return int(v);
  }
  static int repeat_count(long long v) {
    if (v > kMaxRepeat) fail(err::kFmtNumberTooLarge);
    if (v == 0) fail(err::kFmtZero);
    return int(v);
  }

  FormatNode& add(FormatNode::Kind kind) {
    f_.nodes.emplace_back();
    f_.nodes.back().kind = kind;
    return f_.nodes.back();
  }

  // synthetic: a group the text does not write (r/), which reversion never returns to.
  void open_group(int repeat, bool synthetic = false) {
    const int index = int(f_.nodes.size());
    // Reversion returns to the last group opened at the first nesting level.
    if (open_.size() == 1 && !synthetic) f_.reversion = index;
    add(FormatNode::Kind::GroupOpen).repeat = repeat;
    open_.push_back(index);
    if (int(open_.size()) > f_.depth) f_.depth = int(open_.size());
  }

  void close_group() {
    const int open = open_.back();
    open_.pop_back();
    const int index = int(f_.nodes.size());
    add(FormatNode::Kind::GroupClose).match = open;
    f_.nodes[std::size_t(open)].match = index;
  }

  // One item at the current position (the first character is known to be there).
  After item() {
    int c = peek();
    bool has_number = false;
    bool negative = false;
    long long num = 0;
    if (c == '+' || c == '-') {  // only a scale factor is signed
      negative = (c == '-');
      ++i_;
      if (!is_digit(peek())) fail(err::kFmtBadChar);
      num = number();
      if (upper(peek()) != 'P') fail(err::kFmtBadChar);
      has_number = true;
    } else if (is_digit(c)) {
      num = number();
      has_number = true;
    }
    c = upper(peek());
    switch (c) {
      case 'P': {
        ++i_;
        if (!has_number) fail(err::kFmtMissingNumber);
        const int k = checked(num, false);
        add(FormatNode::Kind::Scale).n = negative ? -k : k;
        return After::Scale;
      }
      case 'H': {
        ++i_;
        if (!has_number) fail(err::kFmtMissingNumber);
        const int n = checked(num, true);
        if (t_.size() - i_ < std::size_t(n)) fail(err::kUnterminated);
        add(FormatNode::Kind::Literal).text.assign(t_.substr(i_, std::size_t(n)));
        i_ += std::size_t(n);
        return After::Item;
      }
      case 'X': {
        ++i_;
        if (!has_number) fail(err::kFmtMissingNumber);
        add(FormatNode::Kind::MoveRight).n = checked(num, true);
        return After::Item;
      }
      case '(':
        ++i_;
        open_group(has_number ? repeat_count(num) : 1);
        return After::Open;
      case '/': {
        ++i_;
        const int repeat = has_number ? repeat_count(num) : 1;
        if (repeat == 1) {
          add(FormatNode::Kind::Slash);
        } else {  // r/ is kept as the group r(/)
          open_group(repeat, true);
          add(FormatNode::Kind::Slash);
          close_group();
        }
        return After::Free;
      }
      default:
        if (const std::optional<EditShape> shape = data_edit_shape(char(c))) {
          ++i_;
          data(char(c), *shape, has_number ? repeat_count(num) : 1);
          return After::Item;
        }
        break;
    }
    if (has_number) {
      if (c == '\'' || c == ':' || c == 'T' || c == 'S' || c == 'B') fail(err::kFmtNoRepeat);
      fail(err::kFmtBadChar);
    }
    switch (c) {
      case '\'':
        ++i_;
        literal();
        return After::Item;
      case ':':
        ++i_;
        add(FormatNode::Kind::Colon);
        return After::Free;
      case 'T': {
        ++i_;
        const int next = upper(peek());
        if (next == 'L' || next == 'R') {
          ++i_;
          const int n = required(true);
          add(next == 'L' ? FormatNode::Kind::MoveLeft : FormatNode::Kind::MoveRight).n = n;
        } else {
          const int n = required(true);
          add(FormatNode::Kind::MoveTo).n = n;
        }
        return After::Item;
      }
      case 'S': {
        ++i_;
        const int next = upper(peek());
        SignMode mode = SignMode::Default;
        if (next == 'P') {
          ++i_;
          mode = SignMode::Plus;
        } else if (next == 'S') {
          ++i_;
          mode = SignMode::Suppress;
        }
        add(FormatNode::Kind::Sign).sign = mode;
        return After::Item;
      }
      case 'B': {
        ++i_;
        const int next = upper(peek());
        if (next != 'N' && next != 'Z') fail(err::kFmtBadChar);
        ++i_;
        add(FormatNode::Kind::Blank).blank_zero = (next == 'Z');
        return After::Item;
      }
      default:
        fail(err::kFmtBadChar);
    }
  }

  // 'text' after its opening apostrophe: characters as they stand, '' for one apostrophe.
  void literal() {
    std::string& text = add(FormatNode::Kind::Literal).text;
    for (;;) {
      if (i_ >= t_.size()) fail(err::kUnterminated);
      const char c = t_[i_++];
      if (c != '\'') {
        text.push_back(c);
        continue;
      }
      if (i_ < t_.size() && t_[i_] == '\'') {
        text.push_back('\'');
        ++i_;
        continue;
      }
      return;
    }
  }

  // The rest of a data edit descriptor after its letter.
  void data(char letter, EditShape shape, int repeat) {
    FormatNode& n = add(FormatNode::Kind::Data);
    n.repeat = repeat;
    DataEdit& e = n.edit;
    e.letter = letter;
    switch (shape) {
      case EditShape::OptionalWidth:
        if (is_digit(peek())) e.w = required(true);
        break;
      case EditShape::Width:
        e.w = required(true);
        break;
      case EditShape::WidthMinimum:
        e.w = required(true);
        if (peek() == '.') {
          ++i_;
          e.d = required(false);
        }
        break;
      case EditShape::WidthDigits:
      case EditShape::WidthDigitsExponent:
        e.w = required(true);
        if (peek() != '.') fail(err::kFmtMissingPoint);
        ++i_;
        e.d = required(false);
        if (shape == EditShape::WidthDigitsExponent && upper(peek()) == 'E') {
          ++i_;
          e.e = required(true);
        }
        break;
    }
  }

  std::string_view t_;
  std::size_t i_ = 0;
  ParsedFormat f_;
  std::vector<int> open_;  // indices of the groups still open, outermost first
};

}  // namespace

ParsedFormat parse_format(std::string_view text) { return Parser(text).run(); }

FormatWalker::FormatWalker(const ParsedFormat& format) : format_(&format) {
  stack_.reserve(std::size_t(format.depth));
  budget_ = long(format.nodes.size()) + kMaxControlRun;
}

void FormatWalker::count_step() {
  if (--budget_ < 0) throw FmtioError{err::kFmtRunaway};
}

void FormatWalker::control(EditSink& sink) {
  const FormatNode& n = format_->nodes[std::size_t(pos_)];
  using K = FormatNode::Kind;
  switch (n.kind) {
    case K::Literal: sink.literal(n.text); break;
    case K::MoveRight: sink.move_right(n.n); break;
    case K::MoveLeft: sink.move_left(n.n); break;
    case K::MoveTo: sink.move_to(n.n); break;
    case K::Slash: sink.next_record(); break;
    case K::Sign: sink.set_sign(n.sign); break;
    case K::Scale: sink.set_scale(n.n); break;
    case K::Blank: sink.set_blank_zero(n.blank_zero); break;
    case K::GroupOpen:
      stack_.push_back(Level{pos_, n.repeat - 1});
      break;
    case K::GroupClose: {
      Level& top = stack_.back();
      if (top.remaining > 0) {
        --top.remaining;
        pos_ = top.open + 1;
        count_step();
        return;
      }
      stack_.pop_back();
      break;
    }
    case K::Colon: break;
    case K::Data: break;  // never handed here
  }
  ++pos_;
  count_step();
}

const DataEdit& FormatWalker::next(EditSink& sink) {
  const std::vector<FormatNode>& nodes = format_->nodes;
  if (!format_->has_data) throw FmtioError{err::kFmtNoDataEdit};
  const int last = int(nodes.size()) - 1;
  for (;;) {
    const FormatNode& n = nodes[std::size_t(pos_)];
    if (data_left_ > 0 || n.kind == FormatNode::Kind::Data) {
      if (data_left_ == 0) data_left_ = n.repeat;
      if (--data_left_ == 0) ++pos_;
      budget_ = long(nodes.size()) + kMaxControlRun;
      return n.edit;
    }
    if (n.kind == FormatNode::Kind::Colon) {  // items remain: ":" does nothing
      ++pos_;
      count_step();
      continue;
    }
    if (pos_ == last) {
      // Final ")" with items remaining: the record ends and the walk reverts to the last
      // group of the first nesting level, with its repeat count (or to the beginning).
      if (!format_->reversion_has_data) throw FmtioError{err::kFmtNoDataEdit};
      sink.next_record();
      count_step();
      stack_.clear();
      if (format_->reversion != 0) stack_.push_back(Level{0, 0});
      pos_ = format_->reversion;
      continue;
    }
    control(sink);
  }
}

void FormatWalker::finish(EditSink& sink) {
  const std::vector<FormatNode>& nodes = format_->nodes;
  const int last = int(nodes.size()) - 1;
  for (;;) {
    if (data_left_ > 0) return;
    const FormatNode& n = nodes[std::size_t(pos_)];
    if (n.kind == FormatNode::Kind::Data || n.kind == FormatNode::Kind::Colon || pos_ == last) return;
    control(sink);
  }
}

}  // namespace vordex::fmtio
