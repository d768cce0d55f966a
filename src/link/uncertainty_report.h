// Standard errors, intervals and screening rounds as text, JSON fields and CSV cells, for the
// link command's output and the batch results alike.
#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/uncertainty.h"

namespace vordex::link {

// The CSV columns after the result's own: se_A, se_K, cov_AK (the delta method's), replicates and
// replicates_failed (jackknife and bootstrap), the bootstrap's percentile intervals ci_* and basic
// intervals basic_*, and flagged, the anchors the screen dropped (a list cell). The same fields as
// the JSON's; cells a linking did not produce are empty.
std::string spread_csv_header();
std::string spread_csv_cells(const Analysis&, std::size_t result);

// Adds se_A … ci_K_high (and, for the bootstrap, the basic interval and the replicate counts) to
// one result's JSON object; nothing without a standard error.
void add_spread_json(nlohmann::ordered_json& result, const Analysis&, std::size_t result_index);

// {"cut":…, "rounds":[{"anchors":[…], "flagged":[…], "before":[…], "after":[…]}], "dropped":[…]}.
nlohmann::ordered_json screening_json(const Screening&);

// The readable sections that follow the results table: the standard errors and intervals, and
// the screening rounds. Empty when neither was asked for.
std::string uncertainty_table(const Analysis&);

// The anchors the screen dropped, separated by ';' (empty without screening).
std::string flagged_list(const Analysis&);

}  // namespace vordex::link
