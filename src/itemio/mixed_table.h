// Item files of a mixed-format test: a `model` column names each row's model, and the parameters
// sit in named columns the row's model reads; transformed items are written back in that layout.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "itemio/cells.h"
#include "itemio/item_table.h"

namespace vordex::link {

struct MixedTable {
  std::string label;                            // the file as named in messages
  char separator = ',';
  char decimal = '.';                           // a decimal comma is written back as read
  bool crlf = false, bom = false;
  std::string raw_header;                       // the header line as read
  std::vector<std::string> header;              // column names as read
  std::vector<std::string> keys;                // the same, lower case
  std::vector<std::vector<std::string>> cells;  // the data rows' cells (unquoted, trimmed)
  std::vector<std::vector<std::string>> raw;    // the same cells exactly as in the file
  std::vector<int> lines;                       // file line of each data row
  std::vector<Item> items;                      // one per row, slopes as read (D not applied)
  std::vector<bool> own_scaling;                // the row's scaling cell gave its D (else: the file's)
};

// Whether the header line of a delimited item file has a column of that (lower-case) name, in
// any case: `model` makes it a mixed file, `scaling` gives each item its own D.
bool has_column(const std::string& text, std::string_view name, DialectChoice = {});
inline bool has_model_column(const std::string& text, DialectChoice choice = {}) {
  return has_column(text, "model", choice);
}

// Reads a mixed item file. Each item's scaling is its `scaling` cell or, when that is empty, D of
// the file (1, or 1.702 on the normal metric); nominal and multiple-choice items have none. Throws
// DataError naming the file, line and column of the first fault. A file without a model column
// (one with a scaling column read under --model) takes `model` for every row. The cells follow
// itemio/cells: NA in any case is no value, the separator and decimal mark come from the header
// line (or the user's choice), header names match in any case.
MixedTable read_mixed_table(const std::string& text, const std::string& label, double file_D,
                            std::optional<Model> model = std::nullopt, DialectChoice = {});

// The file again with the transformed items (slopes as written, D divided out): same columns,
// separator and line ends, unchanged cells as read. A 1PL or PCM item whose slope is no longer its
// fixed slope is written as 2PL or GPCM with that slope (a column `a` added when the file had none).
// `item` gives row r's item as it is written (see item_table.h).
std::string write_mixed_table(const MixedTable& table, const ItemOfRow& item);
std::string write_mixed_table(const MixedTable& table, const std::vector<Item>& items);

// "gpcm: 3 in steps b1..bm, 2 in the location form b, d1..dm (b_v = b - d_v)": how the GPCM and
// PCM items of a file were read, empty when it has none.
std::string partial_credit_forms(const std::vector<Item>& items);

}  // namespace vordex::link
