// One linking as asked for: option values checked one by one, then the item files read and paired.
#include "link/request.h"

#include "fmtio/errors.h"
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

std::string read_file(const std::filesystem::path& path, const std::string& label) {
  try {
    return fileio::read_bounded(path, fileio::kMaxInputBytes);
  } catch (const fileio::IoError& e) {
    throw DataError(label + ": " + e.what());
  }
}

// One side's file: CSV, or read with a format as the dialog run reads it.
ItemSource read_source(const std::string& file, bool normal, Model model, const std::filesystem::path& base,
                       const std::string& format, const std::string& form, int items, const Categories* cats) {
  ItemSource src;
  src.label = file;
  src.path = std::filesystem::path(file).is_absolute() ? std::filesystem::path(file) : base / file;
  src.normal_metric = normal;
  if (!format.empty()) {
    FormatLayout layout;
    layout.format = format;
    layout.multilog = lower(form) == "multilog";
    layout.normal = normal && model != Model::Nominal;
    if (cats) layout.categories = *cats;
    int n = items > 0 ? items : cats ? int(cats->count.size()) : count_records(src.path, src.label);
    src.items = read_format_items(src.path, src.label, model, layout, n);
    src.layout = layout;
    return src;
  }
  std::string text = read_file(src.path, src.label);
  if (has_model_column(text) || has_column(text, "scaling")) {
    // Each row names its model (or --model names it for all), and each item carries its own D (its
    // scaling cell, else the file's).
    src.mixed = read_mixed_table(text, src.label, normal ? kNormalMetric : 1.0,
                                 has_model_column(text) ? std::nullopt : std::optional<Model>(model));
    src.items = src.mixed->items;
    for (Item& it : src.items) it = with_scaling(std::move(it), it.scaling);
    return src;
  }
  src.table = read_item_table(std::move(text), src.label, model);
  src.items = std::move(src.table.items);  // one copy of every item: the table reads its cells again
  for (Item& it : src.items) it = with_scaling(std::move(it), normal ? kNormalMetric : 1.0);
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

// Anchor item numbers (1-based) from item names: the names listed, or every FROM item whose name
// the TO file holds. A name must be in its file once.
void named_anchors(const Request& r, const ItemSource& from, const ItemSource& to, std::vector<std::size_t>& fa,
                   std::vector<std::size_t>& ta) {
  // Item name → its number, 0 for a name the file holds twice.
  auto numbers = [](const ItemSource& src) {
    std::map<std::string, std::size_t> out;
    for (std::size_t k = 0; k < src.items.size(); ++k)
      if (auto [it, fresh] = out.try_emplace(src.items[k].id, k + 1); !fresh) it->second = 0;
    return out;
  };
  const std::map<std::string, std::size_t> in_from = numbers(from), in_to = numbers(to);
  auto position = [](const std::map<std::string, std::size_t>& in, const ItemSource& src, const std::string& name,
                     const char* option) -> std::size_t {
    auto it = in.find(name);
    if (it == in.end()) throw UsageError(std::string(option) + ": no item " + name + " in " + src.label);
    if (it->second == 0)
      throw DataError(src.label + ": item " + name + " is named twice, so " + option + " cannot place it");
    return it->second;
  };
  if (!r.anchor_names.empty()) {
    const std::vector<std::string>& to_names = r.to_anchor_names.empty() ? r.anchor_names : r.to_anchor_names;
    if (to_names.size() != r.anchor_names.size())
      throw UsageError("anchors names " + std::to_string(r.anchor_names.size()) + " items and to_anchors " +
                       std::to_string(to_names.size()) + ": they pair in order, so the counts must agree");
    for (std::size_t k = 0; k < r.anchor_names.size(); ++k) {
      fa.push_back(position(in_from, from, r.anchor_names[k], "anchors"));
      ta.push_back(position(in_to, to, to_names[k], "to_anchors"));
    }
    return;
  }
  for (const Item& it : from.items) {
    if (!in_to.contains(it.id)) continue;
    fa.push_back(position(in_from, from, it.id, "anchors"));
    ta.push_back(position(in_to, to, it.id, "to_anchors"));
  }
  if (fa.empty()) throw DataError(from.label + " and " + to.label + " share no item name, so no anchors pair by name");
}

// The options that make up a Request, in the order --help lists them.
constexpr RequestOption kRequestOptions[] = {
    {"model", "MODEL", "item response model: 1pl, 2pl, 3pl, graded, nominal, gpcm, pcm or mcm (required\n"
                   "unless both files have a model column naming each item's model)"},
    {"anchors", "LIST", "FROM anchor items by number, such as 1-12,15 (required)"},
    {"to-anchors", "LIST", "TO anchor items paired in order with --anchors (default: the same numbers)"},
    {"method", "LIST", nullptr},  // method_help()
    {"points", "N", "number of ability points (default 41)"},
    {"range", "LO:HI", "lowest and highest ability point, LO:HI (default -4:4)"},
    {"weights", "WEIGHTS", "uniform (1 at every point) or normal (standard normal density, summing to 1)"},
    {"from-metric", "METRIC", "logistic or normal: normal-ogive slopes are multiplied by 1.702"},
    {"to-metric", "METRIC", "logistic or normal"},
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
  std::string opt(option);
  auto fail = [&](const std::string& why) -> void {
    throw UsageError(option_name(opt) + " '" + std::string(text) + "': " + why);
  };
  std::string_view v = text;
  while (!v.empty() && std::isspace(static_cast<unsigned char>(v.back()))) v.remove_suffix(1);
  if (!v.empty() && v.back() == ':') v.remove_suffix(1);  // the dialog's list ends with a colon
  if (trim(v).empty()) fail("no items listed; expected a list such as 1-12,15");
  std::vector<std::size_t> out;
  std::vector<std::pair<std::size_t, std::size_t>> ranges;  // first, last of each entry
  std::size_t pos = 0;
  while (true) {
    std::size_t e = v.find(',', pos);
    std::string entry = trim(v.substr(pos, e == std::string_view::npos ? std::string_view::npos : e - pos));
    if (entry.empty()) fail("an empty entry; expected numbers and ranges such as 1-12,15");
    std::size_t dash = entry.find('-');
    std::size_t first = 0, last = 0;
    bool ok = dash == std::string::npos
                  ? parse_integer(std::string_view(entry), first)
                  : parse_integer(std::string_view(trim(entry.substr(0, dash))), first) &&
                        parse_integer(std::string_view(trim(entry.substr(dash + 1))), last);
    if (dash == std::string::npos) last = first;
    if (!ok) fail("'" + entry + "' is not an item number or a range such as 3-7");
    if (first == 0) fail("item numbers start at 1");
    if (last < first) fail("the range " + entry + " runs downwards");
    // A longer list is a typing error, and walking it would take seconds and gigabytes.
    constexpr std::size_t kMostListed = kMostItems;
    if (last - first >= kMostListed || out.size() + (last - first + 1) > kMostListed)
      fail("more than " + std::to_string(kMostListed) + " items listed");
    for (std::size_t i = first; i <= last; ++i) out.push_back(i);
    ranges.push_back({first, last});
    if (e == std::string_view::npos) break;
    pos = e + 1;
  }
  // An item listed twice: two ranges that overlap, found among the ranges in order of their start.
  std::sort(ranges.begin(), ranges.end());
  for (std::size_t k = 1; k < ranges.size(); ++k)
    if (ranges[k].first <= ranges[k - 1].second)
      fail("item " + std::to_string(ranges[k].first) + " is listed twice");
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
    if (!trim(v).empty()) parse_anchor_list(v, name);
    r.anchors = v;
  } else if (name == "to_anchors") {
    if (!trim(v).empty()) parse_anchor_list(v, name);
    r.to_anchors = v;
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
  if (trim(r.anchors).empty() && r.anchor_names.empty() && !r.match_names && !r.anchors_optional &&
      !trim(r.model).empty())
    throw UsageError("--anchors is required: the FROM anchor items, such as 1-12,15");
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
  if (trim(r.anchors).empty() && r.anchor_names.empty() && !r.match_names && !r.anchors_optional)
    throw UsageError("--anchors is required: the FROM anchor items, such as 1-12,15");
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

  const bool by_name = !r.anchor_names.empty() || (r.match_names && trim(r.anchors).empty());
  const bool no_anchors = trim(r.anchors).empty();  // anchors_optional: the linking is given
  std::vector<std::size_t> fa, ta;
  if (!by_name) {
    fa = no_anchors ? std::vector<std::size_t>() : parse_anchor_list(r.anchors, "anchors");
    ta = trim(r.to_anchors).empty() ? fa : parse_anchor_list(r.to_anchors, "to_anchors");
  }
  if (fa.size() != ta.size())
    throw UsageError("--anchors lists " + std::to_string(fa.size()) + " items and --to-anchors " +
                     std::to_string(ta.size()) + ": they pair in order, so the counts must agree");

  L.from = read_source(r.from, from_normal, model, base_dir, r.from_format, r.from_form, r.from_items,
                       polytomous ? &cats.from : nullptr);
  L.to = read_source(r.to, to_normal, model, base_dir, r.to_format, r.to_form, r.to_items,
                     polytomous ? &cats.to : nullptr);
  auto place = [](const std::vector<std::size_t>& list, const ItemSource& src, const char* option) {
    std::vector<std::size_t> pos;
    for (std::size_t n : list) {
      if (n > src.items.size())
        throw UsageError(std::string(option) + ": item " + std::to_string(n) + " is beyond the " +
                         std::to_string(src.items.size()) + " items of " + src.label);
      pos.push_back(n - 1);
    }
    return pos;
  };
  if (by_name) named_anchors(r, L.from, L.to, fa, ta);
  L.from_anchors = place(fa, L.from, "--anchors");
  L.to_anchors = place(ta, L.to, trim(r.to_anchors).empty() ? "--anchors" : "--to-anchors");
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
