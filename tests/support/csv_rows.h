// A CSV file's rows as maps from its header's names, for the tests that read reference tables.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "itemio/csv.h"

namespace vordex::test_support {

inline std::vector<std::map<std::string, std::string>> csv_rows(std::string_view text) {
  const std::vector<link::CsvRecord> recs = link::parse_csv(text);
  std::vector<std::map<std::string, std::string>> out;
  for (std::size_t r = 1; r < recs.size(); ++r) {
    std::map<std::string, std::string> row;
    for (std::size_t c = 0; c < recs[0].fields.size(); ++c) row[recs[0].fields[c]] = recs[r].fields.at(c);
    out.push_back(row);
  }
  return out;
}

}  // namespace vordex::test_support
