// One linking as the user asks for it (command line or manifest row), and its loading into a Problem.
#pragma once

#include <cstdint>
#include <atomic>
#include <exception>
#include <filesystem>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "engine/engine.h"
#include "engine/errors.h"
#include "engine/uncertainty.h"
#include "fileio/paths.h"
#include "itemio/calibration.h"
#include "itemio/format_items.h"
#include "itemio/item_table.h"
#include "itemio/mixed_table.h"
#include "link/anchors.h"
#include "link/chart.h"

namespace vordex::link {

// Every method, as --method lists them ("mm,ms,hb,sl"): the default. Without --method, the methods
// a model accepts of them.
std::string default_method_list();
std::vector<Method> default_methods(Model);

// The lowest and highest ability point.
struct Range {
  double lo = 0, hi = 0;
  bool operator==(const Range&) const = default;
};

// The limits of the option values.
inline constexpr int kMostPoints = 10000;                // ability points of a grid
inline constexpr int kDefaultPoints = 41, kDefaultHermitePoints = 30, kPlinkPoints = 40;
inline constexpr Range kDefaultRange{-4, 4};
inline constexpr int kMostItems = 100'000;               // items of a file, and anchors listed: no item
                                                         // file comes near; more is a typing error

// The most bootstrap samples a linking may ask for: 10^5 samples of a Haebara and Stocking-Lord
// linking take about a quarter of a minute on one core, and a batch repeats them on every row.
inline constexpr int kMaxBootstrapSamples = 100'000;

// The weights of the ability points: 1 at every point, the standard normal density summing to 1,
// or the Gauss-Hermite rule of the standard normal (its own nodes, no range).
enum class Weights { Uniform, Normal, GaussHermite };

// Another program whose conventions a run takes (--compat): every default below that program's.
enum class Compat { Plink, EquateIrt };

// The conventions where vordex and the peers differ, each its own option; not given: the --compat
// profile's, else vordex's (docs/behaviour.md lists them side by side).
struct Conventions {
  std::optional<bool> moment_categories;  // mm, ms pool nominal and mcm category slopes and -c/a
  std::optional<bool> sl_categories;      // sl takes nominal and mcm items, categories scored by position
  std::optional<bool> mcm_latent;         // hb compares an mcm item's latent category curve too
  std::optional<bool> shares_as_given;    // mcm latent shares used as read, not divided by their sum
  bool operator==(const Conventions&) const = default;
};


// Every option of one linking as a typed value. A Request starts at the defaults of the option
// table (link/options.h), which also parses every value into it.
struct Request {
  Request();
  std::string id;        // a manifest row's id
  std::string from, to;  // item file paths
  std::optional<Model> model;
  std::vector<AnchorEntry> anchors;                  // FROM positions and names; empty: not given
  std::optional<std::vector<AnchorEntry>> to_anchors;  // not given: the FROM positions and names
  std::string pairs;          // a CSV file of from,to item names: the anchor pairs
  bool strict_names = false;  // pairs made from positions must join items of the same name
  std::optional<std::vector<Method>> methods;        // not given: those the model accepts
  bool symmetric = false;
  std::optional<int> points;         // not given: kDefaultPoints, 30 Gauss-Hermite, 40 under --compat plink
  std::optional<Range> range;        // not given: -4:4 (none for Gauss-Hermite)
  std::optional<Weights> weights;    // not given: uniform, Gauss-Hermite under --compat equateirt
  std::optional<Compat> compat;
  Conventions conventions;
  bool from_normal = false, to_normal = false;  // slopes on the normal-ogive metric
  std::string from_format, to_format, categories;
  std::optional<NominalForm> from_form, to_form;  // nominal items read with a format
  int from_items = 0, to_items = 0;  // items of a file read with a format (0: counted)
  std::optional<Program> from_source, to_source;  // the calibration program that wrote the file; not
                                                  // given: the file's content says, or vordex's CSV
  std::optional<double> D, from_D, to_D;  // the scaling constant of both tests, of one; not given: 1
                                          // (1.702 on the normal metric)
  std::optional<char> sep, decimal;  // separator (',', ';', '\t') and decimal mark of CSV item files;
                                     // not given: as the header line shows
  SeKind se = SeKind::None;
  std::string from_cov, to_cov;         // covariance files of the item parameters (--se delta)
  CovParam cov_param = CovParam::Irt;   // their parameterisation
  int bootstrap = 0;  // at most kMaxBootstrapSamples
  std::uint64_t seed = 0;
  std::optional<double> screen;  // the robust-z cut; not given: no screening
  std::vector<Model> exclude_model;  // models whose anchors no method takes (--exclude-model nominal,mcm)
  bool anchors_optional = false;  // the linking is given (equate --A/--K): no anchors are read
  // A chain's plan row: anchors named by item (FROM names, TO names paired in order; TO names
  // empty: the same names), or, with match_names and no anchors, every FROM item whose name the
  // TO file holds, in FROM order.
  std::vector<std::string> anchor_names, to_anchor_names;
  bool match_names = false;
  // The outputs of `vordex link`.
  std::string json, csv, out, out_method, plot;
  // The picture's names of the two tests (empty: the files' base names) and its size.
  std::string label_from, label_to;
  PlotSize plot_size = PlotSize::Report;
  std::string report;  // the report page (HTML)
  bool verbose = false;  // the table lists every ability point of the grid
  // The bytes of standard input, when the command line names it ("-") as one of its input files
  // (claim_standard_input); an input named "-" is then read from them. A manifest's or a plan's
  // "-" is a file of that name.
  std::shared_ptr<const std::string> standard_input;
  bool operator==(const Request&) const = default;
};

// Of a command line's input files, each with the argument or option that names it ("FROM",
// "--pairs"), the one that names standard input ("-"), read whole into the request; none: nothing
// is read. Two of them naming it is a UsageError.
void claim_standard_input(Request&, const std::vector<std::pair<std::string, std::string>>& inputs);

// The argument or option of `inputs` that names standard input, or nothing; UsageError for two.
std::optional<std::string> standard_input_of(const std::vector<std::pair<std::string, std::string>>& inputs);

// Sets one option from its text, as typed after --NAME on the command line or in the manifest
// column NAME (no dashes, '-' or '_' alike); throws UsageError naming the option and the value.
void set_option(Request&, std::string_view name, std::string_view value);

// The grid a request asks for: its points, range and weights as given, else the --compat
// profile's (plink: 40 points; equateirt: Gauss-Hermite), else 41 uniform points on -4:4;
// Gauss-Hermite takes 30 points unless --points says, and no range (a UsageError with --range).
struct GridChoice {
  int points = kDefaultPoints;
  Range range = kDefaultRange;
  Weights weights = Weights::Uniform;
};
GridChoice grid_choice(const Request&);
Grid grid_of(const GridChoice&);

// A convention as the request resolves it: the option given, else the --compat profile's, else
// vordex's (false).
bool convention(const Request&, std::optional<bool> Conventions::*);
// The conventions a request takes that are not vordex's, by option and value ("sl-categories
// position"), for the table and the JSON: the --compat profile first when one is given, with the
// grid it set (points and weights the options do not give).
std::vector<std::string> conventions_used(const Request&);

// Reads both item files (relative paths against base_dir), picks and pairs the anchors, builds the
// grids; throws DataError naming the file, row and column, UsageError for bad option values.
Problem load(const Request&, const std::filesystem::path& base_dir);

// One test's items as read.
struct ItemSource {
  std::filesystem::path path;  // as opened
  std::string label;           // as named in messages (the path as given)
  ItemTable table;             // a CSV file: the layout read, slopes as in the file
  std::optional<MixedTable> mixed;  // a CSV file with a model column (then table is unused)
  std::optional<FormatLayout> layout;  // a file read with a format: how it was read
  std::vector<Item> items;     // every item, slopes times D (the logistic metric with D = 1)
  NameIndex names;             // the items' positions by name
  bool normal_metric = false;
  bool named = false;          // the file names its items (an item column, or R's row names)
  double D = 1;                // the scaling constant the file's slopes were estimated with
  std::optional<Program> program;  // the calibration program that wrote the file, if one did
  std::string calibration;     // a calibration program's file: what was read, as the table says it
  std::vector<std::string> notes;  // rows such a file passed over, with the reason
};

// The source's file again in the layout it was read in, with `item(i)` written for its i-th item
// (slopes as written, D divided out); `model` is the model it was read with, unless mixed.
std::string write_source(const ItemSource&, Model model, const ItemOfRow& item);

// What the link command needs beyond the problem: every item of both tests and the anchor positions.
// The tests' items are held as read and shared: the linkings of a run that name one file (a
// chain's two rows of a form, a batch's rows) hold one read of it, which none of them changes.
struct Linking {
  Model model = Model::ThreePL;  // as --model named it (unused when mixed)
  bool mixed = false;            // both files name each item's model in a model column
  std::size_t excluded = 0;      // anchor pairs --exclude-model dropped
  Problem problem;
  std::shared_ptr<const ItemSource> from, to;
  std::vector<std::size_t> from_anchors, to_anchors;  // 0-based positions, in pairing order
  std::string pairing;                 // how the pairs were made: by name, by position, from FILE
  std::vector<std::string> warnings;   // for standard error and the JSON: pairs whose names differ
  std::vector<std::string> notes;      // for standard error: columns ignored in an item file
  Weights weights = Weights::Uniform;  // of the grid
  std::vector<std::string> conventions;  // those not vordex's own, as conventions_used names them
};

// Item files already read within one run, by resolved path, size and time of last change (a file
// changed during the run is read again) and every option that changes what is read, so that a
// run naming one file in many linkings (the forms of a chain, the rows of a batch) reads and
// parses it once. Shared between threads: one reads a file while the others asking for it wait.
// A read that failed fails again, with the same error, for every linking that names it. At most
// `most` files are kept; beyond that the one kept longest is let go (a linking still using it
// keeps its share of it), so a batch of many different files holds only the latest. Every
// linking asking for a key gets the one read of it, shared, and never a copy.
class SourceCache {
 public:
  explicit SourceCache(std::size_t most = std::numeric_limits<std::size_t>::max()) : most_(most) {}
  std::shared_ptr<const ItemSource> get(const std::string& key, const std::function<ItemSource()>& read);
  std::size_t reads() const { return reads_.load(); }  // files read (or tried) so far
  // A file's name resolved, with its size and modification time now: its part of a key.
  fileio::ResolvedFile file(const std::filesystem::path& p) { return resolver_.resolve(p); }

 private:
  struct Entry {
    std::once_flag once;
    std::shared_ptr<const ItemSource> source;
    std::exception_ptr error;
  };
  std::size_t most_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Entry>> entries_;
  std::deque<std::string> order_;  // the keys, the one kept longest first
  std::atomic<std::size_t> reads_{0};
  fileio::PathResolver resolver_;  // each folder of the files resolved once
};

// The two item files of a linking as named: a request's own, or a chain's plan row's, whose
// other options many rows share.
struct ItemFiles {
  std::string from, to;
};

// Every file a linking reads: its item files, the categories, pairs and covariance files (relative
// ones against base, or as given for an empty base; "-" is standard input), each with the words a message names it by and `of`
// after them (" of row r1"). No output may replace one of them (cli::check_targets).
std::vector<cli::InputFile> input_files(const Request&, const std::filesystem::path& base, const std::string& of = "");
// The same with the item files given apart from the request's options.
std::vector<cli::InputFile> input_files(const Request&, const ItemFiles&, const std::filesystem::path& base,
                                        const std::string& of = "");

// With a cache, each item file is taken from it (read into it the first time).
Linking load_linking(const Request&, const std::filesystem::path& base_dir, SourceCache* cache = nullptr);
// The same with the item files given apart from the request's options (those of the request unused).
Linking load_linking(const Request&, const ItemFiles&, const std::filesystem::path& base_dir,
                     SourceCache* cache = nullptr);

// What the se, bootstrap, seed and screen options of a request ask for.
AnalysisOptions analysis_options(const Request&);

// Item numbers (1-based) of a list of positions such as "1-12,15" (a final colon is allowed); throws
// UsageError naming the option, also for an item name (parse_anchor_entries takes names too).
std::vector<std::size_t> parse_anchor_list(std::string_view text, std::string_view option);

// The methods of a list such as "mm,sl"; throws UsageError naming the option.
std::vector<Method> parse_methods(std::string_view text);

// The methods a request computes: those listed, else those its model accepts (without a model,
// every method).
std::vector<Method> requested_methods(const Request&);

// The scaling constant D of each test as the request sets it: --from-D / --to-D, else --D, else
// 1.702 for the normal metric, else 1. Throws UsageError when a D and the normal metric disagree,
// or when nominal items are given a D other than 1.
std::pair<double, double> scaling_constants(const Request&);

}  // namespace vordex::link
