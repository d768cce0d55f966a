// The conversions of one equating as a readable table, as JSON and as CSV rows.
#pragma once

#include <string>

#include "equate/equating.h"

namespace vordex::equate {

// What was equated, the link, the score ranges, then one section per method.
std::string equate_table(const Request&, const Loaded&, const Outcome&);

// {"link":{…},"from":{…},"to":{…},"tse":[{score,theta,equivalent,interpolated,converged[,se]}],
//  "ose":[{score,equivalent,from_freq,to_freq,eap,eap_sd[,se]}]}: one line, newline at the end.
std::string equate_json(const Request&, const Loaded&, const Outcome&);

// The header and one row per method and score.
std::string equate_csv_header();
std::string equate_csv_rows(const Outcome&);

}  // namespace vordex::equate
