// The results of one linking as a readable table, as JSON and as CSV rows.
#pragma once

#include <string>
#include <vector>

#include "engine/engine.h"
#include <nlohmann/json.hpp>

#include "link/request.h"
#include "engine/uncertainty.h"

namespace vordex::link {

// The readable report: what was linked (the files, D, the anchor pairs), the grid, one row per
// method; verbose lists every point and weight of the grid.
std::string results_table(const Linking&, const std::vector<MethodResult>&, bool verbose = false);

// The anchor pairs as one text: FROM names, "FROM=TO" where the names differ, separated by sep.
std::string anchor_pairs_text(const Linking&, const std::string& sep);

// The model of both tests as the reports name it: "3pl", or "mixed (30 3pl, 10 gpcm, 15 nominal)".
std::string models_text(const Linking&);

// {"model":…,"from":…,"to":…,"grid":{…},"anchors":[…],"results":[…]}, one line, newline at the end.
// With an analysis, each result carries its standard errors and intervals, and a screening its
// rounds ("screening") and the dropped anchors ("flagged").
// An error (a screen that failed) is given as "error".
std::string results_json(const Linking&, const std::vector<MethodResult>&, const Analysis* = nullptr,
                         const std::string& error = "");

// One result's JSON object: method, symmetric, A, K, criterion, iterations, gradient_norm, converged.
nlohmann::ordered_json result_json(const MethodResult&);

// The CSV columns a result fills: method,symmetric,A,K,criterion,iterations,gradient_norm,converged.
// Shared with the batch results, which put columns of their own around them.
std::string results_csv_header();
std::string results_csv_cells(const MethodResult&);
// The header and one row per method, each line ending in a newline; the standard error, interval
// and flagged columns follow, empty without an analysis that fills them.
// The last columns, `anchors` and `anchors_used`, hold the pairs given (anchor_pair_labels) and
// those the result used (anchors_used), as list cells.
std::string results_csv(const Linking&, const std::vector<MethodResult>&, const Analysis* = nullptr);

// The anchor pairs as the outputs name them: the FROM item's id, or FROM=TO where the ids differ.
std::vector<std::string> anchor_pair_labels(const Linking&);
// The pairs a result used: those the screen kept (every pair without a screen), less those its
// method leaves out (anchor_use).
std::vector<std::string> anchors_used(const Linking&, const Analysis*, const MethodResult&);

// The version of the fields of every JSON document and CSV file vordex writes (docs/schema/): the
// `schema_version` of each JSON document. It changes when a field is removed, renamed or retyped.
inline constexpr int kSchemaVersion = 1;

}  // namespace vordex::link
