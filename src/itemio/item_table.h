// CSV or TSV item parameter files: reading them into items, and writing transformed items back in
// the layout they were read in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"

namespace vordex::link {

struct ItemTable {
  std::string label;                             // the file as named in messages
  char separator = ',';
  bool crlf = false;                             // lines end with CR LF
  bool bom = false;                              // the file began with a UTF-8 byte order mark
  std::vector<std::string> header;               // column names
  std::string raw_header;                        // the header line as read
  std::vector<std::optional<Param>> roles;       // parameter of each column (none: the item column)
  std::vector<int> index;                        // 0-based threshold or category of each column
  std::string text;                              // the file as read: the rows' cells are read from it again
  std::vector<std::pair<std::uint32_t, std::uint32_t>> rows;  // each data row's line in text: start, length
  std::vector<int> lines;                        // file line of each data row
  std::vector<Item> items;                       // one per data row, slopes as read
};

// Reads an item file, keeping the text (and no copy of its cells) for writing it back. Throws
// DataError naming the file, line and column of the first fault.
ItemTable read_item_table(std::string text, const std::string& label, Model model);

// The file again with the items replaced: same header, separator and line ends; a cell whose value
// did not change (the item column, a lower asymptote) keeps its text as read. Blank lines are dropped.
// A value is compared with the one its cell holds, so table.items may have been moved away.
std::string write_item_table(const ItemTable& table, const std::vector<Item>& items, Model model);

}  // namespace vordex::link
