// CSV or TSV item parameter files: reading them into items, and writing transformed items back in
// the layout they were read in.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "itemio/cells.h"

namespace vordex::link {

// Why a parameter value lies beyond its named limit (engine.h), as a message says it after the
// cell ("a slope lies in (0, 50]"); nothing within it. The lower asymptote has a range of its own,
// checked by its model. Beyond the limits the criteria and the moments overflow.
std::optional<std::string> beyond_limit(Param role, double x);
// The slope limits as the messages give them: "[1e-06, 1000]".
std::string slope_limits();

// Why a scaling constant D lies beyond [kMinScaling, kMaxScaling] ("D lies in [0.001, 1000]");
// nothing within it.
std::optional<std::string> scaling_beyond_limit(double D);

// Why D times the slope a leaves the slope limits ("D 1500 times the slope 0.8 is 1200, beyond the
// slope limit [1e-06, 1000]"); nothing within them.
std::optional<std::string> scaled_slope_beyond_limit(double a, double D);

// What a column holds beside its parameter: the item names, an upper asymptote (R's coefficient
// tables, `u`: every value must be 1), or nothing the model uses (standard errors, say: ignored).
enum class ColumnKind { Parameter, ItemName, Upper, Ignored };

struct ItemTable {
  std::string label;                             // the file as named in messages
  char separator = ',';
  char decimal = '.';                            // the decimal mark of the numbers
  bool named = false;                            // the items carry names (an item column, or R's row names)
  std::vector<std::string> ignored;              // the header names of columns ignored
  std::vector<ColumnKind> kinds;                 // what each column holds
  bool crlf = false;                             // lines end with CR LF
  bool bom = false;                              // the file began with a UTF-8 byte order mark
  std::vector<std::string> header;               // column names
  std::string raw_header;                        // the header line as read
  std::vector<std::optional<Param>> roles;       // parameter of each column (none: no parameter)
  std::vector<int> index;                        // 0-based threshold or category of each column
  std::string text;                              // the file as read: the rows' cells are read from it again
  std::vector<std::pair<std::uint32_t, std::uint32_t>> rows;  // each data row's line in text: start, length
  std::vector<int> lines;                        // file line of each data row
  std::vector<Item> items;                       // one per data row, slopes as read
};

// Reads an item file, keeping the text (and no copy of its cells) for writing it back. Throws
// DataError naming the file, line and column of the first fault. The separator and decimal mark
// come from the header line unless `choice` sets them.
ItemTable read_item_table(std::string text, const std::string& label, Model model, DialectChoice choice = {});

// The file again with the items replaced: same header, separator and line ends; a cell whose value
// did not change (the item column, a lower asymptote) keeps its text as read. Blank lines are dropped.
// A value is compared with the one its cell holds, so table.items may have been moved away. A file
// without a slope column whose items' slope moved gets an `a` column appended.
// The item to write for row r (0-based): made as its row is written, so that the items of a large
// file are not held a second time.
using ItemOfRow = std::function<Item(std::size_t)>;
std::string write_item_table(const ItemTable& table, const ItemOfRow& item, Model model);
std::string write_item_table(const ItemTable& table, const std::vector<Item>& items, Model model);

}  // namespace vordex::link
