// The results of a chain as a readable table, as a JSON document and as CSV rows.
#pragma once

#include <string>

#include "chain/network.h"
#include "chain/plan.h"

namespace vordex::chain {

// The name outputs give a simultaneous fit: "haberman" or "haberman-robust".
std::string simultaneous_name(const link::HabermanResult&);

// {"base", "paths", "links": [...], "forms": [...], "simultaneous": [...]}, one line.
std::string chain_json(const Plan&, const ChainResult&, const ChainOptions&);

// base,form,method,symmetric,A,K,path,links,paths,spread_A,spread_K,se_A,se_K: one row per form and
// method (the link methods, then the simultaneous ones).
std::string chain_csv(const Plan&, const ChainResult&, const ChainOptions&);

// One Wald test as the outputs list it: "paths" (a form's paths) or "identity" (a ring).
struct TestRow {
  std::string test, method;
  bool symmetric = false;
  std::string form;        // the form tested, or the form a ring starts at
  std::size_t paths = 0;   // paths compared
  std::string ring;        // the ring's forms, "A>B>C>A"
  link::Constants round;   // the constants round the ring
  link::WaldTest wald;
};
std::vector<TestRow> test_rows(const Plan&, const ChainResult&);
// test,method,symmetric,form,paths,ring,A,K,statistic,df,p_value: one row per test.
std::string tests_csv(const Plan&, const ChainResult&);
// The readable report: every link, every form onto the base by every method, the simultaneous
// fits' most drifting items.
std::string chain_table(const Plan&, const ChainResult&, const ChainOptions&);

// The forms of a path, from the form to the base, and its plan rows ("3+;1-": + forward, - backward).
std::vector<std::string> path_forms(const Plan&, std::size_t form, const link::Path&);
std::string path_rows(const Plan&, const link::Path&);

}  // namespace vordex::chain
