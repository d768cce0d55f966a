// The results of one linking as a readable table, as JSON and as CSV rows.
#pragma once

#include <string>
#include <vector>

#include "link/engine.h"
#include "link/request.h"

namespace vordex::link {

// "HB" or "HB symmetric": a method as named in the table and in messages.
std::string method_label(const MethodResult&);

// The readable report: what was linked, the grid and weights, one row per method.
std::string results_table(const Linking&, const std::vector<MethodResult>&);

// {"model":…,"from":…,"to":…,"grid":{…},"anchors":[…],"results":[…]}, one line, newline at the end.
std::string results_json(const Linking&, const std::vector<MethodResult>&);

// The CSV columns a result fills: method,symmetric,A,K,criterion,iterations,gradient_norm,converged.
// Shared with the batch results, which put columns of their own around them.
std::string results_csv_header();
std::string results_csv_cells(const MethodResult&);
// The header and one row per method, each line ending in a newline.
std::string results_csv(const std::vector<MethodResult>&);

}  // namespace vordex::link
