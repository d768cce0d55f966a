// CSV or TSV item parameter files: reading them into items, and writing transformed items back in
// the layout they were read in.
#pragma once

#include <string>
#include <vector>

#include "link/engine.h"

namespace vordex::link {

// The cell roles a column can have.
enum class Column { Item, Slope, Difficulty, Asymptote, CategorySlope, CategoryIntercept };

struct ItemTable {
  std::string label;                             // the file as named in messages
  char separator = ',';
  bool crlf = false;                             // lines end with CR LF
  bool bom = false;                              // the file began with a UTF-8 byte order mark
  std::vector<std::string> header;               // column names as read
  std::vector<Column> roles;                     // role of each column
  std::vector<int> index;                        // 0-based threshold or category of each column
  std::vector<std::vector<std::string>> cells;   // the data rows as read
  std::vector<int> lines;                        // file line of each data row
  std::vector<Item> items;                       // one per data row, slopes as read
};

// Reads an item file. Throws DataError naming the file, line and column of the first fault.
ItemTable read_item_table(const std::string& text, const std::string& label, Model model);

// The file again with the items replaced (same columns, separator, line ends, item column as read;
// a cell whose value did not change keeps its text).
std::string write_item_table(const ItemTable& table, const std::vector<Item>& items, Model model);

// Shortest text that reads back as the same double.
std::string format_number(double x);

}  // namespace vordex::link
