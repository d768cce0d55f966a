// One equating as asked for: its own options checked one by one, the link request under them, and
// the files, item lists and populations read.
#include "equate/request.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "cli/method_name.h"
#include "engine/quadrature.h"
#include "fileio/bounded_read.h"
#include "fileio/position.h"
#include "itemio/csv.h"

namespace vordex::equate {

using link::DataError;
using link::lower;
using link::trim;
using link::UsageError;

namespace {

using cli::parse_real;
using cli::refuse;
using S = std::string_view;

// A number of a list, blanks around it dropped.
bool real_cell(std::string_view s, double& out) { return parse_real(trim(s), out); }

// The mean and SD of a population value normal:MEAN,SD (key: pop1 or pop2): the mean within the
// ability points' limit, the locations' (engine.h), and a positive SD no larger; else a UsageError.
std::pair<double, double> normal_parameters(std::string_view key, std::string_view value) {
  // The substr relies on the value starting with normal: once trimmed and lower-cased. Both
  // callers test that prefix first; a shorter text would make substr throw std::out_of_range
  // instead of a UsageError.
  const std::string v = lower(trim(value));
  std::vector<std::string> parts = cli::split_list(v.substr(std::string_view("normal:").size()), ',');
  double m = 0, sd = 0;
  // Writing the test as !(sd > 0) turns away NaN as well as 0 and negative values. For
  // normal:0.5,1.2 the parts are 0.5 and 1.2, giving m = 0.5 and sd = 1.2.
  if (parts.size() != 2 || !parse_real(parts[0], m) || !parse_real(parts[1], sd) || !(sd > 0))
    refuse(key, value, "expected normal:MEAN,SD with a positive SD, such as normal:0.5,1.2");
  const std::string limit = link::format_number(link::kMaxLocation);
  if (std::fabs(m) > link::kMaxLocation || sd > link::kMaxLocation)
    refuse(key, value, "the mean lies in [-" + limit + ", " + limit + "] and the SD in (0, " + limit + "]");
  return {m, sd};
}

constexpr std::string_view kHermite = "gauss-hermite";

// The nodes of a gauss-hermite[:N] population (key: pop1 or pop2), or nothing for another value.
std::optional<int> hermite_points(std::string_view key, std::string_view value) {
  // There are three outcomes: a node count, nothing when the text is another kind of population,
  // and a refusal when the prefix is there but N is bad. Callers can therefore read nothing as
  // "try the next form".
  const std::string v = lower(trim(value));
  if (v == kHermite) return link::kDefaultHermitePoints;
  // The colon is part of the prefix, so gauss-hermite30 does not match and goes on to be taken as
  // a file name.
  if (v.rfind(std::string(kHermite) + ":", 0) != 0) return std::nullopt;
  int n = 0;
  // The substr skips the 13 characters of the name and the colon, so gauss-hermite:41 leaves 41.
  // The range is tested only after the parse has succeeded, when n holds a real value.
  if (!cli::parse_integer(std::string_view(v).substr(kHermite.size() + 1), n) || n < 1 || n > link::kMostHermitePoints)
    refuse(key, value, "expected gauss-hermite:N with N from 1 to " + std::to_string(link::kMostHermitePoints));
  return n;
}

// normal, normal:MEAN,SD, gauss-hermite[:N] or a file name: checked where no file is needed.
void check_population(std::string_view key, std::string_view value) {
  // Both helpers are called here only for the refusal they may throw, and their results are
  // dropped. Plain normal and file names pass untouched; a file is first opened in
  // read_population.
  std::string v = lower(trim(value));
  if (v.empty()) refuse(key, value, "expected normal, normal:MEAN,SD, gauss-hermite[:N] or a CSV file theta,weight");
  if (v.rfind("normal:", 0) == 0) normal_parameters(key, value);
  hermite_points(key, value);
}

// A normal population on the grid; a usage error naming the option when its density is 0 at every
// point (a mean many SDs beyond the grid), where the weights would have no sum to divide by.
link::Population normal_on_grid(std::string_view key, std::string_view value, const std::vector<double>& grid,
                                double mean, double sd) {
  // The DataError of normal_population knows nothing of the option, so it is turned into a refusal
  // that names it. With mean 5, SD 0.01 and a grid ending at 4, the nearest point is 100 SDs away
  // and exp(-5000) underflows to 0 in a double. The message reads both ends of the grid, so the
  // grid must not be empty.
  try {
    return link::normal_population(grid, mean, sd);
  } catch (const DataError&) {
    refuse(key, value, "the normal density is 0 at every ability point of the grid (" + link::format_number(grid.front()) +
                        " to " + link::format_number(grid.back()) + "): the mean lies too many SDs away; set "
                        "another mean or SD, or --range");
  }
}

std::string read_file(const std::filesystem::path& path, const std::string& label, const std::string* standard_input) {
  // The label is the value as typed, while path may already be joined to a base folder, so only
  // the label can show that standard input was meant. With no bytes passed in, the path is opened
  // like any other file.
  if (standard_input && label == fileio::kStandardInput) return *standard_input;
  std::error_code ec;
  // On some platforms a folder opens as a stream and fails only when read, so it is caught first
  // with a clearer message. The error_code form does not throw for a missing path, which then
  // fails at the open below.
  if (std::filesystem::is_directory(path, ec)) throw DataError(label + ": is a folder, not a population file");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw DataError(label + ": cannot be opened (" + std::string(std::strerror(errno)) + ")");
  constexpr std::uintmax_t kMostBytes = 64u << 20;  // far beyond any population of points
  // The size is asked before reading so that an oversized file is refused without being loaded.
  // When the size cannot be determined, ec is set and the limit is not applied.
  std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (!ec && size > kMostBytes) throw DataError(label + ": too large for a population file (over 64 MiB)");
  std::ostringstream s;
  // Inserting an empty buffer sets failbit on s, not on in, so an empty file comes back as an
  // empty string rather than as a read failure.
  s << in.rdbuf();
  if (in.bad()) throw DataError(label + ": read failed");
  return s.str();
}


// A setter that parses a real number: "expected a number" otherwise.
double number(S n, S v) {
  double x = 0;
  if (!parse_real(trim(v), x)) refuse(n, v, "expected a number");
  return x;
}

// The row takes this function in place of a fixed help text because the list of names comes from
// method_names_listed at run time.
std::string link_method_help() {
  return "the linking computed from the anchors: " + cli::method_names_listed() + "\n(default {default})";
}

using cli::Arity;
constexpr unsigned kEquate = cli::kEquateCommand | cli::kManifestColumn;

// The equating's own options: the linking computed or given, the equatings and the scores.
std::vector<cli::Option<Request>> equating_rows() {
  // In each row the head holds the name, the value's placeholder, the help text or a function
  // giving it, the default, and where the option is accepted; the setter follows. An empty default
  // means "not given", and the setters of such rows turn a blank value back into that state.
  return {
      {{"link-method", "METHOD", "", link_method_help, "sl", kEquate},
       [](Request& r, S n, S v) {
         const std::optional<cli::MethodName> m = cli::parse_method_name(v);
         if (!m) refuse(n, v, "expected one of " + cli::method_names_listed());
         // The parsed name is stored in the spelling of method_name_text, not as typed, so the
         // outputs show one form. load parses this text again to get the method and its symmetric
         // flag.
         r.link_method = cli::method_name_text(*m);
         r.link_method_given = true;
       }},
      {{"A", "VALUE", "the linking given: slope A of theta(TO) = A * theta(FROM) + K (with --K; no anchors needed)",
        nullptr, "", kEquate},
       [](Request& r, S n, S v) {
         // A blank value clears A, so an empty manifest cell means that no linking is given
         // instead of failing as a number.
         if (trim(v).empty()) return r.A.reset();
         const double x = number(n, v);
         if (!(x > 0)) refuse(n, v, "A must be above 0");
         r.A = x;
       }},
      {{"K", "VALUE", "the linking given: intercept K (with --A)", nullptr, "", kEquate},
       [](Request& r, S n, S v) { r.K = trim(v).empty() ? std::nullopt : std::optional(number(n, v)); }},
      // A batch row names its equatings in its `equate` cell (its `method` cell is the link's).
      {{"method", "LIST", "equatings to compute: tse (true score), ose (observed score) or tse,ose (default)", nullptr,
        "tse,ose", cli::kEquateCommand},
       [](Request& r, S n, S v) {
         // Both flags are cleared first so that a new list replaces the default tse,ose instead of
         // adding to it. The flags then also detect repeats: in tse,tse the second entry finds its
         // flag already set and is refused.
         r.tse = r.ose = false;
         for (const std::string& m : cli::split_list(lower(v))) {
           // refuse throws, so the r.tse after the comma only gives the expression the type bool&
           // and is not reached as a slot.
           bool& slot = m == "tse" ? r.tse : m == "ose" ? r.ose : (refuse(n, v, "expected tse, ose or tse,ose"), r.tse);
           if (slot) refuse(n, v, "'" + m + "' is listed twice");
           slot = true;
         }
       }},
      {{"tse-low", "RULE",
        "true scores at or below the lowest expected score: kolen (Kolen's line, default) or none\n"
        "(no equivalent; the default under --compat equateirt)",
        nullptr, "", kEquate},
       [](Request& r, S n, S v) {
         const std::string m = lower(trim(v));
         // Not given stays distinct from kolen, because load fills an empty optional from the
         // --compat profile while an explicit kolen overrides that profile.
         if (m.empty()) r.tse_low = std::nullopt;
         else if (m == "kolen") r.tse_low = link::LowScores::Kolen;
         else if (m == "none") r.tse_low = link::LowScores::None;
         else refuse(n, v, "expected kolen or none");
       }},
      {{"ose-lowest", "RULE",
        "the observed-score equivalent of the lowest score: kolen (Kolen and Brennan's eq. 2.17,\n"
        "default) or lowest (the lowest TO score, as plink; the default under --compat plink)",
        nullptr, "", kEquate},
       [](Request& r, S n, S v) { r.ose_lowest = cli::parse_choice(n, v, "kolen", "lowest"); }},
      {{"link-direction", "RULE",
        "from-to (the link estimated FROM onto TO, default) or inverted (estimated TO onto FROM\n"
        "and inverted, pairing the equatings as equateIRT does; the default under --compat equateirt)",
        nullptr, "", kEquate},
       [](Request& r, S n, S v) { r.link_inverted = cli::parse_choice(n, v, "from-to", "inverted"); }},
      {{"true-scores", "LIST", "equate these true scores only (such as 2.5,10,17.25; default every integer score)",
        nullptr, "", kEquate},
       [](Request& r, S n, S v) {
         // The old list is dropped before parsing, so a repeated option replaces the scores. A
         // blank value leaves the list empty with true_scores_given false, which brings back every
         // integer score.
         r.true_scores.clear();
         r.true_scores_given = !trim(v).empty();
         if (!r.true_scores_given) return;
         for (const std::string& s : cli::split_list(v)) {
           double x = 0;
           if (!parse_real(s, x)) refuse(n, v, "'" + s + "' is not a number; expected a list such as 2.5,10,17.25");
           r.true_scores.push_back(x);
         }
         constexpr std::size_t kMostScores = 100'000;  // more is a typing error
         // The message quotes only the first 40 characters, since a list this long would otherwise
         // fill the screen.
         if (r.true_scores.size() > kMostScores)
           refuse(n, v.substr(0, 40), "more than " + std::to_string(kMostScores) + " scores listed");
       }},
      {{"score", "0|1", "category scores: 0 (0 ... k-1, dichotomous 0/1; default) or 1 (1 ... k for every item)",
        nullptr, "0", kEquate},
       [](Request& r, S n, S v) {
         const std::string m = trim(v);
         if (m == "0") r.score = 0;
         else if (m == "1") r.score = 1;
         else refuse(n, v, "expected 0 (categories 0 ... k-1) or 1 (1 ... k)");
       }},
      {{"exclude-items", "LIST",
        "FROM items left out of the scores, by number (1-12,15) or name (such as an external anchor)", nullptr, "",
        kEquate},
       [](Request& r, S, S v) { r.exclude_items = trim(v); }},
      {{"to-exclude-items", "LIST", "TO items left out of the scores (default: the --exclude-items list)", nullptr, "",
        kEquate},
       [](Request& r, S, S v) { r.to_exclude_items = trim(v); }},
  };
}

// The populations the observed scores are equated on, and the synthetic population's weights.
std::vector<cli::Option<Request>> population_rows() {
  return {
      {{"pop1", "POP",
        "population 1 (took FROM): normal (on the grid points, default), normal:MEAN,SD,\n"
        "gauss-hermite[:N] (the N-node rule of the standard normal, N 30 by default; the default\n"
        "under --compat equateirt) or a CSV file theta,weight; on the TO scale",
        nullptr, "", kEquate},
       [](Request& r, S n, S v) {
         // The check runs before the assignment, so a refused value leaves the old one in place.
         // The text is stored trimmed, which lets load test pop1.empty(), and in its own case
         // because it may be a file name.
         if (!trim(v).empty()) check_population(n, trim(v));
         r.pop1 = trim(v);
       }},
      {{"pop1-scale", "SCALE",
        "to (default) or from: population 1's points are on the FROM scale, carried by A theta + K\n"
        "(from under --compat equateirt)",
        nullptr, "", kEquate},
       [](Request& r, S n, S v) {
         const std::string m = lower(trim(v));
         // An empty optional leaves the scale to load, which takes from under the equateIRT
         // profile and to otherwise.
         if (m.empty()) r.pop1_from = std::nullopt;
         else if (m == "to" || m == "from") r.pop1_from = m == "from";
         else refuse(n, v, "expected to or from");
       }},
      {{"pop2", "POP", "population 2 (took TO), on the TO scale (default: the --pop1 value)", nullptr, "", kEquate},
       [](Request& r, S n, S v) {
         if (!trim(v).empty()) check_population(n, trim(v));
         r.pop2 = trim(v);
       }},
      {{"synthetic", "W1,W2", "weights of populations 1 and 2 in the synthetic population (default 0.5,0.5)", nullptr,
        "0.5,0.5", kEquate},
       [](Request& r, S n, S v) {
         const std::vector<std::string> parts = cli::split_list(v);
         double a = 0, b = 0;
         // Both numbers are parsed into locals and checked as a pair before either is stored, so a
         // refusal cannot leave one new weight beside one old. The weights are stored as typed,
         // with no rescaling here.
         if (parts.size() != 2 || !parse_real(parts[0], a) || !parse_real(parts[1], b) || !link::synthetic_weights_valid(a, b))
           refuse(n, v, "expected W1,W2, two weights at or above 0, not both 0 and with a finite sum, such as 0.5,0.5");
         r.synthetic1 = a;
         r.synthetic2 = b;
       }},
  };
}

// The equating's standard errors and the outputs of `vordex equate`.
std::vector<cli::Option<Request>> output_rows() {
  return {
      // A batch row's equivalents follow its own se cell.
      {{"se", "METHOD",
        "standard errors of the equivalents: bootstrap (the link's anchor samples, --bootstrap, --seed)\n"
        "or delta (from the item parameters' covariance, --from-cov, --to-cov)",
        nullptr, "", cli::kEquateCommand},
       [](Request& r, S n, S v) {
         // One text sets both flags, so at most one is on after this setter and a blank value
         // switches both off. jackknife has its own message because it is refused for the
         // equivalents specifically.
         const std::string m = lower(trim(v));
         if (m == "jackknife") refuse(n, v, "the equivalents take bootstrap or delta standard errors only");
         if (!m.empty() && m != "bootstrap" && m != "delta") refuse(n, v, "expected bootstrap or delta");
         r.se_bootstrap = m == "bootstrap";
         r.se_delta = m == "delta";
       }},
      {{"json", "FILE|-", "write the conversions as JSON to FILE, or to standard output with -", nullptr, "",
        cli::kEquateCommand},
       [](Request& r, S, S v) { r.json = std::string(v); }},
      {{"csv", "FILE|-", "write one CSV row per method and score to FILE, or to standard output with -", nullptr, "",
        cli::kEquateCommand},
       [](Request& r, S, S v) { r.csv = std::string(v); }},
      {{"plot", "FILE.svg", "draw the conversions and their differences from the score as an SVG picture", nullptr, "",
        cli::kEquateCommand},
       [](Request& r, S, S v) { r.plot = std::string(v); }},
  };
}

cli::OptionTable<Request> make_table() {
  std::vector<cli::Option<Request>> files = {
      {{"from", "FILE", "item file of the test whose scores are converted (- for standard input)", nullptr, "", cli::kEquateCommand,
        Arity::Positional},
       [](Request& r, S, S v) { r.link.from = std::string(v); }},
      {{"to", "FILE", "item file of the test whose scores they are converted to (- for standard input)", nullptr, "", cli::kEquateCommand,
        Arity::Positional},
       [](Request& r, S, S v) { r.link.to = std::string(v); }},
  };
  // The link's rows are written for a link::Request. This accessor lets the lifted rows work on
  // the link member of the equating's Request, so those options need no second definition here.
  const auto link_part = [](Request& r) -> link::Request& { return r.link; };
  return cli::OptionTable<Request>(cli::joined<Request>(
      {files, link::option_table().lifted<Request>(cli::kEquateCommand, cli::kEquateCommand, link_part),
                                                   equating_rows(), population_rows(), output_rows()}));
}

}  // namespace

const cli::OptionTable<Request>& option_table() {
  // The table is built on first use and then shared, and C++ makes that initialisation safe
  // between threads. make_table must not construct a Request, since the constructor calls back
  // into this function while the static is still being initialised.
  static const cli::OptionTable<Request> kTable = make_table();
  return kTable;
}

Request::Request() {
  // The defaults pass through the same setters as typed values, so the default sl also switches on
  // link_method_given. The reset therefore has to come after this call, or check_request would
  // refuse every request with --A and --K.
  option_table().apply_defaults(*this);
  link_method_given = false;  // the default method is not a method asked for
}

void set_option(Request& r, std::string_view name, std::string_view value) {
  const unsigned own = cli::kEquateCommand | cli::kManifestColumn;
  // The positional from and to are excluded by their arity and go on to link::set_option, as does
  // any name this table does not have under these two masks.
  if (const cli::Option<Request>* row = option_table().find(name, own); row && row->head.arity != cli::Arity::Positional)
    cli::OptionTable<Request>::set_row(*row, r, value);
  else
    link::set_option(r.link, name, value);
}

std::vector<cli::InputFile> input_files(const Request& r, const std::filesystem::path& base, const std::string& of) {
  std::vector<cli::InputFile> out = link::input_files(r.link, base, of);
  for (const std::string* pop : {&r.pop1, &r.pop2}) {
    const std::string p = trim(*pop);
    if (p.empty() || lower(p) == "normal" || lower(p).rfind("normal:", 0) == 0) continue;
    const std::filesystem::path path(p);
    // The dash stays as typed because joining it to base would make it look like an ordinary file
    // of that name in the folder. Relative names are taken from base, as read_population does with
    // its base_dir.
    out.push_back({p == fileio::kStandardInput || path.is_absolute() || base.empty() ? path : base / path,
                   "a population file" + of});
  }
  return out;
}

link::Population read_population(std::string_view value, std::string_view option, const std::vector<double>& grid,
                                 const std::filesystem::path& base_dir, const std::string* standard_input) {
  // Two copies are kept: l is lower-cased for recognising keywords, while v keeps its case for the
  // file name and the messages.
  std::string v = trim(value);
  std::string l = lower(v);
  // refuse takes the option name without dashes, so option must come in with its two leading
  // dashes: --pop1 becomes pop1.
  const std::string_view key = option.substr(2);
  if (l == "normal") return normal_on_grid(key, v, grid, 0, 1);
  // A Gauss-Hermite population brings its own points, so the grid passed in is ignored for it. The
  // nodes and weights still go through the same normalisation as a file's.
  if (const std::optional<int> n = hermite_points(key, v)) {
    const link::Grid g = link::gauss_hermite_grid(*n);
    return link::normalised_population(g.points, g.weights);
  }
  if (l.rfind("normal:", 0) == 0) {
    const auto [m, sd] = normal_parameters(key, v);
    return normal_on_grid(key, v, grid, m, sd);
  }
  std::filesystem::path path = std::filesystem::path(v).is_absolute() ? std::filesystem::path(v) : base_dir / v;
  std::vector<link::CsvRecord> recs;
  // Only CsvError is translated here, to add the file name to the line it carries. The DataErrors
  // of read_file and of the text check already name the file and pass through unchanged.
  try {
    const std::string text = read_file(path, v, standard_input);
    if (std::optional<std::string> why = link::not_text(text)) throw DataError(v + ":1: " + *why);
    recs = link::parse_csv(text);
  } catch (const link::CsvError& e) {
    throw DataError(fileio::at_line(v, e.line) + ": " + e.reason);
  }
  if (recs.empty()) throw DataError(v + ": empty; expected a header theta,weight and one row per point");
  int theta_col = -1, weight_col = -1;
  // Columns are found by name, so their order is free and others are ignored: id,Weight,theta
  // gives weight_col 1 and theta_col 2. If a name appears twice, the last column wins.
  for (std::size_t c = 0; c < recs[0].fields.size(); ++c) {
    std::string h = lower(trim(recs[0].fields[c]));
    if (h == "theta") theta_col = int(c);
    if (h == "weight") weight_col = int(c);
  }
  if (theta_col < 0 || weight_col < 0)
    throw DataError(fileio::at_line(v, recs[0].line) + ": the header needs the columns theta and weight");
  std::vector<double> theta, weight;
  for (std::size_t i = 1; i < recs.size(); ++i) {
    const link::CsvRecord& rec = recs[i];
    // Equal cell counts are what make the column positions found in the header valid for this row;
    // without this check a short row would be indexed past its end.
    if (rec.fields.size() != recs[0].fields.size())
      throw DataError(fileio::at_line(v, rec.line) + ": " + std::to_string(rec.fields.size()) +
                      " cells, the header has " + std::to_string(recs[0].fields.size()));
    double t = 0, w = 0;
    // Each tuple carries a pointer, so although the loop variables are copies the parsed numbers
    // land in t and w. Theta comes first, so it is the one reported when both cells are bad.
    for (auto [col, slot, what] : {std::tuple{theta_col, &t, "theta"}, std::tuple{weight_col, &w, "weight"}})
      if (!real_cell(rec.fields[std::size_t(col)], *slot))
        throw DataError(fileio::at_line(v, rec.line) + ": column " + std::to_string(col + 1) + " (" + what +
                        "): '" + rec.fields[std::size_t(col)] + "' is not a finite number");
    // A weight of 0 is accepted for a single point; only negative ones are refused row by row.
    if (w < 0)
      throw DataError(fileio::at_line(v, rec.line) + ": column " + std::to_string(weight_col + 1) +
                      " (weight): a weight below 0");
    // The locations' limit of the item files (engine.h): beyond it the score probabilities at the
    // point overflow, and every observed-score row would be not a number.
    if (std::fabs(t) > link::kMaxLocation)
      throw DataError(fileio::at_line(v, rec.line) + ": column " + std::to_string(theta_col + 1) + " (theta): '" +
                      trim(rec.fields[std::size_t(theta_col)]) + "': a point lies in [-" +
                      link::format_number(link::kMaxLocation) + ", " + link::format_number(link::kMaxLocation) + "]");
    theta.push_back(t);
    weight.push_back(w);
  }
  if (theta.empty()) throw DataError(v + ": no points below the header");
  // normalised_population sees just the two vectors, so its message cannot name the file and the
  // name is added on the way out.
  try {
    return link::normalised_population(std::move(theta), std::move(weight));
  } catch (const DataError& e) {
    throw DataError(v + ": " + e.what());
  }
}

std::vector<std::size_t> listed_items(std::string_view list, std::string_view option, const std::vector<link::Item>& items,
                                      const std::string& label) {
  std::vector<std::size_t> out;
  std::string opt(option);
  for (const std::string& entry : cli::split_list(list, ',')) {
    if (entry.empty()) cli::refuse(option.substr(2), list, "an empty entry");
    // Digits, dashes and blanks alone make an entry a candidate for a number or range; anything
    // else can only be an item name.
    bool numeric = std::all_of(entry.begin(), entry.end(), [](char c) {
      return std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == ' ';
    });
    // A name the file gives wins over the same text read as a number.
    auto named = std::find_if(items.begin(), items.end(), [&](const link::Item& it) { return it.id == entry; });
    // An entry such as 1-12 is read as a range even if an item bears that name. A plain 7 goes the
    // other way: if the third item is named 7, the entry gives position 2, not position 6.
    if (named != items.end() && !(numeric && entry.find('-') != std::string::npos)) {
      out.push_back(std::size_t(named - items.begin()));
      continue;
    }
    if (!numeric)
      cli::refuse(option.substr(2), list, label + " has no item named '" + entry + "'");
    for (std::size_t n : link::parse_anchor_list(entry, opt.substr(2))) {
      // Item numbers count from 1, so n equal to the item count is still valid: of 12 items, 12
      // passes and becomes position 11, while 13 is refused.
      if (n > items.size())
        throw UsageError(opt + ": item " + std::to_string(n) + " is beyond the " + std::to_string(items.size()) +
                         " items of " + label);
      out.push_back(n - 1);
    }
  }
  // Sorting serves two needs: adjacent_find sees only neighbouring repeats, and load runs a binary
  // search on the result. The list 1-3,2 gives 0, 1, 1, 2, so the second item is reported, as it
  // would be if listed once by name and once by number.
  std::sort(out.begin(), out.end());
  if (std::adjacent_find(out.begin(), out.end()) != out.end())
    cli::refuse(option.substr(2), list, "item " + items[*std::adjacent_find(out.begin(), out.end())].id + " is listed twice");
  return out;
}

void check_request(const Request& r) {
  // Either value alone counts as given, so that a lone --A or --K reaches the error below instead
  // of being ignored in favour of a computed link.
  const bool given = r.A.has_value() || r.K.has_value();
  if (given && !(r.A && r.K)) throw UsageError("--A and --K give the linking together: one of them is missing");
  if (given && r.link_method_given)
    throw UsageError("--link-method computes the linking and --A/--K give it: use one or the other");
  if (!r.tse && !r.ose) throw UsageError("--method lists no equating");
  // The constants returned are dropped; the call is made for the exception it throws when the
  // options conflict.
  link::scaling_constants(r.link);  // one scaling constant for each test
}

Loaded load(const Request& r, const std::filesystem::path& base_dir) {
  check_request(r);
  // After check_request, A and K are either both set or both empty, so given now means a complete
  // linking.
  const bool given = r.A.has_value() || r.K.has_value();
  if (given && !r.link.anchors.empty())
    throw UsageError("--anchors computes the linking and --A/--K give it: use one or the other");
  if (given && r.se_bootstrap) throw UsageError("--se bootstrap resamples the anchors of a computed linking, not a given --A/--K");

  // The request is const, so the method and the anchor rule go into a copy. Anchors become
  // optional only when A and K supply the linking.
  link::Request lr = r.link;
  lr.anchors_optional = given;
  // link_method is a public field that can be filled without its setter, so the name is checked
  // again before it is dereferenced.
  const std::optional<cli::MethodName> method = cli::parse_method_name(r.link_method);
  if (!method) throw UsageError("--link-method '" + r.link_method + "': expected one of " + cli::method_names_listed());
  lr.symmetric = method->symmetric;
  lr.methods = std::vector<link::Method>{method->method};

  Loaded L;
  L.linking = link::load_linking(lr, base_dir);
  const link::Linking& lk = L.linking;  // the scaling constants (--D, --from-D, --to-D) applied

  auto scored = [&](const std::string& list, const char* option, const link::ItemSource& src) {
    // left must be sorted for the binary search below, which listed_items guarantees. With five
    // items and the list 1-2, left is 0, 1 and kept is 2, 3, 4, so kept is in ascending order too.
    std::vector<std::size_t> left = trim(list).empty() ? std::vector<std::size_t>() : listed_items(list, option, src.items, src.label);
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < src.items.size(); ++i)
      if (!std::binary_search(left.begin(), left.end(), i)) kept.push_back(i);
    if (kept.empty()) throw UsageError(std::string(option) + " leaves no item of " + src.label + " to score");
    return kept;
  };
  L.from_items = scored(r.exclude_items, "--exclude-items", *lk.from);
  // Without a list of its own, TO takes the text of FROM's list, not its positions, so a name in
  // it is looked up again among the TO items. The option passed on follows the same choice, so an
  // error names the option the user typed.
  const std::string& to_list = trim(r.to_exclude_items).empty() ? r.exclude_items : r.to_exclude_items;
  L.to_items = scored(to_list, trim(r.to_exclude_items).empty() ? "--exclude-items" : "--to-exclude-items", *lk.to);
  // The size limits of a scored form, before the link is computed.
  for (auto [kept, src, side] : {std::tuple{&L.from_items, lk.from.get(), "FROM"}, std::tuple{&L.to_items, lk.to.get(), "TO"}}) {
    // Only the items kept are copied and checked, so items left out of the scores do not count
    // towards the limits of the form.
    std::vector<link::Item> items;
    items.reserve(kept->size());
    for (std::size_t i : *kept) items.push_back(src->items[i]);
    link::check_form_size(items, side);
  }

  // For each convention an explicit option wins, then the profile, then the default. Under
  // equateIRT with nothing else given, tse_low is None, link_inverted is true and ose_lowest is
  // false.
  const bool plink = r.link.compat == link::Compat::Plink, irt = r.link.compat == link::Compat::EquateIrt;
  L.tse_low = r.tse_low ? *r.tse_low : irt ? link::LowScores::None : link::LowScores::Kolen;
  L.ose_lowest = r.ose_lowest ? *r.ose_lowest : plink;
  L.link_inverted = r.link_inverted ? *r.link_inverted : irt;
  // Populations matter only to observed-score equating, so a run with tse alone opens no
  // population file and leaves both texts empty.
  if (r.ose) {
    const std::vector<double>& grid = lk.problem.to_grid.points;
    const bool equateirt = r.link.compat == link::Compat::EquateIrt;
    L.pop1_text = !r.pop1.empty() ? r.pop1 : equateirt ? std::string(kHermite) : "normal";
    // pop2 falls back to the resolved text of pop1, so it also follows the default of the --compat
    // profile.
    L.pop2_text = trim(r.pop2).empty() ? L.pop1_text : r.pop2;
    L.pop1_from = r.pop1_from ? *r.pop1_from : equateirt;
    const std::string* stdin_text = r.link.standard_input.get();
    L.pop1 = read_population(L.pop1_text, "--pop1", grid, base_dir, stdin_text);
    // Equal texts share one reading of the file. The copy is made before population 1 is carried
    // to the TO scale, so pop2 keeps the points as they were read, even when pop1_from is set.
    L.pop2 = L.pop2_text == L.pop1_text ? L.pop1 : read_population(L.pop2_text, "--pop2", grid, base_dir, stdin_text);
  }
  return L;
}

}  // namespace vordex::equate
