// One linking as asked for: option values checked one by one, then the item files read and paired.
#include "link/request.h"

#include "link/anchors.h"

#include "fmtio/errors.h"
#include "itemio/csv.h"
#include "fmtio/format.h"
#include "core/settings.h"
#include "fileio/bounded_read.h"
#include "fileio/errors.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

namespace vordex::link {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// The option as a user types it: --to-anchors.
std::string option_name(std::string_view name) {
  std::string out = "--";
  for (char c : name) out += c == '_' ? '-' : c;
  return out;
}

[[noreturn]] void bad(std::string_view name, std::string_view value, const std::string& why) {
  throw UsageError(option_name(name) + " '" + std::string(value) + "': " + why);
}

template <typename T>
bool parse_integer(std::string_view s, T& out) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return !s.empty() && ec == std::errc() && p == s.data() + s.size();
}

bool parse_real(std::string_view s, double& out) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return !s.empty() && s[0] != '+' && ec == std::errc() && p == s.data() + s.size() && std::isfinite(out);
}

bool parse_bool(std::string_view s, bool& out) {
  std::string v = lower(s);
  if (v == "" || v == "false" || v == "no" || v == "0" || v == "off") {
    out = false;
    return true;
  }
  if (v == "true" || v == "yes" || v == "1" || v == "on") {
    out = true;
    return true;
  }
  return false;
}

std::pair<double, double> parse_range(std::string_view value) {
  std::size_t colon = value.find(':', 1);  // a leading minus sign is not the separator
  double lo = 0, hi = 0;
  if (colon == std::string_view::npos || !parse_real(trim(value.substr(0, colon)), lo) ||
      !parse_real(trim(value.substr(colon + 1)), hi))
    bad("range", value, "expected LO:HI, two numbers such as -4:4");
  if (!(lo < hi)) bad("range", value, "LO must be below HI");
  return {lo, hi};
}

Model parse_model(std::string_view value) {
  if (std::optional<Model> m = model_named(lower(trim(value)))) return *m;
  bad("model", value, "expected " + model_names_listed());
}

std::vector<Method> parse_methods(std::string_view value) {
  std::vector<Method> out;
  std::string v = lower(value);
  std::size_t pos = 0;
  while (true) {
    std::size_t e = v.find(',', pos);
    std::string tok = trim(std::string_view(v).substr(pos, e == std::string::npos ? std::string::npos : e - pos));
    std::optional<Method> found = method_by_token(tok);
    if (!found)
      bad("method", value, "expected a list of " + method_tokens() + " (such as mm,sl)" +
                               (tok.empty() ? std::string() : "; '" + tok + "' is none of them"));
    Method m = *found;
    for (Method seen : out)
      if (seen == m) bad("method", value, "'" + tok + "' is listed twice");
    out.push_back(m);
    if (e == std::string::npos) break;
    pos = e + 1;
  }
  return out;
}

bool check_metric(std::string_view name, std::string_view value) {
  std::string v = lower(trim(value));
  if (v == "logistic") return false;
  if (v == "normal") return true;
  bad(name, value, "expected logistic or normal");
}

void check_screen(std::string_view value) {
  std::string v = lower(trim(value));
  if (v.empty() || v == "robust-z") return;
  double cut = 0;
  if (v.rfind("robust-z:", 0) == 0 && parse_real(v.substr(9), cut) && cut > 0) return;
  bad("screen", value, "expected robust-z or robust-z:CUT with a positive CUT, such as robust-z:2.5");
}

// A format the file is read with: parsed as the dialog run parses it, and of a length its
// settings hold.
void check_format(std::string_view name, const std::string& format) {
  if (format.size() > Name::size()) bad(name, format, "longer than " + std::to_string(Name::size()) + " characters");
  try {
    fmtio::ParsedFormat parsed = fmtio::parse_format(format);
    if (!parsed.has_data) bad(name, format, "the format has no data edit descriptor for the values");
  } catch (const fmtio::FmtioError& e) {
    bad(name, format, fmtio::message_text(e.number, "") + " (error " + std::to_string(e.number) + ")");
  }
}

// The path a file was looked for at, when that is not what its name says from the current folder
// (a manifest's files are relative to the manifest's folder); else nothing.
std::string resolved_note(const std::filesystem::path& path, const std::string& label) {
  std::error_code ec;
  const std::filesystem::path as_named = std::filesystem::absolute(label, ec).lexically_normal();
  if (!ec && as_named == std::filesystem::absolute(path, ec).lexically_normal()) return "";
  return " (looked for as " + path.string() + ")";
}

// Why a file cannot be opened, in words, with the path as resolved when it differs from the name given
// (a manifest's files are relative to its folder).
std::string open_failure(const std::filesystem::path& path, const std::string& label, int error) {
  std::string why = error == ENOENT ? "the file does not exist"
                    : error == EACCES ? "permission denied"
                                      : std::string(std::strerror(error));
  return label + ": cannot be opened: " + why + resolved_note(path, label);
}

std::string read_file(const std::filesystem::path& path, const std::string& label) {
  try {
    return fileio::read_bounded(path, fileio::kMaxInputBytes);
  } catch (const fileio::IoError& e) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) throw DataError(open_failure(path, label, ENOENT));
    throw DataError(label + ": " + e.what() + resolved_note(path, label));
  }
}

// One side's file: CSV, or read with a format as the dialog run reads it.
ItemSource read_source(const std::string& file, bool normal, double D, Model model, const std::filesystem::path& base,
                       const std::string& format, const std::string& form, int items, const Categories* cats,
                       DialectChoice dialect) {
  ItemSource src;
  src.label = file;
  src.path = std::filesystem::path(file).is_absolute() ? std::filesystem::path(file) : base / file;
  src.normal_metric = normal;
  src.D = D;
  if (!format.empty()) {
    FormatLayout layout;
    layout.format = format;
    layout.multilog = lower(form) == "multilog";
    layout.normal = normal && model != Model::Nominal;
    if (cats) layout.categories = *cats;
    int n = items > 0 ? items : cats ? int(cats->count.size()) : count_records(src.path, src.label);
    src.items = read_format_items(src.path, src.label, model, layout, n);
    src.layout = layout;
    // The normal metric's 1.702 is applied by the reader in single precision, as the dialog does.
    if (!normal && D != 1)
      for (Item& it : src.items) it = with_scaling(std::move(it), D);
    return src;
  }
  std::string text = read_file(src.path, src.label);
  if (has_model_column(text) || has_column(text, "scaling")) {
    // Each row names its model (or --model names it for all), and each item carries its own D (its
    // scaling cell, else the file's).
    src.mixed = read_mixed_table(text, src.label, D,
                                 has_model_column(text) ? std::nullopt : std::optional<Model>(model));
    src.items = src.mixed->items;
    src.named = std::find(src.mixed->keys.begin(), src.mixed->keys.end(), "item") != src.mixed->keys.end();
    for (Item& it : src.items) it = with_scaling(std::move(it), it.scaling);
    return src;
  }
  src.table = read_item_table(std::move(text), src.label, model, dialect);
  src.items = std::move(src.table.items);  // one copy of every item: the table reads its cells again
  src.named = src.table.named;
  for (Item& it : src.items) it = with_scaling(std::move(it), D);
  return src;
}


// The model names of a --exclude-model list; throws UsageError naming the option.
std::vector<Model> parse_model_list(std::string_view value) {
  std::vector<Model> out;
  std::string v = lower(value);
  std::size_t pos = 0;
  while (true) {
    std::size_t e = v.find(',', pos);
    std::string tok = trim(std::string_view(v).substr(pos, e == std::string::npos ? std::string::npos : e - pos));
    std::optional<Model> m = model_named(tok);
    if (!m) bad("exclude_model", value, "expected a list of " + model_names_listed() + " (such as nominal,mcm)");
    out.push_back(*m);
    if (e == std::string::npos) break;
    pos = e + 1;
  }
  return out;
}

// Whether the CSV file of one side names each row's model (a file read with a format never does).
bool mixed_source(const std::string& file, const std::string& format, const std::filesystem::path& base) {
  if (!format.empty()) return false;
  std::filesystem::path path = std::filesystem::path(file).is_absolute() ? std::filesystem::path(file) : base / file;
  return has_model_column(read_file(path, file));
}

// The options that make up a Request, in the order --help lists them.
constexpr RequestOption kRequestOptions[] = {
    {"model", "MODEL", "item response model: 1pl, 2pl, 3pl, graded, nominal, gpcm, pcm or mcm (required\n"
                   "unless both files have a model column naming each item's model)"},
    {"anchors", "LIST", "FROM anchor items by position (1-12,15) or by name (I31,I32); default: every item\n"
                 "whose name both files hold, in FROM order"},
    {"to-anchors", "LIST", "TO anchor items paired in order with --anchors (default: the same positions\n"
                    "and names)"},
    {"pairs", "FILE", "CSV file of from,to item names: the anchor pairs, for items renamed between tests"},
    {"method", "LIST", nullptr},  // method_help()
    {"points", "N", "number of ability points (default 41)"},
    {"range", "LO:HI", "lowest and highest ability point, LO:HI (default -4:4)"},
    {"weights", "WEIGHTS", "uniform (1 at every point) or normal (standard normal density, summing to 1)"},
    {"from-metric", "METRIC", "logistic or normal: normal-ogive slopes are multiplied by 1.702"},
    {"to-metric", "METRIC", "logistic or normal"},
    {"D", "VALUE", "the scaling constant D of both tests' slopes (default 1; normal metric 1.702)"},
    {"from-D", "VALUE", "D of the FROM test alone"},
    {"to-D", "VALUE", "D of the TO test alone"},
    {"sep", "SEP", "separator of CSV item files: , ; or tab (default: as the header line shows)"},
    {"decimal", "MARK", "decimal mark of CSV item files: . or , (default: , with ; else .)"},
    {"from-format", "FMT", "read the FROM file with this FORTRAN format instead of as CSV"},
    {"to-format", "FMT", "read the TO file with this FORTRAN format instead of as CSV"},
    {"from-form", "FORM", "nominal items read with a format: lumdar (a record per category) or multilog"},
    {"to-form", "FORM", "the same for the TO file"},
    {"from-items", "N", "number of items in a FROM file read with a format (default: from --categories,\n"
                   "or one dichotomous item per non-blank record)"},
    {"to-items", "N", "the same for the TO file"},
    {"categories", "FILE", "CSV file test,item,categories[,high]: the category counts (and graded high-weight\n"
                   "categories) of items read with a format, as the dialog asks them"},
    {"se", "METHOD", "standard errors of A and K: jackknife (each anchor left out) or bootstrap"},
    {"bootstrap", "B", "bootstrap samples of the anchor pairs (default 1000, at most 100000)"},
    {"seed", "S", "seed of the bootstrap samples (default 1): the same seed, the same result"},
    {"screen", "RULE", "robust-z[:CUT]: drop drifted anchors, |z| > CUT (default 2.7), and link again"},
    {"exclude-model", "LIST", "leave the anchors of these models out of every method, such as nominal,mcm"},
};

}  // namespace

std::span<const RequestOption> request_options() { return kRequestOptions; }

std::vector<Method> default_methods(Model model) {
  std::vector<Method> out;
  for (const MethodRow& row : method_rows())
    if (row.accepts(model_face(model))) out.push_back(row.method);
  return out;
}

std::string default_method_list() {
  std::string s;
  for (const MethodRow& row : method_rows()) s += (s.empty() ? "" : ",") + std::string(row.token);
  return s;
}

std::vector<std::size_t> parse_anchor_list(std::string_view text, std::string_view option) {
  std::vector<std::size_t> out;
  for (const AnchorEntry& e : parse_anchor_entries(text, option)) {
    if (e.by_name)
      throw UsageError(option_name(option) + " '" + std::string(text) + "': '" + e.name +
                       "' is not an item number or a range such as 3-7");
    for (std::size_t n = e.first; n <= e.last; ++n) out.push_back(n);
  }
  return out;
}

void set_option(Request& r, std::string_view name_in, std::string_view value) {
  std::string name;
  for (char c : name_in) name += c == '-' ? '_' : char(std::tolower(static_cast<unsigned char>(c)));
  const Request defaults;
  std::string v(value);
  if (name == "from") r.from = v;
  else if (name == "to") r.to = v;
  else if (name == "model") {
    if (!trim(v).empty()) parse_model(v);
    r.model = trim(v);
  } else if (name == "anchors") {
    if (!trim(v).empty()) parse_anchor_entries(v, name);
    r.anchors = v;
  } else if (name == "to_anchors") {
    if (!trim(v).empty()) parse_anchor_entries(v, name);
    r.to_anchors = v;
  } else if (name == "pairs") {
    r.pairs = trim(v);
  } else if (name == "strict_names") {
    if (!parse_bool(trim(v), r.strict_names)) bad(name, value, "expected true or false");
  } else if (name == "d" || name == "from_d" || name == "to_d") {
    double& d = name == "d" ? r.D : name == "from_d" ? r.from_D : r.to_D;
    if (trim(v).empty()) {
      d = 0;
    } else if (!parse_real(trim(v), d) || !(d > 0)) {
      bad(name == "d" ? "D" : name == "from_d" ? "from-D" : "to-D", value,
          "expected a positive number, such as 1 (the logistic metric) or 1.7");
    }
  } else if (name == "sep") {
    std::string sv = v == "\t" ? "tab" : lower(trim(v));
    if (sv == "\\t") sv = "tab";
    if (sv != "" && sv != "," && sv != ";" && sv != "tab") bad(name, value, "expected , or ; or tab");
    r.sep = sv;
  } else if (name == "decimal") {
    std::string dv = trim(v);
    if (dv != "" && dv != "." && dv != ",") bad(name, value, "expected . or ,");
    r.decimal = dv;
  } else if (name == "method") {
    if (trim(v).empty()) {
      r.method = defaults.method;
      r.method_given = false;
    } else {
      parse_methods(v);
      r.method = v;
      r.method_given = true;
    }
  } else if (name == "symmetric") {
    if (!parse_bool(trim(v), r.symmetric)) bad(name, value, "expected true or false");
  } else if (name == "points") {
    if (trim(v).empty()) {
      r.points = defaults.points;
    } else if (!parse_integer(std::string_view(trim(v)), r.points) || r.points < 2 || r.points > kMostPoints) {
      bad(name, value, "expected a whole number of ability points from 2 to " + std::to_string(kMostPoints));
    }
  } else if (name == "range") {
    if (trim(v).empty()) {
      r.range = defaults.range;
    } else {
      parse_range(v);
      r.range = trim(v);
    }
  } else if (name == "weights") {
    std::string w = lower(trim(v));
    if (w.empty()) w = defaults.weights;
    if (w != "uniform" && w != "normal") bad(name, value, "expected uniform or normal");
    r.weights = w;
  } else if (name == "from_metric" || name == "to_metric") {
    std::string m = lower(trim(v));
    if (m.empty()) m = "logistic";
    check_metric(name, m);
    (name == "from_metric" ? r.from_metric : r.to_metric) = m;
  } else if (name == "from_format" || name == "to_format") {
    std::string f = trim(v);
    if (!f.empty()) check_format(name, f);
    (name == "from_format" ? r.from_format : r.to_format) = f;
  }
  else if (name == "categories") r.categories = v;
  else if (name == "from_form" || name == "to_form") {
    std::string f = lower(trim(v));
    if (f != "" && f != "lumdar" && f != "multilog") bad(name, value, "expected lumdar or multilog");
    (name == "from_form" ? r.from_form : r.to_form) = f;
  } else if (name == "from_items" || name == "to_items") {
    int& n = name == "from_items" ? r.from_items : r.to_items;
    if (trim(v).empty()) {
      n = 0;
    } else if (!parse_integer(std::string_view(trim(v)), n) || n < 1 || n > kMostItems) {
      bad(name, value, "expected a whole number of items");
    }
  }
  else if (name == "se") {
    std::string s = lower(trim(v));
    if (s != "" && s != "jackknife" && s != "bootstrap") bad(name, value, "expected jackknife or bootstrap");
    r.se = s;
  } else if (name == "bootstrap") {
    if (trim(v).empty()) {
      r.bootstrap = defaults.bootstrap;
    } else if (!parse_integer(std::string_view(trim(v)), r.bootstrap) || r.bootstrap < 2 ||
               r.bootstrap > kMaxBootstrapSamples) {
      bad(name, value, "expected a whole number of bootstrap samples from 2 to " + std::to_string(kMaxBootstrapSamples));
    }
  } else if (name == "seed") {
    if (trim(v).empty()) {
      r.seed = defaults.seed;
    } else if (!parse_integer(std::string_view(trim(v)), r.seed)) {
      bad(name, value, "expected a whole number from 0 to 18446744073709551615");
    }
  } else if (name == "screen") {
    check_screen(v);
    r.screen = lower(trim(v));
  } else if (name == "exclude_model") {
    if (!trim(v).empty()) parse_model_list(v);
    r.exclude_model = trim(v);
  } else {
    throw UsageError("unknown option " + option_name(name));
  }
}

Linking load_linking(const Request& r, const std::filesystem::path& base_dir) {
  if (r.from.empty()) throw UsageError("no FROM item file given");
  if (r.to.empty()) throw UsageError("no TO item file given");
  Linking L;
  Problem& pb = L.problem;
  // Files with a model column name each item's model; --model is for the files without one.
  if (trim(r.model).empty()) {
    bool both = mixed_source(r.from, r.from_format, base_dir) && mixed_source(r.to, r.to_format, base_dir);
    if (!both)
      throw UsageError("--model is required (or a model column in both item files): " + model_names_listed());
    L.mixed = true;
  } else {
    L.model = parse_model(r.model);
  }
  const Model model = L.model;
  pb.symmetric = r.symmetric;
  bool nominal = !L.mixed && model == Model::Nominal;
  pb.methods = r.method_given ? parse_methods(r.method) : default_methods(model);
  if (L.mixed && !r.method_given) pb.methods = parse_methods(default_method_list());
  if (!L.mixed)
    for (Method m : pb.methods)
      if (!method_row(m).accepts(model_face(model)))
        throw UsageError("--method " + std::string(method_row(m).token) + ": " + std::string(method_row(m).refusal));
  if (r.symmetric &&
      std::none_of(pb.methods.begin(), pb.methods.end(), [](Method m) { return method_row(m).symmetric; }))
    throw UsageError("--symmetric applies to " + symmetric_tokens("and") + ", and --method lists neither");
  bool from_normal = check_metric("from_metric", r.from_metric);
  bool to_normal = check_metric("to_metric", r.to_metric);
  if (nominal && (from_normal || to_normal))
    throw UsageError("nominal items are on the logistic metric only (--from-metric/--to-metric normal)");
  if (!r.from_format.empty()) check_format("from_format", r.from_format);
  if (!r.to_format.empty()) check_format("to_format", r.to_format);
  bool polytomous = !L.mixed && (model == Model::Graded || nominal);
  bool any_format = !r.from_format.empty() || !r.to_format.empty();
  if (!r.categories.empty() && !(polytomous && any_format))
    throw UsageError("--categories applies to graded and nominal items read with --from-format or --to-format");
  if (polytomous && any_format && r.categories.empty())
    throw UsageError("--categories is needed: the category counts of " +
                     std::string(nominal ? "nominal" : "graded") + " items read with a format");
  for (auto [format, form, items, side] :
       {std::tuple{&r.from_format, &r.from_form, r.from_items, "from"}, std::tuple{&r.to_format, &r.to_form, r.to_items, "to"}}) {
    std::string opt = std::string("--") + side;
    if (format->empty() && !form->empty()) throw UsageError(opt + "-form applies to a file read with " + opt + "-format");
    if (format->empty() && items > 0) throw UsageError(opt + "-items applies to a file read with " + opt + "-format");
    if (!format->empty() && nominal && form->empty())
      throw UsageError(opt + "-form is needed for nominal items read with a format: lumdar (one record per "
                       "category) or multilog (contrasts, one record per item)");
    if (!form->empty() && !nominal) throw UsageError(opt + "-form applies to nominal items");
  }
  CategoryFile cats;
  if (!r.categories.empty()) {
    std::filesystem::path p = std::filesystem::path(r.categories).is_absolute() ? std::filesystem::path(r.categories)
                                                                               : base_dir / r.categories;
    cats = read_categories(read_file(p, r.categories), r.categories, model);
    for (auto [format, c, side] : {std::tuple{&r.from_format, &cats.from, "from"}, std::tuple{&r.to_format, &cats.to, "to"}})
      if (!format->empty() && c->count.empty())
        throw DataError(r.categories + ": no items of the " + std::string(side) + " test (rows beginning " + side + ",)");
  }
  auto [lo, hi] = parse_range(r.range);
  if (r.points < 2 || r.points > kMostPoints)
    bad("points", std::to_string(r.points), "expected 2 to " + std::to_string(kMostPoints));
  if (r.weights != "uniform" && r.weights != "normal") bad("weights", r.weights, "expected uniform or normal");
  check_screen(r.screen);

  AnchorRequest anchor_request{r.anchors, r.to_anchors, "", "", r.strict_names, r.anchor_names, r.to_anchor_names};
  if (!trim(r.anchors).empty()) parse_anchor_entries(r.anchors, "anchors");
  if (!trim(r.to_anchors).empty()) parse_anchor_entries(r.to_anchors, "to_anchors");
  if (!r.pairs.empty()) {
    if (!trim(r.anchors).empty() || !trim(r.to_anchors).empty())
      throw UsageError("--pairs gives the anchor pairs itself: leave out --anchors and --to-anchors");
    std::filesystem::path p = std::filesystem::path(r.pairs).is_absolute() ? std::filesystem::path(r.pairs)
                                                                          : base_dir / r.pairs;
    anchor_request.pairs_label = r.pairs;
    anchor_request.pairs_text = read_file(p, r.pairs);
  }
  const auto [from_D, to_D] = scaling_constants(r);
  auto dialect = [&] {
    DialectChoice d;
    if (r.sep == ",") d.separator = ',';
    if (r.sep == ";") d.separator = ';';
    if (r.sep == "tab") d.separator = '\t';
    if (!r.decimal.empty()) d.decimal = r.decimal[0];
    if (d.separator == ',' && d.decimal == ',')
      throw UsageError("--sep , and --decimal , cannot both be the comma");
    return d;
  }();

  L.from = read_source(r.from, from_normal, from_D, model, base_dir, r.from_format, r.from_form, r.from_items,
                       polytomous ? &cats.from : nullptr, dialect);
  L.to = read_source(r.to, to_normal, to_D, model, base_dir, r.to_format, r.to_form, r.to_items,
                     polytomous ? &cats.to : nullptr, dialect);
  for (const ItemSource* src : {&L.from, &L.to})
    if (!src->table.ignored.empty()) {
      std::string cols;
      for (const std::string& c : src->table.ignored) cols += (cols.empty() ? "" : ", ") + c;
      L.notes.push_back(src->label + ": columns ignored, no parameters of the " + lower(trim(r.model)) +
                        " model: " + cols);
    }
  // A linking given as A and K (equate) reads no anchors unless they are asked for.
  const bool no_pairs =
      r.anchors_optional && trim(r.anchors).empty() && r.anchor_names.empty() && r.pairs.empty() && !r.match_names;
  AnchorPairs pairs = no_pairs ? AnchorPairs{} : pair_anchors(anchor_request, L.from, L.to);
  L.from_anchors = pairs.from;
  L.to_anchors = pairs.to;
  L.pairing = pairs.rule;
  L.warnings = pairs.warnings;
  L.mixed = L.from.mixed.has_value() || L.to.mixed.has_value();
  std::vector<Model> excluded = trim(r.exclude_model).empty() ? std::vector<Model>{} : parse_model_list(r.exclude_model);
  std::vector<std::size_t> from_kept, to_kept;
  for (std::size_t i = 0; i < L.from_anchors.size(); ++i) {
    const Item& f = L.from.items[L.from_anchors[i]];
    const Item& t = L.to.items[L.to_anchors[i]];
    if (f.model != t.model)
      throw DataError("anchor pair " + std::to_string(i + 1) + ": item " + std::to_string(L.from_anchors[i] + 1) +
                      " of " + L.from.label + " is a " + std::string(model_name(f.model)) + " item, item " +
                      std::to_string(L.to_anchors[i] + 1) + " of " + L.to.label + " a " +
                      std::string(model_name(t.model)) + " item");
    if (std::find(excluded.begin(), excluded.end(), f.model) != excluded.end()) {
      ++L.excluded;
      continue;
    }
    from_kept.push_back(L.from_anchors[i]);
    to_kept.push_back(L.to_anchors[i]);
    std::size_t nf = face(f).categories(f);
    std::size_t nt = face(t).categories(t);
    if (nf != nt)
      throw DataError("anchor pair " + std::to_string(i + 1) + ": item " + std::to_string(L.from_anchors[i] + 1) +
                      " of " + L.from.label + " has " + std::to_string(nf) + " categories, item " +
                      std::to_string(L.to_anchors[i] + 1) + " of " + L.to.label + " has " + std::to_string(nt));
    pb.from.push_back(f);
    pb.to.push_back(t);
  }
  L.from_anchors = std::move(from_kept);
  L.to_anchors = std::move(to_kept);
  if (pb.from.empty() && L.excluded > 0)
    throw UsageError("--exclude-model " + r.exclude_model + " leaves none of the " + std::to_string(L.excluded) +
                     " anchor pairs");
  // A method takes the anchors its models allow; one with none left is refused, or, unasked for,
  // not computed.
  std::vector<Method> methods;
  for (Method m : pb.methods) {
    AnchorUse use = anchor_use(pb, m);
    if (use.used > 0 || pb.from.empty())
      methods.push_back(m);
    else if (r.method_given)
      throw UsageError("--method " + std::string(method_row(m).token) + ": no anchor is left for it (" + use.reason + ")");
  }
  pb.methods = std::move(methods);
  if (r.symmetric && !r.method_given &&
      std::none_of(pb.methods.begin(), pb.methods.end(), [](Method m) { return method_row(m).symmetric; }))
    throw UsageError("--symmetric applies to " + symmetric_tokens("and") + ", and no anchor is left for either");
  pb.to_grid = make_grid(r.points, lo, hi, r.weights == "normal");
  pb.from_grid = pb.to_grid;
  return L;
}

std::pair<double, double> scaling_constants(const Request& r) {
  const bool nominal = lower(trim(r.model)) == "nominal";
  auto side = [&](double own, const std::string& metric, const char* option) {
    const double given = own > 0 ? own : r.D;
    const bool normal = lower(trim(metric)) == "normal";
    if (normal && given > 0 && given != kNormalMetric)
      throw UsageError(std::string(option) + " normal is D = 1.702, and a D of " + format_number(given) +
                       " is given too: give one of them");
    if (nominal && given > 0 && given != 1)
      throw UsageError("nominal items have no scaling constant D (their slopes are on the logistic metric): "
                       "leave out --D, --from-D and --to-D");
    return normal ? kNormalMetric : given > 0 ? given : 1.0;
  };
  return {side(r.from_D, r.from_metric, "--from-metric"), side(r.to_D, r.to_metric, "--to-metric")};
}

AnalysisOptions analysis_options(const Request& r) {
  AnalysisOptions o;
  std::string se;
  for (char c : r.se) se += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (se == "jackknife")
    o.se = SeKind::Jackknife;
  else if (se == "bootstrap")
    o.se = SeKind::Bootstrap;
  else if (!se.empty())
    throw UsageError("--se: '" + r.se + "' is not jackknife or bootstrap");
  if (r.bootstrap < 2) throw UsageError("--bootstrap: " + std::to_string(r.bootstrap) + " is fewer than 2 samples");
  o.bootstrap = r.bootstrap;
  o.seed = r.seed;
  if (!r.screen.empty()) o.screen_cut = parse_screen(r.screen);
  return o;
}

Problem load(const Request& r, const std::filesystem::path& base_dir) {
  return load_linking(r, base_dir).problem;
}

}  // namespace vordex::link
