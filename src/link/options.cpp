// The option table of a linking: each option's row, and the command line and set_option made from it.
#include "link/options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "cli/method_name.h"
#include "core/settings.h"
#include "engine/quadrature.h"
#include "fmtio/errors.h"
#include "fmtio/format.h"
#include "itemio/csv.h"

namespace vordex::link {

namespace {

using cli::option_key;
using cli::parse_choice;
using cli::parse_integer;
using cli::parse_real;

// The parsers below that find a fault themselves end here, so cli::refuse words those refusals in
// one way. The function is marked noreturn, which is why a parser can close on a call to it
// without a return statement, and why code after such a call may use the checked value.
// cli::refuse must therefore leave by throwing; if it came back, the behaviour would be undefined.
[[noreturn]] void bad(std::string_view name, std::string_view value, const std::string& why) {
  cli::refuse(name, value, why);
}

// --- the parsers: text to a typed value, each fault named ---

bool parse_bool(std::string_view name, std::string_view value) {
  // The cli:: prefix is needed: inside this namespace the bare name means this two-argument
  // function, not the one that returns an optional.
  if (std::optional<bool> b = cli::parse_bool(value)) return *b;
  bad(name, value, "expected true or false");
}

// A whole number from `least` to `most`; `why` says what was expected.
template <typename T>
T parse_count(std::string_view name, std::string_view value, T least, T most, const std::string& why) {
  // Both bounds deduce T, so they must have the same type unless the caller names T. The bounds
  // are inclusive, and blank text is not treated apart here: a caller for which blank means "not
  // given" tests for it first.
  T n{};
  // The parse comes first in the chain, so the bounds are compared only with a number that was
  // really read. With bounds 2 and 10, "2" and "10" pass while "1" and "11" are refused with the
  // same `why`.
  if (!parse_integer(std::string_view(trim(value)), n) || n < least || n > most) bad(name, value, why);
  return n;
}

// Splits at the first colon, then checks shape, order and limits in that order, so the message
// names the first of these that fails. For "-4:4" the colon is at index 2, giving lo = -4 and hi =
// 4.
Range parse_range(std::string_view name, std::string_view value) {
  std::size_t colon = value.find(':', 1);  // a leading minus sign is not the separator
  Range r;
  // The npos test has to stand first: without a colon, colon + 1 would wrap to 0 and the second
  // substr would read the whole text. As the search starts at index 1, ":4" counts as having no
  // colon and is refused here.
  if (colon == std::string_view::npos || !parse_real(trim(value.substr(0, colon)), r.lo) ||
      !parse_real(trim(value.substr(colon + 1)), r.hi))
    bad(name, value, "expected LO:HI, two numbers such as -4:4");
  // Written as a negated comparison so that a NaN end fails too, along with equal ends such as 4:4
  // and reversed ones such as 4:-4.
  if (!(r.lo < r.hi)) bad(name, value, "LO must be below HI");
  // The ability points' limit is the locations' (engine.h): beyond it every probability saturates,
  // and a range as wide as -1e308:1e308 has no finite width to divide into points.
  const std::string limit = format_number(kMaxLocation);
  // The ends may lie exactly on the limit. Since lo < hi already holds, testing lo against the
  // lower limit and hi against the upper one covers both numbers.
  if (r.lo < -kMaxLocation || r.hi > kMaxLocation)
    bad(name, value, "the ability points lie in [-" + limit + ", " + limit + "]");
  return r;
}

// Case and surrounding blanks do not matter. A blank value is a fault here, so the model row tests
// for blank before calling and stores "not given" itself.
Model parse_model(std::string_view name, std::string_view value) {
  if (std::optional<Model> m = model_named(lower(trim(value)))) return *m;
  bad(name, value, "expected " + model_names_listed());
}

// The result answers "are the slopes in the normal metric?", so logistic is false. There is no
// branch for blank because both metric rows carry the default text "logistic", which the setter
// receives instead.
bool parse_metric(std::string_view name, std::string_view value) {
  std::string v = lower(trim(value));
  if (v == "logistic") return false;
  if (v == "normal") return true;
  bad(name, v, "expected logistic or normal");
}

// Three outcomes: blank means no screening, a bare "robust-z" takes kDefaultCut, and
// "robust-z:CUT" takes the typed cut. The caller needs only the optional: empty is off, a number
// is the cut.
std::optional<double> parse_screen(std::string_view name, std::string_view value) {
  std::string v = lower(trim(value));
  if (v.empty()) return std::nullopt;
  if (v == "robust-z") return kDefaultCut;
  double cut = 0;
  // The rfind with start 0 is a prefix test, and 9 is the length of "robust-z:", so "robust-z:2.5"
  // parses "2.5" and returns 2.5. Zero, negative and NaN cuts fail cut > 0 and drop through to the
  // refusal.
  if (v.rfind("robust-z:", 0) == 0 && parse_real(std::string_view(v).substr(9), cut) && cut > 0) return cut;
  bad(name, value, "expected robust-z or robust-z:CUT with a positive CUT, such as robust-z:2.5");
}

// A format the file is read with: parsed as the dialog run parses it, and of a length its
// settings hold.
std::string parse_format(std::string_view name, std::string_view value) {
  // Blank returns an empty string, which stands for "no format given", so neither the length check
  // nor the format parser sees it.
  std::string format = trim(value);
  if (format.empty()) return format;
  // A format of exactly Name::size() characters is accepted; one character more is refused before
  // any parsing.
  if (format.size() > Name::size()) bad(name, format, "longer than " + std::to_string(Name::size()) + " characters");
  try {
    // Parsed only to be checked: the result is dropped and the trimmed text is what the Request
    // keeps. A format can be well formed and still describe no values, hence the separate has_data
    // test.
    fmtio::ParsedFormat parsed = fmtio::parse_format(format);
    if (!parsed.has_data) bad(name, format, "the format has no data edit descriptor for the values");
  } catch (const fmtio::FmtioError& e) {
    // Turns the format parser's numbered error into a refusal naming the option, keeping the
    // number in the message.
    bad(name, format, fmtio::message_text(e.number, "") + " (error " + std::to_string(e.number) + ")");
  }
  return format;
}

// Blank gives an empty optional, which keeps "no form given" apart from both named forms.
std::optional<NominalForm> parse_form(std::string_view name, std::string_view value) {
  std::string f = lower(trim(value));
  if (f.empty()) return std::nullopt;
  if (f == "lumdar") return NominalForm::Lumdar;
  if (f == "multilog") return NominalForm::Multilog;
  bad(name, value, "expected lumdar or multilog");
}

// Here "not given" is an enumerator, SeKind::None, rather than an empty optional. It is reached
// only by a blank value: the word "none" is refused.
SeKind parse_se(std::string_view name, std::string_view value) {
  std::string s = lower(trim(value));
  if (s.empty()) return SeKind::None;
  if (s == "jackknife") return SeKind::Jackknife;
  if (s == "bootstrap") return SeKind::Bootstrap;
  if (s == "delta") return SeKind::Delta;
  bad(name, value, "expected jackknife, bootstrap or delta");
}

// The models of a list such as nominal,mcm.
std::vector<Model> parse_model_list(std::string_view name, std::string_view value) {
  // A blank value is an empty list, meaning that no model is left out, and is settled before the
  // splitting so that it is not judged as a token.
  std::vector<Model> out;
  if (trim(value).empty()) return out;
  // The list is lowercased whole, so the tokens compare without regard to case. "nominal,mcm"
  // yields two models in that order, and a repeated model is kept, unlike in parse_methods, which
  // refuses repeats.
  for (const std::string& tok : cli::split_list(lower(value))) {
    // One unknown token refuses the whole list, and the message quotes the full value rather than
    // the token.
    std::optional<Model> m = model_named(tok);
    if (!m) bad(name, value, "expected a list of " + model_names_listed() + " (such as nominal,mcm)");
    out.push_back(*m);
  }
  return out;
}

// A scaling constant D: a positive number within its limits; blank, not given.
std::optional<double> parse_scaling(std::string_view name, std::string_view value) {
  double d = 0;
  if (trim(value).empty()) return std::nullopt;
  // !(d > 0) refuses zero, negative numbers and NaN in one test. Limits on a positive number are a
  // second step with its own message, since scaling_beyond_limit returns the reason when there is
  // one.
  if (!parse_real(trim(value), d) || !(d > 0))
    bad(name, value, "expected a positive number, such as 1 (the logistic metric) or 1.7");
  if (std::optional<std::string> why = scaling_beyond_limit(d)) bad(name, value, *why);
  return d;
}

// A calibration program as --from-source names it; blank, not given.
std::optional<Program> parse_program(std::string_view name, std::string_view value) {
  // The name is trimmed but not lowercased here, so how letter case is treated is up to
  // program_named.
  if (trim(value).empty()) return std::nullopt;
  std::optional<Program> p = program_named(trim(value));
  if (!p) bad(name, value, "expected " + program_names_listed());
  return p;
}

// Built by a function because the program names come from their own table; a program added there
// appears in this help without an edit here.
std::string from_source_help() {
  return "the calibration program that wrote the FROM file:\n" + program_names_listed() +
         "\n(default: as the file's content shows, else vordex's CSV); its D is the program's\n"
         "unless --from-D gives one (flexMIRT's normal metric: 1.702); items written out\n"
         "are in vordex's CSV, never in the program's layout";
}

// The cell separator of CSV item files: , ; or a tab (typed as tab, \t or the character).
std::optional<char> parse_separator(std::string_view name, std::string_view value) {
  // A lone tab character is recognised before trim is called, because trimming white space could
  // turn it into a blank value, which means "not given". The tab character, the word tab and the
  // two characters \t all become "tab" here or on the next line.
  std::string v = value == "\t" ? "tab" : lower(trim(value));
  if (v == "\\t") v = "tab";
  if (v.empty()) return std::nullopt;
  if (v == ",") return ',';
  if (v == ";") return ';';
  if (v == "tab") return '\t';
  bad(name, value, "expected , or ; or tab");
}

std::optional<char> parse_decimal(std::string_view name, std::string_view value) {
  std::string v = trim(value);
  if (v.empty()) return std::nullopt;
  // After this test v is exactly one character long, so v[0] is the whole value.
  if (v != "." && v != ",") bad(name, value, "expected . or ,");
  return v[0];
}

// Zero stands for "not given". It cannot be mistaken for a typed count, because the smallest count
// accepted is 1 and a typed 0 is refused.
int parse_items(std::string_view name, std::string_view value) {
  if (trim(value).empty()) return 0;
  return parse_count(name, value, 1, kMostItems, "expected a whole number of items");
}

// --- help made from other tables ---

std::string points_help() {
  // The numbers come from the constants themselves, so the help follows when a default or limit
  // changes.
  return "number of ability points (default " + std::to_string(kDefaultPoints) + "; gauss-hermite " +
         std::to_string(kDefaultHermitePoints) + ", at most " + std::to_string(kMostHermitePoints) +
         "; --compat plink " + std::to_string(kPlinkPoints) + ")";
}

// Describes the defaults by counting the method table instead of naming them. With four default
// methods and one computed only on request, say x, the text reads "default: four but x", followed
// by the default list for nominal items.
std::string method_help() {
  // Indexed by the count, so the position of each word matters: counts[4] is "four". A count of
  // ten or more falls outside the array and is written in digits.
  const char* counts[] = {"none", "one", "both", "three", "four", "five", "six", "seven", "eight", "nine"};
  std::size_t n = 0;
  for (const MethodRow& row : method_rows()) n += row.by_default ? 1 : 0;
  std::string nominal;
  // Goes through default_methods so that the list shown for nominal items follows the same rule as
  // the one computed when that model is requested.
  for (Method m : default_methods(Model::Nominal)) nominal += (nominal.empty() ? "" : ",") + std::string(method_row(m).token);
  std::string asked;  // the methods computed only when named
  for (const MethodRow& row : method_rows())
    if (!row.by_default) asked += (asked.empty() ? "" : ", ") + std::string(row.token);
  // `asked` decides the wording twice: when it is empty the text gains "all" before the count,
  // otherwise "but" and the names after it.
  return "methods to compute, of " + method_tokens() + " (default: " + (asked.empty() ? "all " : "") +
         (n < std::size(counts) ? std::string(counts[n]) : std::to_string(n)) + (asked.empty() ? "" : " but " + asked) +
         "; nominal: " + nominal + ")";
}

std::string symmetric_help() {
  return "also the symmetric " + symmetric_tokens("and") + " (both directions, each on its grid)";
}

// The row's setter stores the method name as plain text, so the names are listed here but not
// checked while the option is being set.
std::string out_method_help() {
  return "the method --out applies: " + method_tokens() + " or " + cli::symmetric_names(", ") +
         "\n(default: the first computed of " + cli::tokens_by_out_rank() + ")";
}

// "{default}" is left in the text on purpose: option_help replaces it with the row's default, so
// the 1000 is written once, in the row.
std::string bootstrap_help() {
  return "bootstrap samples of the anchor pairs (default {default}, at most " + std::to_string(kMaxBootstrapSamples) + ")";
}

using S = std::string_view;
using cli::Arity;
// The uses are bits, and each of these masks widens the one before it. A kBoth row belongs to the
// link command and the manifest, kShared adds equating, and kLinking adds the plan. Widening a
// mask here changes where all the rows built on it are taken.
constexpr unsigned kBoth = kLinkCommand | kManifestColumn;
constexpr unsigned kShared = kBoth | kEquateCommand;  // the linking under an equating too
constexpr unsigned kLinking = kShared | kPlanColumn;  // one link's reading and pairing, in a plan row too

// One row per option, in three groups joined in --help's order. A row's setter receives the text as
// typed, or the default text for a blank.

// The files, model, anchors, methods, grid, metrics and the reading of the files.
std::vector<OptionRow> linking_rows() {
  // The rows are filled by position: name, value placeholder, help text, help function, default
  // text, uses, arity, then the setter. A row with an empty help text supplies a function instead,
  // and the others have nullptr there. The setters capture nothing and write only to the Request
  // they are given.
  return {
    {{"id", "ID", "the linking's name in the results", nullptr, "", kManifestColumn, Arity::Value},
     [](Request& r, S, S v) { r.id = std::string(v); }},
    {{"from", "FILE", "item file of the test to be carried onto the TO scale (- for standard input)", nullptr, "", kBoth, Arity::Positional},
     [](Request& r, S, S v) { r.from = std::string(v); }},
    {{"to", "FILE", "item file of the test whose scale is kept (- for standard input)", nullptr, "", kBoth, Arity::Positional},
     [](Request& r, S, S v) { r.to = std::string(v); }},
    {{"model", "MODEL",
     "item response model: 1pl, 2pl, 3pl, graded, nominal, gpcm, pcm or mcm (required\n"
     "unless both files have a model column naming each item's model)",
     nullptr, "", kEveryCommand, Arity::Value},
     [](Request& r, S n, S v) { r.model = trim(v).empty() ? std::nullopt : std::optional(parse_model(n, v)); }},
    {{"anchors", "LIST",
     "FROM anchor items by position (1-12,15) or by name (I31,I32); default: every item\n"
     "whose name both files hold, in FROM order",
     nullptr, "", kLinking, Arity::Value},
     [](Request& r, S n, S v) {
       // A blank leaves the list empty, which by the help text means every item whose name both
       // files hold.
       r.anchors = trim(v).empty() ? std::vector<AnchorEntry>() : parse_anchor_entries(v, option_key(n));
     }},
    {{"to-anchors", "LIST", "TO anchor items paired in order with --anchors (default: the same positions\nand names)",
     nullptr, "", kLinking, Arity::Value},
     [](Request& r, S n, S v) {
       // Unlike the FROM list this one is optional: no value means the TO anchors follow from
       // --anchors, a state kept apart from a list that was typed.
       r.to_anchors = trim(v).empty() ? std::nullopt : std::optional(parse_anchor_entries(v, option_key(n)));
     }},
    {{"pairs", "FILE", "CSV file of from,to item names: the anchor pairs, for items renamed between tests", nullptr, "", kLinking, Arity::Value}, [](Request& r, S, S v) { r.pairs = trim(v); }},
    {{"method", "LIST", "", method_help, "", kBoth | kWholeChain, Arity::Value},
     [](Request& r, S, S v) { r.methods = trim(v).empty() ? std::nullopt : std::optional(parse_methods(v)); }},
    {{"points", "N", "", points_help, "", kEveryCommand, Arity::Value},
     [](Request& r, S n, S v) {
       // The row has no default text because the default count depends on the weights and on
       // --compat. Leaving the field empty keeps "not given" distinct from a typed number equal to
       // one of those defaults.
       r.points = trim(v).empty() ? std::nullopt
                                  : std::optional(parse_count(n, v, 2, kMostPoints,
                                                              "expected a whole number of ability points from 2 to " +
                                                                  std::to_string(kMostPoints)));
     }},
    {{"range", "LO:HI", "lowest and highest ability point, LO:HI (default -4:4; none with gauss-hermite)", nullptr, "",
      kEveryCommand, Arity::Value},
     [](Request& r, S n, S v) { r.range = trim(v).empty() ? std::nullopt : std::optional(parse_range(n, v)); }},
    {{"weights", "WEIGHTS",
      "uniform (1 at every point), normal (standard normal density, summing to 1) or\n"
      "gauss-hermite (the Gauss-Hermite nodes and weights of the standard normal) (default uniform)",
      nullptr, "", kEveryCommand, Arity::Value},
     [](Request& r, S n, S v) {
       // A blank is stored as "not given" rather than as uniform, so that a typed "uniform" can
       // still be told from the default.
       const std::string w = lower(trim(v));
       if (w.empty()) r.weights = std::nullopt;
       else if (w == "uniform") r.weights = Weights::Uniform;
       else if (w == "normal") r.weights = Weights::Normal;
       else if (w == "gauss-hermite") r.weights = Weights::GaussHermite;
       else bad(n, v, "expected uniform, normal or gauss-hermite");
     }},
    {{"compat", "PROGRAM",
      "take every convention of plink or equateirt where vordex differs (each convention\n"
      "is also an option of its own, and an option given wins; docs/behaviour.md)",
      nullptr, "", kEveryCommand, Arity::Value},
     [](Request& r, S n, S v) {
       // Only the choice is recorded. The setter changes no convention, so setting --compat before
       // or after an individual convention leaves the Request the same, and both remain visible in
       // it.
       const std::string c = lower(trim(v));
       if (c.empty()) r.compat = std::nullopt;
       else if (c == "plink") r.compat = Compat::Plink;
       else if (c == "equateirt") r.compat = Compat::EquateIrt;
       else bad(n, v, "expected plink or equateirt");
     }},
    {{"moment-categories", "RULE",
      "mm and ms on nominal and mcm anchors: leave-out (vordex) or pool (every category slope\n"
      "with the slopes, every -c/a with the locations, as plink)",
      nullptr, "", kEveryCommand, Arity::Value},
     [](Request& r, S n, S v) { r.conventions.moment_categories = parse_choice(n, v, "leave-out", "pool"); }},
    {{"sl-categories", "RULE",
      "sl on nominal and mcm anchors: leave-out (vordex) or position (scored 1, 2, ... by\n"
      "category position, as plink)",
      nullptr, "", kEveryCommand, Arity::Value},
     [](Request& r, S n, S v) { r.conventions.sl_categories = parse_choice(n, v, "leave-out", "position"); }},
    {{"mcm-latent", "RULE",
      "hb on mcm anchors: leave-out (vordex: categories 1 ... m) or include (also the latent\n"
      "category's curve, as plink)",
      nullptr, "", kEveryCommand, Arity::Value},
     [](Request& r, S n, S v) { r.conventions.mcm_latent = parse_choice(n, v, "leave-out", "include"); }},
    {{"mcm-shares", "RULE",
      "mcm latent shares d that sum to 1 within 0.05: normalise (vordex: divided by their\n"
      "sum, with a warning) or as-given (as plink)",
      nullptr, "", kEveryCommand, Arity::Value},
     [](Request& r, S n, S v) { r.conventions.shares_as_given = parse_choice(n, v, "normalise", "as-given"); }},
    {{"from-metric", "METRIC", "logistic or normal: normal-ogive slopes are multiplied by 1.702", nullptr, "logistic", kEveryCommand, Arity::Value}, [](Request& r, S n, S v) { r.from_normal = parse_metric(option_key(n), v); }},
    {{"to-metric", "METRIC", "logistic or normal", nullptr, "logistic", kEveryCommand, Arity::Value},
     [](Request& r, S n, S v) { r.to_normal = parse_metric(option_key(n), v); }},
    {{"D", "VALUE", "the scaling constant D of both tests' slopes (default 1; normal metric 1.702)", nullptr, "", kLinking, Arity::Value}, [](Request& r, S, S v) { r.D = parse_scaling("D", v); }},
    {{"from-source", "PROGRAM", "", from_source_help, "", kLinking, Arity::Value},
     [](Request& r, S n, S v) { r.from_source = parse_program(n, v); }},
    {{"to-source", "PROGRAM", "the calibration program that wrote the TO file, as --from-source", nullptr, "", kLinking,
      Arity::Value},
     [](Request& r, S n, S v) { r.to_source = parse_program(n, v); }},
    {{"from-D", "VALUE", "D of the FROM test alone", nullptr, "", kLinking, Arity::Value},
     [](Request& r, S, S v) { r.from_D = parse_scaling("from-D", v); }},
    {{"to-D", "VALUE", "D of the TO test alone", nullptr, "", kLinking, Arity::Value},
     [](Request& r, S, S v) { r.to_D = parse_scaling("to-D", v); }},
    {{"sep", "SEP", "separator of CSV item files: , ; or tab (default: as the header line shows)", nullptr, "", kLinking, Arity::Value}, [](Request& r, S n, S v) { r.sep = parse_separator(n, v); }},
    {{"decimal", "MARK", "decimal mark of CSV item files: . or , (default: , with ; else .)", nullptr, "", kLinking, Arity::Value}, [](Request& r, S n, S v) { r.decimal = parse_decimal(n, v); }},
    {{"from-format", "FMT", "read the FROM file with this FORTRAN format instead of as CSV", nullptr, "", kLinking, Arity::Value},
     [](Request& r, S n, S v) { r.from_format = parse_format(option_key(n), v); }},
    {{"to-format", "FMT", "read the TO file with this FORTRAN format instead of as CSV", nullptr, "", kLinking, Arity::Value},
     [](Request& r, S n, S v) { r.to_format = parse_format(option_key(n), v); }},
    {{"from-form", "FORM", "nominal items read with a format: lumdar (a record per category) or multilog", nullptr,
     "", kLinking, Arity::Value}, [](Request& r, S n, S v) { r.from_form = parse_form(option_key(n), v); }},
    {{"to-form", "FORM", "the same for the TO file", nullptr, "", kLinking, Arity::Value},
     [](Request& r, S n, S v) { r.to_form = parse_form(option_key(n), v); }},
    {{"from-items", "N",
     "number of items in a FROM file read with a format (default: from --categories,\n"
     "or one dichotomous item per non-blank record)",
     nullptr, "", kLinking, Arity::Value}, [](Request& r, S n, S v) { r.from_items = parse_items(option_key(n), v); }},
    {{"to-items", "N", "the same for the TO file", nullptr, "", kLinking, Arity::Value},
     [](Request& r, S n, S v) { r.to_items = parse_items(option_key(n), v); }},
    {{"categories", "FILE",
     "CSV file test,item,categories[,high]: the category counts (and graded high-weight\n"
     "categories) of items read with a format, as the dialog asks them",
     nullptr, "", kLinking, Arity::Value}, [](Request& r, S, S v) { r.categories = std::string(v); }},
  };
}

// The standard errors, resampling and screening, and the anchors left out or held to their names.
std::vector<OptionRow> error_rows() {
  // Rows with default text here, such as cov-param, bootstrap and seed, fill their fields even
  // when nobody typed them, so those fields do not show whether the option was given.
  return {
    {{"se", "METHOD",
      "standard errors of A and K: jackknife (each anchor left out), bootstrap (anchors\n"
      "resampled) or delta (from the item parameters' covariance, --from-cov/--to-cov)",
      nullptr, "", kBoth | kChainCommand | kWholeChain, Arity::Value},
     [](Request& r, S n, S v) { r.se = parse_se(n, v); }},
    {{"from-cov", "FILE", "covariance of the FROM test's item parameters (CSV: param,ITEM:PARAM,...)", nullptr, "",
      kLinking, Arity::Value},
     [](Request& r, S, S v) { r.from_cov = trim(v); }},
    {{"to-cov", "FILE", "covariance of the TO test's item parameters", nullptr, "", kLinking, Arity::Value},
     [](Request& r, S, S v) { r.to_cov = trim(v); }},
    {{"cov-param", "PARAM",
      "the covariance files' parameterisation: irt (D a (theta - b), the item file's\n"
      "columns) or slope-intercept (a, d, g: a theta + d, g the logit of c) (default {default})",
      nullptr, "irt", kLinking, Arity::Value},
     [](Request& r, S n, S v) {
       // No blank branch is needed, since a blank is replaced by "irt". After the check p is one
       // of two words, which is what lets the next line treat anything but "irt" as
       // slope-intercept; a third word would need both lines changed.
       std::string p = lower(trim(v));
       if (p != "irt" && p != "slope-intercept") bad(n, v, "expected irt or slope-intercept");
       r.cov_param = p == "irt" ? CovParam::Irt : CovParam::SlopeIntercept;
     }},
    {{"bootstrap", "B", "", bootstrap_help, "1000", kShared | kChainCommand | kWholeChain, Arity::Value},
     [](Request& r, S n, S v) {
       // The smallest number of samples is 2, so "1" is refused. The field is set whatever --se
       // says.
       r.bootstrap = parse_count(n, v, 2, kMaxBootstrapSamples,
                                 "expected a whole number of bootstrap samples from 2 to " +
                                     std::to_string(kMaxBootstrapSamples));
     }},
    {{"seed", "S", "seed of the bootstrap samples (default {default}): the same seed, the same result", nullptr, "1", kShared | kChainCommand | kWholeChain, Arity::Value},
     [](Request& r, S n, S v) {
       // T is named because the bounds differ in type: 0 is an int and UINT64_MAX is not, so
       // deduction would fail. The full 64-bit range is accepted, zero included.
       r.seed = parse_count<std::uint64_t>(n, v, 0, UINT64_MAX, "expected a whole number from 0 to 18446744073709551615");
     }},
    {{"screen", "RULE", "robust-z[:CUT]: drop drifted anchors, |z| > CUT (default 2.7), and link again", nullptr, "", kShared | kWholeChain, Arity::Value}, [](Request& r, S n, S v) { r.screen = parse_screen(n, v); }},
    {{"exclude-model", "LIST", "leave the anchors of these models out of every method, such as nominal,mcm", nullptr,
     "", kLinking, Arity::Value}, [](Request& r, S n, S v) { r.exclude_model = parse_model_list(n, v); }},
    {{"symmetric", "", "", symmetric_help, "", kBoth | kWholeChain, Arity::Flag},
     [](Request& r, S n, S v) { r.symmetric = parse_bool(n, v); }},
    {{"strict-names", "", "anchor pairs made from positions must join items of one name", nullptr, "", kBoth | kPlanColumn, Arity::Flag},
     [](Request& r, S n, S v) { r.strict_names = parse_bool(option_key(n), v); }},
  };
}

// The outputs of `vordex link`.
std::vector<OptionRow> output_rows() {
  // The setters for output files store the text as typed, untrimmed, and open nothing, so "-"
  // stays an ordinary string at this stage.
  return {
    {{"verbose", "", "the table lists every ability point (and weight) of the grid", nullptr, "", kLinkCommand, Arity::Flag},
     [](Request& r, S n, S v) { r.verbose = parse_bool(n, v); }},
    {{"json", "FILE|-", "write the results as JSON to FILE, or to standard output with -", nullptr, "", kLinkCommand, Arity::Value}, [](Request& r, S, S v) { r.json = std::string(v); }},
    {{"csv", "FILE|-", "write one CSV row per method to FILE, or to standard output with -", nullptr, "", kLinkCommand, Arity::Value}, [](Request& r, S, S v) { r.csv = std::string(v); }},
    {{"out", "FILE", "write every FROM item, transformed, in the layout it was read in (vordex's CSV for a\ncalibration program's file, which is never rewritten in its own layout)", nullptr, "", kLinkCommand, Arity::Value}, [](Request& r, S, S v) { r.out = std::string(v); }},
    {{"out-method", "METHOD", "", out_method_help, "", kLinkCommand, Arity::Value},
     [](Request& r, S, S v) { r.out_method = std::string(v); }},
    {{"plot", "FILE.svg", "draw the anchor curves and parameters as an SVG picture", nullptr, "", kLinkCommand, Arity::Value},
     [](Request& r, S, S v) { r.plot = std::string(v); }},
    // The picture's and the page's looks: link and equate draw one; a batch row draws none.
    {{"plot-size", "SIZE", "the picture's size: report (a page column) or slide (16:9); default {default}", nullptr,
      "report", kLinkCommand | kEquateCommand, Arity::Value},
     [](Request& r, S n, S v) {
       // bad does not return, so the optional holds a size by the time it is read two lines below.
       const std::optional<PlotSize> size = plot_size_by_name(lower(trim(v)));
       if (!size) bad(n, v, std::string("expected ") + kPlotSizeNames);
       r.plot_size = *size;
     }},
    {{"label-from", "TEXT", "the FROM test's name in the picture and page (default: its file's base name)", nullptr,
      "", kLinkCommand | kEquateCommand, Arity::Value},
     [](Request& r, S, S v) { r.label_from = std::string(v); }},
    {{"label-to", "TEXT", "the TO test's name in the picture and page (default: its file's base name)", nullptr, "",
      kLinkCommand | kEquateCommand, Arity::Value},
     [](Request& r, S, S v) { r.label_to = std::string(v); }},
    {{"report", "FILE.html", "write a report page: inputs and their digests, options, tables, pictures, warnings",
      nullptr, "", kLinkCommand | kEquateCommand, Arity::Value},
     [](Request& r, S, S v) { r.report = std::string(v); }},
  };
}

// Built on the first call and kept until the program ends, so a Request created during static
// initialisation elsewhere still finds a complete table. Nothing run while the table is built may
// construct a Request: its constructor calls back into this function, and re-entering the
// initialisation of a local static is undefined.
const OptionTable& table() {
  // The order of the three groups, and of the rows inside them, is the order shown in the help and
  // of the manifest columns.
  static const OptionTable kTable(cli::joined<Request>({linking_rows(), error_rows(), output_rows()}));
  return kTable;
}

}  // namespace

// A method must pass both tests: it is computed by default, and it accepts the model's face. The
// result keeps the method table's order and can be empty if no row passes.
std::vector<Method> default_methods(Model model) {
  std::vector<Method> out;
  for (const MethodRow& row : method_rows())
    if (row.by_default && row.accepts(model_face(model))) out.push_back(row.method);
  return out;
}

// Joins the tokens of the default rows with commas and applies no model filter, so it can name
// methods that default_methods leaves out for a particular model.
std::string default_method_list() {
  std::string s;
  for (const MethodRow& row : method_rows())
    if (row.by_default) s += (s.empty() ? "" : ",") + std::string(row.token);
  return s;
}

// Keeps the order in which the methods were typed. Blank text has no special meaning here; the
// method row checks for it before calling. The option name is fixed as "method" because the
// function takes no name from its caller.
std::vector<Method> parse_methods(std::string_view value) {
  std::vector<Method> out;
  for (const std::string& tok : cli::split_list(lower(value))) {
    std::optional<Method> found = method_by_token(tok);
    // An empty token gets only the list of expected names, since quoting '' as the culprit would
    // tell the user nothing.
    if (!found)
      bad("method", value, "expected a list of " + method_tokens() + " (such as mm,sl)" +
                               (tok.empty() ? std::string() : "; '" + tok + "' is none of them"));
    Method m = *found;
    // For "mm,sl,mm" the third token finds mm already in `out` and is refused. The scan stays
    // short, because a list without repeats cannot be longer than the set of methods.
    for (Method seen : out)
      if (seen == m) bad("method", value, "'" + tok + "' is listed twice");
    out.push_back(m);
  }
  return out;
}

// An explicit list wins and is returned as it stands, without checking it against the model.
// Otherwise the model chooses its defaults.
std::vector<Method> requested_methods(const Request& r) {
  if (r.methods) return *r.methods;
  if (r.model) return default_methods(*r.model);
  // With no single model known there is nothing to filter by, so all default methods are returned,
  // the same set that default_method_list names.
  std::vector<Method> every;
  for (const MethodRow& row : method_rows())
    if (row.by_default) every.push_back(row.method);
  return every;
}

// Expands number entries into single positions in the order written, as numbered by the user and
// not shifted to 0-based. It shares its parser with --anchors but allows no names: the first one
// is a UsageError quoting both the whole text and the name.
std::vector<std::size_t> parse_anchor_list(std::string_view text, std::string_view option) {
  std::vector<std::size_t> out;
  for (const AnchorEntry& e : parse_anchor_entries(text, option)) {
    if (e.by_name)
      throw UsageError(option_name(option) + " '" + std::string(text) + "': '" + e.name +
                       "' is not an item number or a range such as 3-7");
    // The upper end is included, so 3-7 adds the five numbers 3, 4, 5, 6 and 7, and an entry whose
    // ends are equal adds one.
    for (std::size_t n = e.first; n <= e.last; ++n) out.push_back(n);
  }
  return out;
}

const OptionTable& option_table() { return table(); }

// The span views the table's own rows, which last until the program ends, so callers may keep it.
std::span<const OptionRow> option_rows() { return table().rows(); }

const OptionRow* find_option(std::string_view name, unsigned use) { return table().find(name, use); }

std::string option_help(const OptionRow& row) { return cli::option_help(row.head); }

std::vector<std::string> option_columns() { return table().columns(kManifestColumn); }

// The setters parse before they assign, so a refused value leaves its field as it was. Setting the
// same option again replaces the earlier value.
void set_option(Request& r, std::string_view name, std::string_view value, unsigned use) {
  table().set(r, name, value, use);
}

// Accepts the rows of the link command and of the manifest together, so "id", which only a
// manifest takes, can be set this way too.
void set_option(Request& r, std::string_view name, std::string_view value) {
  set_option(r, name, value, kLinkCommand | kManifestColumn);
}

// A new Request gets its defaults through the same setters as typed text: rows with default text
// store that value, and the others their "not given" state. A default that its own parser refuses
// would therefore make constructing a Request throw.
Request::Request() { table().apply_defaults(*this); }

}  // namespace vordex::link
