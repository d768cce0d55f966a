// Anchor pairs by position, by name, from a pairs file, or by the names both tests share.
#include "link/anchors.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <set>

#include "cli/text.h"
#include "engine/errors.h"
#include "fileio/position.h"
#include "itemio/cells.h"
#include "itemio/csv.h"
#include "link/options.h"
#include "link/request.h"

namespace vordex::link {

namespace {

// Decides whether a list entry is a position or a name. An empty string, a sign or an inner blank
// makes it false, so "-5" and "I7" are both taken as names.
bool digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// True only when all of s is digits and the value fits: from_chars reports overflow through ec,
// and the digits test keeps out text it would read only in part. Callers use out only after a true
// result.
bool whole(std::string_view s, std::size_t& out) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return digits(s) && ec == std::errc() && p == s.data() + s.size();
}

// The source's index of names, or one made here for items read without it.
const NameIndex& names_of(const ItemSource& src, NameIndex& made) {
  // An index with one entry per item counts as built. Otherwise the result refers to the caller's
  // made, which must stay alive as long as the reference is used.
  if (src.names.size() == src.items.size()) return src.names;
  made = NameIndex(src.items);
  return made;
}

// The one position of a name; `what()` names the entry in a message when there is none or two.
template <typename What>
std::size_t find_name(const NameIndex& names, const std::string& name, const ItemSource& src, const What& what) {
  // The matches come in ascending position, so the two items quoted in the duplicate message below
  // are the first two that bear the name.
  const std::span<const std::uint32_t> at = names.find(src.items, name);
  if (at.empty()) {
    std::string hint;
    if (name.find('-') != std::string::npos)
      hint = "; a range is of positions only (such as 31-40): list names one by one";
    // The file is fine and the list is not, as for a position beyond the items.
    throw UsageError(what() + ": no item named '" + name + "' in " + src.label + hint);
  }
  if (at.size() > 1)
    throw DataError(what() + ": the name '" + name + "' stands on " + std::to_string(at.size()) + " rows of " +
                    src.label + " (items " + std::to_string(at[0] + 1) + " and " + std::to_string(at[1] + 1) +
                    "): give that anchor by position");
  return at.front();
}

// Called ahead of lookups by name, so that a source without names gets this message and not one
// about a single name that was not found.
void need_names(const ItemSource& src, const std::string& what) {
  if (!src.named)
    throw UsageError(what + ": " + src.label + " has no item names (no item column, nor R's row names): its "
                     "anchors are given by position, such as 1-12,15");
}

// One side's list resolved to positions; by_name[i] says whether entry i was a name.
struct Placed {
  // Zero-based positions. The three vectors grow together, one element per item, so a range such
  // as 3-5 fills three slots in each.
  std::vector<std::size_t> pos;
  std::vector<bool> by_name;
  std::vector<std::string> names;  // the name asked for, for entries by name
};

// Expands the entries in the order given, because the two sides are later paired by that order.
// Entries 3-5 and a name standing on item 9 give positions 2, 3, 4, 8.
Placed place(const std::vector<AnchorEntry>& entries, const ItemSource& src, const std::string& option) {
  Placed out;
  NameIndex made;
  const NameIndex* names = nullptr;
  for (const AnchorEntry& e : entries) {
    if (e.by_name) {
      // The names are checked and indexed at the first entry by name, so a list of positions alone
      // works for a source that has no names.
      if (!names) {
        need_names(src, option + " " + e.name);
        names = &names_of(src, made);
      }
      out.pos.push_back(find_name(*names, e.name, src, [&] { return option; }));
      out.by_name.push_back(true);
      out.names.push_back(e.name);
      continue;
    }
    // The first position must be at least 1, since n - 1 would wrap at 0. A range that runs past
    // the items stops at the first position beyond them.
    for (std::size_t n = e.first; n <= e.last; ++n) {
      if (n > src.items.size())
        throw UsageError(option + ": item " + std::to_string(n) + " is beyond the " + std::to_string(src.items.size()) +
                         " items of " + src.label);
      out.pos.push_back(n - 1);
      out.by_name.push_back(false);
      out.names.push_back("");
    }
  }
  // An item named once and given by position again.
  std::set<std::size_t> seen;
  // The parser sees only text and cannot tell that a name and a number mean the same item. Once
  // both are positions, the repeat shows.
  for (std::size_t p : out.pos)
    if (!seen.insert(p).second)
      throw UsageError(option + ": item " + std::to_string(p + 1) + " (" + src.items[p].id + ") is listed twice");
  return out;
}

}  // namespace

// Sorts positions by item name and leaves the items where they are. Equal names are ordered by
// position, so duplicates form one ascending run: names b, a, b give the order 1, 0, 2.
NameIndex::NameIndex(const std::vector<Item>& items) : order_(items.size()) {
  for (std::size_t i = 0; i < items.size(); ++i) order_[i] = std::uint32_t(i);
  std::sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) {
    const int c = items[a].id.compare(items[b].id);
    return c < 0 || (c == 0 && a < b);
  });
}

// The items must be those the index was built from, in the same order, or the binary search is
// meaningless. The span points into the index, holds every position of the name, and is empty when
// the name is absent.
std::span<const std::uint32_t> NameIndex::find(const std::vector<Item>& items, std::string_view name) const {
  const auto first = std::lower_bound(order_.begin(), order_.end(), name,
                                      [&](std::uint32_t p, std::string_view n) { return items[p].id < n; });
  auto last = first;
  while (last != order_.end() && items[*last].id == name) ++last;
  return {first, last};
}

// Turns the typed list into entries in typed order, checking all that can be judged without the
// items. Whether a position or name exists is left to place().
std::vector<AnchorEntry> parse_anchor_entries(std::string_view text, std::string_view option) {
  auto fail = [&](const std::string& why) { cli::refuse(option, text, why); };
  std::string_view v = text;
  while (!v.empty() && std::isspace(static_cast<unsigned char>(v.back()))) v.remove_suffix(1);
  if (!v.empty() && v.back() == ':') v.remove_suffix(1);  // the dialog's list ends with a colon
  if (trim(v).empty()) fail("no items listed; expected a list such as 1-12,15 or item names such as I1,I7");
  std::vector<AnchorEntry> out;
  std::vector<std::pair<std::size_t, std::size_t>> ranges;  // first, last of each positional entry
  std::set<std::string> names;
  // No item file comes near this many items; a longer list is a typing error, and walking it
  // would take seconds and gigabytes.
  constexpr std::size_t kMostListed = kMostItems;
  std::size_t listed = 0;
  for (const std::string& entry : cli::split_list(v)) {
    if (entry.empty()) fail("an empty entry; expected numbers and ranges such as 1-12,15, or item names");
    AnchorEntry a;
    // Only the first dash splits an entry, and without one both ends are the same number: 15
    // becomes 15 to 15. If either part is not all digits, as in "I-7" or "1-2-3", the whole entry
    // is a name.
    std::size_t dash = entry.find('-');
    std::string lo = trim(entry.substr(0, dash)), hi = dash == std::string::npos ? lo : trim(entry.substr(dash + 1));
    if (digits(lo) && digits(hi)) {
      if (!whole(lo, a.first) || !whole(hi, a.last)) fail("'" + entry + "' is too large an item number");
      if (a.first == 0) fail("item numbers start at 1");
      if (a.last < a.first) fail("the range " + entry + " runs downwards");
      // The width is tested by itself first. With a huge last number, adding it to listed could
      // wrap round and slip under the limit.
      if (a.last - a.first >= kMostListed || listed + (a.last - a.first + 1) > kMostListed)
        fail("more than " + std::to_string(kMostListed) + " items listed");
      listed += a.last - a.first + 1;
      ranges.push_back({a.first, a.last});
    } else {
      a.by_name = true;
      a.name = entry;
      if (!names.insert(entry).second) fail("item " + entry + " is listed twice");
      ++listed;
    }
    out.push_back(std::move(a));
  }
  // A position listed twice: two ranges that overlap, found among the ranges in order of their start.
  std::sort(ranges.begin(), ranges.end());
  // Comparing neighbours is enough: if a range reaches any later start, it also reaches the next
  // one. 1-5, 9, 4-6 sorts to 1-5, 4-6, 9, and 4 <= 5 reports item 4. Only this copy is sorted;
  // the entries keep their typed order.
  for (std::size_t k = 1; k < ranges.size(); ++k)
    if (ranges[k].first <= ranges[k - 1].second) fail("item " + std::to_string(ranges[k].first) + " is listed twice");
  return out;
}

// Takes one of three routes: a pairs file, the names both tests share, or the given lists. In the
// result, from[i] and to[i] are the zero-based positions of pair i.
AnchorPairs pair_anchors(const AnchorRequest& r, const ItemSource& from, const ItemSource& to) {
  AnchorPairs out;
  const bool listed = !r.anchor_names.empty();
  const bool given = !r.anchors.empty() || listed, to_given = r.to_anchors.has_value() || !r.to_anchor_names.empty();
  const bool pairs_file = !r.pairs_label.empty();
  if (pairs_file && (given || to_given))
    throw UsageError("--pairs gives the anchor pairs itself: leave out --anchors and --to-anchors");
  if (to_given && !given) throw UsageError("--to-anchors pairs with --anchors, which is not given");

  if (pairs_file) {
    need_names(from, "--pairs " + r.pairs_label);
    need_names(to, "--pairs " + r.pairs_label);
    if (std::optional<std::string> why = not_text(r.pairs_text)) throw DataError(r.pairs_label + ":1: " + *why);
    std::vector<CsvRecord> records;
    try {
      records = parse_csv(r.pairs_text);
    } catch (const CsvError& e) {
      throw DataError(fileio::at_line(r.pairs_label, e.line) + ": " + e.reason);
    }
    NameIndex made_from, made_to;
    const NameIndex &fn = names_of(from, made_from), &tn = names_of(to, made_to);
    std::set<std::size_t> seen_from, seen_to;
    for (std::size_t k = 0; k < records.size(); ++k) {
      const CsvRecord& rec = records[k];
      const std::string where = fileio::at_line(r.pairs_label, rec.line);
      if (rec.fields.size() != 2)
        throw DataError(where + ": a row of two cells, the FROM name and the TO name, was expected; it has " +
                        std::to_string(rec.fields.size()));
      const std::string f = trim(rec.fields[0]), t = trim(rec.fields[1]);
      // Only the first record can be a header, and both cells must match. Anywhere else, a row
      // "from,to" is looked up as two item names.
      if (k == 0 && header_key(f) == "from" && header_key(t) == "to") continue;  // the header row
      if (f.empty() || t.empty()) throw DataError(where + ": an empty name");
      std::size_t fp = 0, tp = 0;
      try {
        // A missing name arrives as a UsageError and is rethrown below as a DataError with the
        // same text. A duplicated name is already a DataError and passes through.
        fp = find_name(fn, f, from, [&] { return where; });
        tp = find_name(tn, t, to, [&] { return where; });
      } catch (const UsageError& e) {
        throw DataError(e.what());  // the pairs file is data: a name it holds that the items lack
      }
      // Repeats are judged by position and on each side separately, so an item may stand in one
      // pair at most.
      if (!seen_from.insert(fp).second) throw DataError(where + ": FROM item " + f + " is paired twice");
      if (!seen_to.insert(tp).second) throw DataError(where + ": TO item " + t + " is paired twice");
      out.from.push_back(fp);
      out.to.push_back(tp);
    }
    if (out.from.empty()) throw DataError(r.pairs_label + ": no pairs (rows from,to of item names)");
    out.rule = "from " + r.pairs_label;
    return out;
  }

  if (!given) {
    // The default: every FROM item whose name the TO test has, in FROM order.
    need_names(from, "without --anchors the anchors are the item names both tests share, and");
    need_names(to, "without --anchors the anchors are the item names both tests share, and");
    NameIndex made_from, made_to;
    const NameIndex &fn = names_of(from, made_from), &tn = names_of(to, made_to);
    // The names both hold, found by walking the two indexes side by side: each FROM position
    // whose name the TO test has, with the positions of its name in either test.
    struct Common {
      std::span<const std::uint32_t> from, to;
    };
    // Indexed by FROM position. An empty "to" span marks a name the TO test lacks.
    std::vector<Common> common(from.items.size());
    const std::span<const std::uint32_t> fo = fn.order(), to_order = tn.order();
    auto run_end = [](std::span<const std::uint32_t> order, const std::vector<Item>& items, std::size_t i) {
      std::size_t e = i + 1;
      while (e < order.size() && items[order[e]].id == items[order[i]].id) ++e;
      return e;
    };
    // A merge over two sorted orders: the side with the smaller name skips its whole run, and
    // equal names advance both. With FROM A, B, B and TO B, C, A is skipped, then both B positions
    // record a FROM span of 2 and a TO span of 1.
    for (std::size_t i = 0, j = 0; i < fo.size() && j < to_order.size();) {
      const int c = from.items[fo[i]].id.compare(to.items[to_order[j]].id);
      const std::size_t ie = c <= 0 ? run_end(fo, from.items, i) : i, je = c >= 0 ? run_end(to_order, to.items, j) : j;
      if (c == 0)
        for (std::size_t k = i; k < ie; ++k) common[fo[k]] = {fo.subspan(i, ie - i), to_order.subspan(j, je - j)};
      i = ie, j = je;
    }
    // In FROM order; a name used that stands twice in either test fails, FROM first.
    for (std::size_t i = 0; i < from.items.size(); ++i) {
      if (common[i].to.empty()) continue;
      const std::string& name = from.items[i].id;
      auto what = [&] { return "the common item " + name; };
      // find_name is reached only when the name stands more than once, and is called for the error
      // it then throws.
      out.from.push_back(common[i].from.size() == 1 ? common[i].from.front() : find_name(fn, name, from, what));
      out.to.push_back(common[i].to.size() == 1 ? common[i].to.front() : find_name(tn, name, to, what));
    }
    if (out.from.empty())
      throw DataError("no item name of " + from.label + " appears in " + to.label +
                      ": give the anchors with --anchors (and --to-anchors) or --pairs");
    out.rule = "by name";
    return out;
  }

  // Names handed over as a list skip the parser, so "12" or "I-7" here is always a name and never
  // a position or range.
  auto by_names = [](const std::vector<std::string>& names) {
    std::vector<AnchorEntry> out;
    for (const std::string& n : names) out.push_back(AnchorEntry{true, 0, 0, n});
    return out;
  };
  const std::vector<AnchorEntry> fe = listed ? by_names(r.anchor_names) : r.anchors;
  const Placed fp = place(fe, from, "--anchors");
  Placed tp;
  if (to_given) {
    tp = place(r.to_anchor_names.empty() ? *r.to_anchors : by_names(r.to_anchor_names), to, "--to-anchors");
  } else {
    // The same positions, and the same names, in the TO test.
    try {
      tp = place(fe, to, "--anchors");
    } catch (const UsageError& e) {
      throw UsageError(std::string(e.what()) + " (give --to-anchors or --pairs for items renamed between the tests)");
    }
  }
  // The counts are of expanded items, not entries: 1-3 against three single entries agrees.
  if (fp.pos.size() != tp.pos.size())
    throw UsageError("--anchors lists " + std::to_string(fp.pos.size()) + " items and --to-anchors " +
                     std::to_string(tp.pos.size()) + ": they pair in order, so the counts must agree");
  out.from = fp.pos;
  out.to = tp.pos;
  bool any_position = false;
  for (std::size_t i = 0; i < out.from.size(); ++i) {
    // A pair named on both sides was chosen by name, so differing names are intended there. If
    // either side came by position, a difference may be a slip and gets a warning.
    const bool by_position = !fp.by_name[i] || !tp.by_name[i];
    // Noted before the skip below, so that the rule comes out right even when a test has no names
    // to compare.
    any_position = any_position || by_position;
    if (!by_position || !from.named || !to.named) continue;
    const std::string& f = from.items[out.from[i]].id;
    const std::string& t = to.items[out.to[i]].id;
    if (f != t)
      out.warnings.push_back("anchor pair " + std::to_string(i + 1) + " joins FROM item " +
                             std::to_string(out.from[i] + 1) + " (" + f + ") with TO item " +
                             std::to_string(out.to[i] + 1) + " (" + t + "): their names differ");
  }
  out.rule = any_position ? "by position" : "by name";
  // The warnings become one error that quotes the first and counts the rest: three warnings give
  // the first "and 2 more".
  if (r.strict_names && !out.warnings.empty()) {
    std::string msg = "--strict-names: " + std::to_string(out.warnings.size()) +
                      (out.warnings.size() == 1 ? " anchor pair joins items" : " anchor pairs join items") +
                      " of different names: " + out.warnings.front();
    if (out.warnings.size() > 1) msg += "; and " + std::to_string(out.warnings.size() - 1) + " more";
    throw DataError(msg);
  }
  return out;
}

}  // namespace vordex::link
