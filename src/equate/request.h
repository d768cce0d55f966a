// One equating as the user asks for it: the link request it builds on, the equating's own options,
// and its loading into forms and populations on the TO scale.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/observed_score.h"
#include "engine/true_score.h"
#include "cli/options.h"
#include "link/options.h"
#include "link/request.h"

namespace vordex::equate {

struct Request;

// The options of vordex equate, in the order --help lists them: FROM and TO, the link's rows of
// kEquateCommand (files, model, anchors, grid, resampling), then the equating's own and its
// outputs. The equating's rows of kManifestColumn are also columns of a batch manifest (its --method
// is the row's `equate` cell, its --se the row's own se cell).
const cli::OptionTable<Request>& option_table();

struct Request {
  Request();  // the defaults of the option table
  link::Request link;                // files, model, anchors, scaling constants, grid, bootstrap and seed
  std::string link_method;           // a method name (cli/method_name.h) as the outputs write it
  bool link_method_given = false;
  std::optional<double> A, K;        // the linking given: no anchors needed
  bool tse = false, ose = false;     // --method tse,ose
  std::optional<link::LowScores> tse_low;  // not given: kolen, none under --compat equateirt
  // Conventions of the peers (not given: the --compat profile's, else vordex's): the observed-score
  // equivalent of the lowest score set to the lowest TO score (plink); the link estimated TO onto
  // FROM and inverted (equateIRT's pairing of the equatings of a direct link).
  std::optional<bool> ose_lowest, link_inverted;
  std::vector<double> true_scores;   // --true-scores: these scores alone (empty: every integer)
  bool true_scores_given = false;
  int score = 0;                     // 0: categories 0 ... k-1; 1: 1 ... k
  std::string exclude_items, to_exclude_items;  // items left out of the scores
  // normal, normal:MEAN,SD, gauss-hermite[:N] or a theta,weight file; pop1 "": not given (normal,
  // gauss-hermite under --compat equateirt), pop2 "": pop1's value
  std::string pop1, pop2;
  std::optional<bool> pop1_from;     // --pop1-scale from: population 1's points on the FROM scale; not
                                     // given: to, from under --compat equateirt (each form's own scale)
  double synthetic1 = 0, synthetic2 = 0;
  bool se_bootstrap = false;
  bool se_delta = false;  // the equivalents' delta standard errors (--from-cov, --to-cov)
  std::string json, csv, plot;       // the outputs of `vordex equate`
};

// Sets one option from its text (no dashes, '-' or '_' alike, as in a manifest column): the
// equating's own, or any of the link request's; throws UsageError naming the option and the value.
void set_option(Request&, std::string_view name, std::string_view value);

// Everything one equating needs, loaded.
struct Loaded {
  link::Linking linking;                       // the files, and the anchors when the link is computed
  std::vector<std::size_t> from_items, to_items;  // 0-based positions of the items scored
  link::Population pop1, pop2;                 // both on the TO scale once the link is known (pop1
                                               // carried then when given on the FROM scale)
  std::string pop1_text, pop2_text;            // as given, or the default taken
  bool pop1_from = false;                      // population 1 on the FROM scale, as resolved
  link::LowScores tse_low = link::LowScores::Kolen;  // as resolved
  bool ose_lowest = false, link_inverted = false;    // as resolved
};

// The checks of the options together that need no file (A with K, a computed or a given link,
// an equating listed, one scaling constant); throws UsageError. load makes them too.
void check_request(const Request&);

// Reads the files and populations and checks the options together; throws UsageError or DataError
// naming the file, row and column.
Loaded load(const Request&, const std::filesystem::path& base_dir);

// Every file an equating reads: the linking's (link::input_files) and the population files.
std::vector<cli::InputFile> input_files(const Request&, const std::filesystem::path& base, const std::string& of = "");

// The population of a --pop1/--pop2 value on the grid's points (normal) or from its file.
// A file named "-" is read from standard_input's bytes when they are given.
link::Population read_population(std::string_view value, std::string_view option, const std::vector<double>& grid,
                                 const std::filesystem::path& base_dir, const std::string* standard_input = nullptr);

// Positions (0-based) of the items a list names: item numbers and ranges (1-12) as for anchors,
// or item names as the file gives them; throws UsageError naming the option.
std::vector<std::size_t> listed_items(std::string_view list, std::string_view option, const std::vector<link::Item>& items,
                                      const std::string& label);

}  // namespace vordex::equate
