// Test helpers: batch results with every seconds cell blanked, what must not depend on the run.
#pragma once

#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "itemio/csv.h"

namespace vordex::testing {

// A results (or equatings) CSV with the seconds cell (the 18th) of every line but the header as S.
inline std::string csv_without_seconds(const std::string& csv) {
  std::string out;
  std::size_t seconds = std::string::npos;  // the column, found by its name in the header
  for (const link::CsvRecord& r : link::parse_csv(csv)) {
    if (r.line == 1)
      for (std::size_t f = 0; f < r.fields.size(); ++f)
        if (r.fields[f] == "seconds") seconds = f;
    std::string line;
    for (std::size_t f = 0; f < r.fields.size(); ++f)
      line += (f ? "," : "") + (f == seconds && r.line > 1 ? std::string("S") : link::csv_field(r.fields[f]));
    out += line + "\n";
  }
  return out;
}

// JSON lines with every line's seconds 0.
inline std::string json_without_seconds(const std::string& jsonl) {
  std::string out;
  std::istringstream in(jsonl);
  for (std::string line; std::getline(in, line);) {
    nlohmann::ordered_json j = nlohmann::ordered_json::parse(line);
    j["seconds"] = 0;
    out += j.dump() + "\n";
  }
  return out;
}

}  // namespace vordex::testing
