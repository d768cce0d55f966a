// A chain run: every link of the plan linked with every method, each form's constants composed
// onto the base along its paths (with standard errors), and the simultaneous linking.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "chain/plan.h"
#include "engine/chain.h"
#include "engine/chain_delta.h"
#include "engine/haberman.h"
#include "engine/uncertainty.h"
#include "link/request.h"

namespace vordex::chain {

// The path rules and backward rules as the command line and the outputs name them.
struct PathRuleRow {
  link::PathRule rule;
  std::string_view token, help;
};
inline constexpr PathRuleRow kPathRules[] = {
    {link::PathRule::Shortest, "shortest", "the path of fewest links, the first in the plan's row order among equals"},
    {link::PathRule::Average, "average", "the equal-weight mean of every path's composed A and of its composed K"},
    {link::PathRule::Bisector, "bisector",
     "Holland and Strawderman's bisector of the paths' lines, weights (1 + A^2)^(-1/2)"},
    {link::PathRule::WeightedBisector, "weighted-bisector",
     "the bisector with the weights that minimise its delta variance (needs --se delta)"},
};
struct BackwardRuleRow {
  link::BackwardRule rule;
  std::string_view token, help;
};
inline constexpr BackwardRuleRow kBackwardRules[] = {
    {link::BackwardRule::Estimate, "estimate",
     "an hb or sl link a path takes against its row's direction is estimated again with FROM and TO swapped"},
    {link::BackwardRule::Invert, "invert", "every link a path takes against its row's direction is inverted"},
};
std::string_view rule_token(link::PathRule);
std::string_view rule_token(link::BackwardRule);
// The rule a --paths or --backward value names, case as given; the option's usage error otherwise.
link::PathRule path_rule_named(const std::string& value);
link::BackwardRule backward_rule_named(const std::string& value);

struct ChainOptions {
  bool pairwise = true;         // report the link methods (false: only the simultaneous ones asked)
  bool haberman = false, haberman_robust = false;
  link::PathRule rule = link::PathRule::Shortest;
  link::BackwardRule backward = link::BackwardRule::Estimate;
  link::SeKind se = link::SeKind::None;
  bool test_paths = false, test_identity = false;  // the delta method's Wald tests (--test)
  int bootstrap = 1000;
  std::uint64_t seed = 1;
  int threads = 1;
  const link::Cancel* cancel = nullptr;  // a stop asked: Cancelled before the next link or sample
};

// One plan row linked.
struct LinkRun {
  link::Linking linking;
  std::vector<link::MethodResult> results;  // solve's order: the methods, then their symmetric variants
  // With BackwardRule::Estimate, for a row some path takes against its direction: the row linked
  // with its files swapped (TO onto FROM), in the same order; empty otherwise.
  std::vector<link::MethodResult> reverse;
};

// Whether the links of method result m of every row, taken against their direction, are estimated
// with the files swapped (a characteristic curve method under BackwardRule::Estimate) or inverted.
bool estimated_backward(const std::vector<LinkRun>&, std::size_t m);

// One form onto the base by one link method.
struct FormResult {
  link::FormConstants constants;
  link::Spread se;  // NaN without --se
};

// The Wald test that a form's paths to the base give one (A, K): the differences of every path's
// constants from the first path's, with their delta covariance.
struct PathTest {
  std::size_t form = 0, paths = 0;
  link::WaldTest test;
};
// The Wald test that going round a ring of links gives A = 1, K = 0.
struct RingTest {
  link::Path ring;
  std::size_t start = 0;  // the form the ring starts and ends at
  link::Constants round;  // the constants composed round it
  link::WaldTest test;
};

// Every form by one link method (one entry of the links' results).
struct MethodChain {
  link::Method method = link::Method::MeanMean;
  bool symmetric = false;
  std::vector<FormResult> forms;  // by form index
  std::vector<PathTest> path_tests;  // --test paths: every form reached by two or more paths
  std::vector<RingTest> ring_tests;  // --test identity: every ring of links
};

// The standard errors of one simultaneous fit: the fit made again on every bootstrap sample of
// the links' anchor pairs, or without each anchor pair of each link in turn; or the delta method's
// (no refits).
struct FitSe {
  std::vector<link::Spread> forms;  // by form; the base 0
  int refits = 0, failed = 0;       // the refits made, and those that gave no fit
  std::string failure;              // the first that failed and why, in words (empty: none)
};

struct ChainResult {
  std::vector<LinkRun> links;                // by plan row
  std::vector<std::vector<link::Path>> paths;  // by form: every path to the base
  std::vector<MethodChain> chains;           // by link method
  std::vector<link::HabermanResult> simultaneous;  // haberman, then haberman-robust, as asked
  std::vector<FitSe> simultaneous_se;              // by simultaneous fit, with --se (any kind)
  std::vector<const link::ItemSource*> sources;    // by form: its items as read
  std::size_t files_read = 0;                      // item files read: each form's once
};

// The seed of plan row `row`'s bootstrap samples (row from 1): the row-th output of splitmix64
// seeded with the run's seed, so that every link has samples of its own and the same seed gives
// the same figures.
std::uint64_t row_seed(std::uint64_t seed, int row);

// Links every row (in parallel over `threads`), composes, adds the standard errors and the
// simultaneous fits. Errors of a row's files or options name the row.
ChainResult run_chain(const Plan&, const ChainOptions&);

// The standard errors of the simultaneous fits (`fits`, of those items): every refit on the
// anchor pairs a bootstrap sample of every row draws (plan row i's samples seeded by row_seed, as
// the link methods' are), or without each anchor pair of each row in turn, in parallel over the
// threads; a refit that fails (a form no longer joined to the base, a robust fit that does not
// settle, constants not finite) is left out and counted.
std::vector<FitSe> simultaneous_se(const Plan&, const link::CommonItems&, const std::vector<link::HabermanResult>& fits,
                                   const ChainOptions&);

// The items of every form as the simultaneous linking takes them.
link::CommonItems common_items(const Plan&, const ChainResult&);

}  // namespace vordex::chain
