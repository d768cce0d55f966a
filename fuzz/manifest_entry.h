// The manifest and resume readers' fuzz entry, shared by the fuzz target and the regression test:
// any text is either a manifest (whose rows then read it back as a results file) or a clean
// usage error; anything else is a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "batch/manifest.h"
#include "batch/results.h"

namespace vordex::fuzz {

struct ManifestFinding : std::logic_error {
  using logic_error::logic_error;
};

inline void manifest_entry(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  batch::Manifest m;
  try {
    m = batch::parse_manifest(text, ".", "fuzz.csv");
  } catch (const link::UsageError& e) {
    if (std::string(e.what()).empty()) throw ManifestFinding("a usage error without a message");
    return;
  }
  std::set<std::string> ids;
  std::vector<const batch::ManifestRow*> rows;
  for (const batch::ManifestRow& r : m.rows) {
    if (r.id.empty() || !ids.insert(r.id).second) throw ManifestFinding("an empty or repeated id passed: " + r.id);
    if (r.request.from.empty() || r.request.to.empty()) throw ManifestFinding("a row without item files passed");
    if (batch::result_count(r.request) == 0) throw ManifestFinding("a row that asks for no result passed");
    rows.push_back(&r);
  }
  // The same bytes as a results file of these rows: kept or refused, never anything else.
  for (bool json : {false, true}) {
    try {
      const batch::KeptPrefix k = json ? batch::kept_json(text, rows, "r", "d") : batch::kept_csv(text, rows, "r", "d");
      if (k.ends.size() != k.failed.size() + 1 || k.ends.back() > size) throw ManifestFinding("a kept prefix past the end");
    } catch (const link::UsageError&) {
    }
  }
}

}  // namespace vordex::fuzz
