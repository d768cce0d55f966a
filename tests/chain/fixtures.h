// Test helpers for the chain tests: the reference fixtures' CSV files as rows of named cells.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "batch/command.h"
#include "itemio/csv.h"
#include "support/scratch.h"

namespace vordex::testing {

inline const fs::path kChainData = fs::path(VORDEX_SOURCE_DIR) / "tests/chain/data";

using Row = std::map<std::string, std::string>;

// Every data row of a CSV file, by header name.
inline std::vector<Row> csv_rows(const fs::path& path) {
  const std::vector<link::CsvRecord> records = link::parse_csv(read_file(path));
  std::vector<Row> out;
  for (std::size_t r = 1; r < records.size(); ++r) {
    Row row;
    for (std::size_t c = 0; c < records[0].fields.size(); ++c)
      row[records[0].fields[c]] = c < records[r].fields.size() ? records[r].fields[c] : "";
    out.push_back(std::move(row));
  }
  return out;
}

inline double num(const Row& r, const std::string& col) { return std::stod(r.at(col)); }

}  // namespace vordex::testing
