// The anchor pairs of one linking: from positions, from item names, from a file of renamed pairs,
// or, by default, every item name the two tests share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model.h"

namespace vordex::link {

struct ItemSource;

// A test's item positions by name, made once when its file is read and shared by every linking
// that pairs its anchors by name: the positions ordered by name, then by position, so that the
// positions of one name are one run (a name may stand twice; that is an error only when used).
class NameIndex {
 public:
  NameIndex() = default;
  explicit NameIndex(const std::vector<Item>& items);
  // The positions of the items named `name`, in order; `items` are those the index was made of.
  std::span<const std::uint32_t> find(const std::vector<Item>& items, std::string_view name) const;
  // The items it was made of (0 for none, or not made).
  std::size_t size() const { return order_.size(); }
  // Every position, by name and then by position.
  std::span<const std::uint32_t> order() const { return order_; }

 private:
  std::vector<std::uint32_t> order_;
};

// One entry of an anchor list: a position or a range of positions (1-based), or an item name.
struct AnchorEntry {
  bool by_name = false;
  std::size_t first = 0, last = 0;  // positions, when not by name
  std::string name;                 // the entry as typed (trimmed)
  bool operator==(const AnchorEntry&) const = default;
};

// The entries of a list such as "1-12,15" or "I31,I32,I35" (a final colon is allowed): a token
// that is a number or a range of numbers is a position, any other token a name. Throws
// UsageError naming the option for an empty entry, 0, a downward range or an entry listed twice.
std::vector<AnchorEntry> parse_anchor_entries(std::string_view text, std::string_view option);

// What the request says of the anchors, as the option table parsed them.
struct AnchorRequest {
  std::vector<AnchorEntry> anchors;                  // empty: not given
  std::optional<std::vector<AnchorEntry>> to_anchors;  // not given: the FROM entries
  std::string pairs_text, pairs_label;  // the --pairs file's contents and its name in messages
  bool strict_names = false;
  // Names given one by one (a chain's plan row): every entry a name, numbers included; TO names
  // empty: the same names.
  std::vector<std::string> anchor_names, to_anchor_names;
};

struct AnchorPairs {
  std::vector<std::size_t> from, to;  // 0-based positions, in pairing order
  std::vector<std::string> warnings;  // pairs made from positions whose names differ
  std::string rule;                   // how they were paired: "by name", "by position", "from FILE"
};

// Pairs the anchors of the two tests. Throws UsageError for a list that does not fit the files
// (a position beyond the items, a name not there, counts that differ, names asked of a file
// without names) and DataError for what the files hold (a name used that stands there twice, no
// common name, and with strict_names a pair of different names).
AnchorPairs pair_anchors(const AnchorRequest&, const ItemSource& from, const ItemSource& to);

}  // namespace vordex::link
