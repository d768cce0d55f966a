// Entry of one test's anchor item list: numbers and ranges up to a colon.
#include "items/anchors.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace vordex {

namespace {

constexpr int64_t kNumberCap = std::numeric_limits<int32_t>::max();  // typed numbers saturate here
constexpr int kListRoom = int(AnchorListState{}.ids.size());            // identifiers kept for flags

// Appends identifiers to the list: counts every one, keeps the first kListRoom.
struct Appender {
  AnchorListState& st;
  int64_t count = 0;

  void range(int64_t first, int64_t n) {  // first, first + 1, ..., first + n - 1
    if (n <= 0) return;                    // a downward range adds nothing
    for (int64_t k = 0; k < n && count + k < kListRoom; ++k) {
      st.ids[std::size_t(count + k)] = int32_t(first + k);
    }
    count = std::min(count + n, kNumberCap);
  }
};

}  // namespace

int32_t parse_anchor_line(AnchorListState& st) {
  Appender out{st};
  bool range = false;     // a dash was seen in the current entry
  bool typed = false;     // the current entry holds a digit or a dash
  int selector = 1;       // 1: digits go to the first number; 2: to the range end
  int digits = 1;         // 1 before the first digit of the current number
  bool ended = false;     // the colon was seen

  auto end_entry = [&] {
    if (range) {
      out.range(st.first, int64_t(st.range_end) - st.first + 1);
    } else {
      out.range(st.first, 1);
    }
    digits = 1;
    selector = 1;
    range = false;
    typed = false;
  };

  for (char c : st.line) {
    if (c >= '0' && c <= '9') {
      int32_t& number = selector == 1 ? st.first : st.range_end;
      const int64_t d = c - '0';
      number = int32_t(digits == 1 ? d : std::min(int64_t(number) * 10 + d, kNumberCap));
      ++digits;
      typed = true;
    } else if (c == ',') {
      end_entry();
    } else if (c == '-') {
      range = true;
      digits = 1;
      selector = 2;
      typed = true;
    } else if (c == ':') {
      ended = true;
      end_entry();
      break;
    }
    // Any other character, blanks included, is passed over without ending the number.
  }
  // No colon on the line: the list ends with the line; an entry begun on it still counts.
  if (!ended && typed) end_entry();
  return int32_t(out.count);
}

void ITMID(RunContext& ctx, int32_t& NANCH, Side side) {
  fmtio::Runtime& rt = ctx.rt;
  fmtio::Runtime::Frame frame(rt, "ITMID");
  AnchorListState& st = ctx.anchors;

  rt.write(fmtio::kConsole,
           "(' ENTER LIST OF ANCHOR ITEMS SEPARATE WITH COMMAS ','TERMINATE WITH COLON ',/)");
  std::vector<fmtio::InItem> in;
  in.reserve(st.line.size());
  for (char& c : st.line) in.emplace_back(c);
  rt.read(fmtio::kConsole, "(72A1)", std::span<const fmtio::InItem>(in));

  std::vector<fmtio::OutItem> echo;
  echo.reserve(st.line.size());
  for (const char& c : st.line) echo.emplace_back(fmtio::ch(c));
  rt.write(ctx.S.IOUT, "(2X,72A1)", std::span<const fmtio::OutItem>(echo));

  NANCH = parse_anchor_line(st);

  const bool to_side = side == Side::To;
  Table1<int32_t, kMaxItems>& flags = to_side ? ctx.T.IANTO : ctx.T.IANFR;
  const int32_t items = to_side ? ctx.S.NITTO : ctx.S.NITFR;
  for (int32_t I = 1; I <= std::min(items, kMaxItems); ++I) flags(I) = 0;
  // Identifiers outside the tables are counted but flag nothing.
  const int kept = std::min(NANCH, kListRoom);
  for (int n = 0; n < kept; ++n) {
    const int32_t id = st.ids[std::size_t(n)];
    if (id >= 1 && id <= kMaxItems) flags(id) = 1;
  }
}

}  // namespace vordex
