// Chains of links: constants composed along paths of a network of forms, the paths' average and
// spread, and the standard errors of composed constants from each link's own replicates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "engine/uncertainty.h"

namespace vordex::link {

// theta_TO = A theta_FROM + K: a link's constants, or a form's onto the base.
struct Constants {
  double A = 1, K = 0;
};

// `then` after `first`: (A2, K2) after (A1, K1) is (A2 A1, A2 K1 + K2).
Constants compose(Constants first, Constants then);
// A link used against its direction: (1/A, -K/A).
Constants backward(Constants);

// One link of a network: it carries form `from` onto form `to` (indices of the forms).
struct Edge {
  std::size_t from = 0, to = 0;
};

// One link used on a path, forward (from its FROM form to its TO form) or backward.
struct Step {
  std::uint32_t edge = 0;  // a plan holds far fewer links (8 bytes a step: a line of 1,000 forms has 500,000)
  bool forward = true;
  bool operator==(const Step&) const = default;
};
using Path = std::vector<Step>;  // from a form to the base, in the order the links are applied

// Most paths enumerated from one form; a network with more is refused (DataError), since its
// average would take longer to list than to read.
inline constexpr std::size_t kMostPaths = 10'000;

// The edges at each form, in edge order: the ones a form takes part in, either end (an edge
// joining a form to itself is at no form, since no path can use it).
class Adjacency {
 public:
  Adjacency(std::size_t forms, std::span<const Edge> edges);
  std::size_t forms() const { return start_.size() - 1; }
  std::span<const Edge> edges() const { return edges_; }
  std::span<const std::size_t> at(std::size_t form) const {
    return std::span<const std::size_t>(list_).subspan(start_[form], start_[form + 1] - start_[form]);
  }

 private:
  std::span<const Edge> edges_;
  std::vector<std::size_t> start_, list_;  // form f's edges: list_[start_[f] .. start_[f+1])
};

// Every simple path from `start` to `base` (no form visited twice; two edges joining the same
// forms give two paths), depth first, at each form trying its edges in their order: so the paths
// come in the lexicographic order of their edge numbers. The base's own path is the empty one.
// Each depth-first step scans only the edges at its form: the cost is the paths' total length
// times the forms' degree, and at most kMostPaths paths are listed.
std::vector<Path> all_paths(const Adjacency&, std::size_t start, std::size_t base);
std::vector<Path> all_paths(std::size_t forms, std::span<const Edge>, std::size_t start, std::size_t base);

// Every form's paths to `base`, as all_paths gives them (empty for a form that cannot reach it).
// A form whose one path crosses only bridges (edges on no cycle) has no other: its path is read
// off one breadth-first search from the base (the fewest links, the lowest edge numbers first),
// in O(forms + edges) for the whole network plus the path's length. Only forms with two or more
// paths, which the average and the spread need listed, are enumerated depth first.
std::vector<std::vector<Path>> paths_to_base(std::size_t forms, std::span<const Edge>, std::size_t base);

// The forms that can reach `base` through the edges (either direction), true by index.
std::vector<bool> reaching(std::size_t forms, std::span<const Edge>, std::size_t base);

// The constants of a path: its links composed in order, each forward or backward. A backward step
// takes reverse[e] (edge e estimated with its files swapped: its TO form onto its FROM form) where
// reverse is not empty, else edges[e] inverted.
Constants along(const Path&, std::span<const Constants> edges, std::span<const Constants> reverse = {});

// How a chain uses a characteristic curve link against its plan row's direction: estimated again
// with FROM and TO swapped, so its criterion is on the scale it goes to, or its constants inverted.
// (A moment link is inverted either way: the inverse of a moment link is the moment link the other
// way round.)
enum class BackwardRule { Estimate, Invert };

// Holland and Strawderman's bisector of lines theta_TO = A_j theta_FROM + K_j: each line weighted by
// w_j = (1 + A_j^2)^(-1/2) (the cosine of its angle with the theta_FROM axis), times extra[j] where
// `extra` is not empty; A = sum w_j A_j / sum w_j, K = sum w_j K_j / sum w_j. NaN for no lines.
Constants bisector(std::span<const Constants> lines, std::span<const double> extra = {});

// The path the shortest rule takes: the fewest links, the first enumerated among equals.
std::size_t shortest_path(std::span<const Path>);

// How a form's constants come from its paths: the shortest path's, the equal-weight mean of every
// path's composed A and composed K (each path counts once, whatever its length), or the bisector
// of the paths' lines.
// WeightedBisector: the bisector with the weights that minimise its variance (the delta method's:
// chain/network.cpp sets its value; form_constants gives the plain bisector for it).
enum class PathRule { Shortest, Average, Bisector, WeightedBisector };

struct FormConstants {
  Constants value;                        // by the rule
  Constants shortest, average, bisector;  // every rule's value
  double spread_A = 0, spread_K = 0;      // max - min over the paths
  std::vector<Constants> each;            // every path's constants, in path order
};
// `reverse` as for along.
FormConstants form_constants(std::span<const Path>, std::span<const Constants> edges, PathRule,
                             std::span<const Constants> reverse = {});

// The composed constants as a function of every edge's constants (one form, one rule).
using Composite = std::function<Constants(std::span<const Constants>)>;

// Bootstrap standard errors of a composite: replicate r links every edge e with its own sample,
// reps[e][r] (NaN where that linking failed); the composite of replicate r takes each edge's
// replicate r. SE is the replicates' standard deviation (divisor R - 1); a replicate whose
// composite is not finite is left out and counted failed. Percentile and basic intervals as for
// one link, around the composite of `full`.
Spread composed_bootstrap(const Composite&, std::span<const Constants> full,
                          const std::vector<std::vector<Constants>>& reps);

// Jackknife standard errors of a composite: loo[e][i] is edge e linked without its anchor i, the
// other edges at their full constants. The edges are independent linkings, so their delete-one
// variances add: SE^2 = sum_e (n_e - 1)/n_e sum_i (c_(e,i) - mean_e)^2. An edge the composite
// does not depend on adds nothing. Any leave-one-out composite not finite: no SE, counted failed.
// With twin > 0, edges e and e + twin (e < twin) are one linking estimated both ways: the same
// anchor is left out of both at once (loo[e][i] with loo[e + twin][i]; an empty loo[e + twin]
// leaves edge e on its own).
Spread composed_jackknife(const Composite&, std::span<const Constants> full,
                          const std::vector<std::vector<Constants>>& loo, std::size_t twin = 0);

// Bootstrap standard errors of a fit made again on every sample: fits[r] the constants of sample
// r's refit (NaN where it failed, counted failed and left out). SE is the usable refits' standard
// deviation (divisor R - 1), none with fewer than two; percentile and basic intervals around `full`.
Spread refit_bootstrap(std::span<const Constants> fits, Constants full);

// The grouped delete-one jackknife of a fit made again without each anchor of each edge in turn:
// loo[e][i] the refit without anchor i of edge e. The edges' anchor sets are independent samples,
// so SE^2 = sum_e (n_e - 1)/n_e sum_i (c_(e,i) - mean_e)^2. Any refit not finite: no SE, counted
// failed.
Spread refit_jackknife(const std::vector<std::vector<Constants>>& loo);

}  // namespace vordex::link
