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

#include "itemio/csv.h"

namespace vordex::equate {

using link::DataError;
using link::lower;
using link::trim;
using link::UsageError;

namespace {

constexpr EquateOption kEquateOptions[] = {
    {"link-method", "METHOD", "the linking computed from the anchors: mm, ms, hb, sl, hb-symmetric or sl-symmetric\n"
                              "(default sl)"},
    {"A", "VALUE", "the linking given: slope A of theta(TO) = A * theta(FROM) + K (with --K; no anchors needed)"},
    {"K", "VALUE", "the linking given: intercept K (with --A)"},
    // A batch row names its equatings in its `equate` cell (its `method` cell is the link's).
    {"method", "LIST", "equatings to compute: tse (true score), ose (observed score) or tse,ose (default)",
     link::kEquateCommand},
    {"tse-low", "RULE", "true scores at or below the lowest expected score: kolen (Kolen's line, default) or none"},
    {"true-scores", "LIST", "equate these true scores only (such as 2.5,10,17.25; default every integer score)"},
    {"score", "0|1", "category scores: 0 (0 ... k-1, dichotomous 0/1; default) or 1 (1 ... k for every item)"},
    {"exclude-items", "LIST", "FROM items left out of the scores, by number (1-12,15) or name (such as an external anchor)"},
    {"to-exclude-items", "LIST", "TO items left out of the scores (default: the --exclude-items list)"},
    {"pop1", "POP", "population 1 (took FROM): normal (on the grid points, default), normal:MEAN,SD or a CSV\n"
                    "file theta,weight; on the TO scale"},
    {"pop1-scale", "SCALE", "to (default) or from: population 1's points are on the FROM scale, carried by A theta + K"},
    {"pop2", "POP", "population 2 (took TO), on the TO scale (default: the --pop1 value)"},
    {"synthetic", "W1,W2", "weights of populations 1 and 2 in the synthetic population (default 0.5,0.5)"},
    // A batch row's equivalents follow its own se cell.
    {"se", "METHOD", "standard errors of the equivalents: bootstrap (the link's anchor samples, --bootstrap, --seed)",
     link::kEquateCommand},
};

// The option as the user types it: its row's name when it has one (--A), else dashes.
std::string option_name(const std::string& key) {
  for (const EquateOption& o : kEquateOptions) {
    std::string k;
    for (const char* c = o.name; *c; ++c) k += *c == '-' ? '_' : char(std::tolower(static_cast<unsigned char>(*c)));
    if (k == key) return std::string("--") + o.name;
  }
  std::string out = "--";
  for (char c : key) out += c == '_' ? '-' : c;
  return out;
}

[[noreturn]] void bad(const std::string& key, std::string_view value, const std::string& why) {
  throw UsageError(option_name(key) + " '" + std::string(value) + "': " + why);
}

bool parse_real(std::string_view s, double& out) {
  std::string t = trim(s);
  std::string_view v = t;
  if (!v.empty() && v[0] == '+') v.remove_prefix(1);
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  return !v.empty() && v[0] != '+' && ec == std::errc() && p == v.data() + v.size() && std::isfinite(out);
}

std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (true) {
    std::size_t e = s.find(sep, pos);
    out.push_back(trim(s.substr(pos, e == std::string_view::npos ? std::string_view::npos : e - pos)));
    if (e == std::string_view::npos) break;
    pos = e + 1;
  }
  return out;
}

// normal, normal:MEAN,SD, or a file name: checked where no file is needed.
void check_population(const std::string& key, std::string_view value) {
  std::string v = lower(trim(value));
  if (v.empty()) bad(key, value, "expected normal, normal:MEAN,SD or a CSV file theta,weight");
  if (v.rfind("normal:", 0) == 0) {
    std::vector<std::string> parts = split(v.substr(7), ',');
    double m = 0, sd = 0;
    if (parts.size() != 2 || !parse_real(parts[0], m) || !parse_real(parts[1], sd) || !(sd > 0))
      bad(key, value, "expected normal:MEAN,SD with a positive SD, such as normal:0.5,1.2");
  }
}

std::string read_file(const std::filesystem::path& path, const std::string& label) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) throw DataError(label + ": is a folder, not a population file");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw DataError(label + ": cannot be opened (" + std::string(std::strerror(errno)) + ")");
  constexpr std::uintmax_t kMostBytes = 64u << 20;  // far beyond any population of points
  std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (!ec && size > kMostBytes) throw DataError(label + ": too large for a population file (over 64 MiB)");
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) throw DataError(label + ": read failed");
  return s.str();
}

}  // namespace

std::span<const EquateOption> equate_options() { return kEquateOptions; }

void set_option(Request& r, std::string_view name_in, std::string_view value) {
  std::string key;
  for (char c : name_in) key += c == '-' ? '_' : char(std::tolower(static_cast<unsigned char>(c)));
  const Request defaults;
  const std::string v = trim(value);
  auto real = [&](double& out) {
    if (!parse_real(v, out)) bad(key, value, "expected a number");
  };
  if (key == "link_method") {
    std::string m = lower(v);
    if (m.empty()) m = defaults.link_method;
    std::string base = m;
    if (base.size() > 10 && base.compare(base.size() - 10, 10, "-symmetric") == 0) base.erase(base.size() - 10);
    std::optional<link::Method> found = link::method_by_token(base);
    if (!found || (base != m && !link::method_row(*found).symmetric))
      bad(key, value, "expected one of " + link::method_tokens() + ", hb-symmetric or sl-symmetric");
    r.link_method = m;
    r.link_method_given = !v.empty();
  } else if (key == "a" || key == "k") {
    std::optional<double>& slot = key == "a" ? r.A : r.K;
    if (v.empty()) {
      slot.reset();
      return;
    }
    double x = 0;
    real(x);
    if (key == "a" && !(x > 0)) bad(key, value, "A must be above 0");
    slot = x;
  } else if (key == "method") {
    if (v.empty()) {
      r.tse = r.ose = true;
      return;
    }
    r.tse = r.ose = false;
    for (const std::string& m : split(lower(v), ',')) {
      bool& slot = m == "tse" ? r.tse : m == "ose" ? r.ose : (bad(key, value, "expected tse, ose or tse,ose"), r.tse);
      if (slot) bad(key, value, "'" + m + "' is listed twice");
      slot = true;
    }
  } else if (key == "tse_low") {
    std::string m = lower(v);
    if (m.empty() || m == "kolen") r.tse_low = link::LowScores::Kolen;
    else if (m == "none") r.tse_low = link::LowScores::None;
    else bad(key, value, "expected kolen or none");
  } else if (key == "true_scores") {
    r.true_scores.clear();
    r.true_scores_given = !v.empty();
    if (v.empty()) return;
    for (const std::string& s : split(v, ',')) {
      double x = 0;
      if (!parse_real(s, x)) bad(key, value, "'" + s + "' is not a number; expected a list such as 2.5,10,17.25");
      r.true_scores.push_back(x);
    }
    constexpr std::size_t kMostScores = 100'000;  // more is a typing error
    if (r.true_scores.size() > kMostScores)
      bad(key, value.substr(0, 40), "more than " + std::to_string(kMostScores) + " scores listed");
  } else if (key == "score") {
    if (v.empty() || v == "0") r.score = 0;
    else if (v == "1") r.score = 1;
    else bad(key, value, "expected 0 (categories 0 ... k-1) or 1 (1 ... k)");
  } else if (key == "exclude_items" || key == "to_exclude_items") {
    (key == "exclude_items" ? r.exclude_items : r.to_exclude_items) = v;
  } else if (key == "pop1" || key == "pop2") {
    if (v.empty()) {
      (key == "pop1" ? r.pop1 : r.pop2) = key == "pop1" ? defaults.pop1 : "";
      return;
    }
    check_population(key, v);
    (key == "pop1" ? r.pop1 : r.pop2) = v;
  } else if (key == "pop1_scale") {
    std::string m = lower(v);
    if (m.empty() || m == "to") r.pop1_from = false;
    else if (m == "from") r.pop1_from = true;
    else bad(key, value, "expected to or from");
  } else if (key == "synthetic") {
    std::vector<std::string> parts = split(v, ',');
    double a = 0, b = 0;
    if (v.empty()) {
      a = defaults.synthetic1;
      b = defaults.synthetic2;
    } else if (parts.size() != 2 || !parse_real(parts[0], a) || !parse_real(parts[1], b) || a < 0 || b < 0 ||
               !(a + b > 0)) {
      bad(key, value, "expected W1,W2, two weights at or above 0 and not both 0, such as 0.5,0.5");
    }
    r.synthetic1 = a;
    r.synthetic2 = b;
  } else if (key == "se") {
    std::string m = lower(v);
    if (m == "jackknife") bad(key, value, "the equivalents take bootstrap standard errors only");
    if (!m.empty() && m != "bootstrap") bad(key, value, "expected bootstrap");
    r.se_bootstrap = m == "bootstrap";
  } else {
    link::set_option(r.link, name_in, value);
  }
}

link::Population read_population(std::string_view value, std::string_view option, const std::vector<double>& grid,
                                 const std::filesystem::path& base_dir) {
  std::string v = trim(value);
  std::string l = lower(v);
  if (l == "normal") return link::normal_population(grid, 0, 1);
  if (l.rfind("normal:", 0) == 0) {
    std::vector<std::string> parts = split(l.substr(7), ',');
    double m = 0, sd = 1;
    if (parts.size() != 2 || !parse_real(parts[0], m) || !parse_real(parts[1], sd) || !(sd > 0))
      throw UsageError(std::string(option) + " '" + v + "': expected normal:MEAN,SD with a positive SD");
    return link::normal_population(grid, m, sd);
  }
  std::filesystem::path path = std::filesystem::path(v).is_absolute() ? std::filesystem::path(v) : base_dir / v;
  std::vector<link::CsvRecord> recs;
  try {
    recs = link::parse_csv(read_file(path, v));
  } catch (const link::CsvError& e) {
    throw DataError(v + ": " + e.what());
  }
  if (recs.empty()) throw DataError(v + ": empty; expected a header theta,weight and one row per point");
  int theta_col = -1, weight_col = -1;
  for (std::size_t c = 0; c < recs[0].fields.size(); ++c) {
    std::string h = lower(trim(recs[0].fields[c]));
    if (h == "theta") theta_col = int(c);
    if (h == "weight") weight_col = int(c);
  }
  if (theta_col < 0 || weight_col < 0)
    throw DataError(v + ": line " + std::to_string(recs[0].line) + ": the header needs the columns theta and weight");
  std::vector<double> theta, weight;
  for (std::size_t i = 1; i < recs.size(); ++i) {
    const link::CsvRecord& rec = recs[i];
    if (rec.fields.size() != recs[0].fields.size())
      throw DataError(v + ": line " + std::to_string(rec.line) + ": " + std::to_string(rec.fields.size()) +
                      " cells, the header has " + std::to_string(recs[0].fields.size()));
    double t = 0, w = 0;
    for (auto [col, slot, what] : {std::tuple{theta_col, &t, "theta"}, std::tuple{weight_col, &w, "weight"}})
      if (!parse_real(rec.fields[std::size_t(col)], *slot))
        throw DataError(v + ": line " + std::to_string(rec.line) + ", column " + std::to_string(col + 1) + " (" + what +
                        "): '" + rec.fields[std::size_t(col)] + "' is not a finite number");
    if (w < 0)
      throw DataError(v + ": line " + std::to_string(rec.line) + ", column " + std::to_string(weight_col + 1) +
                      " (weight): a weight below 0");
    // The locations' limit of the item files (engine.h): beyond it the score probabilities at the
    // point overflow, and every observed-score row would be not a number.
    if (std::fabs(t) > link::kMaxLocation)
      throw DataError(v + ": line " + std::to_string(rec.line) + ", column " + std::to_string(theta_col + 1) + " (theta): '" +
                      trim(rec.fields[std::size_t(theta_col)]) + "' lies in [-" + link::format_number(link::kMaxLocation) +
                      ", " + link::format_number(link::kMaxLocation) + "]");
    theta.push_back(t);
    weight.push_back(w);
  }
  if (theta.empty()) throw DataError(v + ": no points below the header");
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
  for (const std::string& entry : split(list, ',')) {
    if (entry.empty()) throw UsageError(opt + " '" + std::string(list) + "': an empty entry");
    bool numeric = std::all_of(entry.begin(), entry.end(), [](char c) {
      return std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == ' ';
    });
    // A name the file gives wins over the same text read as a number.
    auto named = std::find_if(items.begin(), items.end(), [&](const link::Item& it) { return it.id == entry; });
    if (named != items.end() && !(numeric && entry.find('-') != std::string::npos)) {
      out.push_back(std::size_t(named - items.begin()));
      continue;
    }
    if (!numeric)
      throw UsageError(opt + " '" + std::string(list) + "': " + label + " has no item named '" + entry + "'");
    for (std::size_t n : link::parse_anchor_list(entry, opt.substr(2))) {
      if (n > items.size())
        throw UsageError(opt + ": item " + std::to_string(n) + " is beyond the " + std::to_string(items.size()) +
                         " items of " + label);
      out.push_back(n - 1);
    }
  }
  std::sort(out.begin(), out.end());
  if (std::adjacent_find(out.begin(), out.end()) != out.end())
    throw UsageError(opt + " '" + std::string(list) + "': item " + items[*std::adjacent_find(out.begin(), out.end())].id +
                     " is listed twice");
  return out;
}

void check_request(const Request& r) {
  const bool given = r.A.has_value() || r.K.has_value();
  if (given && !(r.A && r.K)) throw UsageError("--A and --K give the linking together: one of them is missing");
  if (given && r.link_method_given)
    throw UsageError("--link-method computes the linking and --A/--K give it: use one or the other");
  if (!r.tse && !r.ose) throw UsageError("--method lists no equating");
  link::scaling_constants(r.link);  // one scaling constant for each test
}

Loaded load(const Request& r, const std::filesystem::path& base_dir) {
  check_request(r);
  const bool given = r.A.has_value() || r.K.has_value();
  if (given && !r.link.anchors.empty())
    throw UsageError("--anchors computes the linking and --A/--K give it: use one or the other");
  if (given && r.se_bootstrap) throw UsageError("--se bootstrap resamples the anchors of a computed linking, not a given --A/--K");

  link::Request lr = r.link;
  lr.anchors_optional = given;
  std::string m = lower(r.link_method);
  lr.symmetric = m.size() > 10 && m.compare(m.size() - 10, 10, "-symmetric") == 0;
  link::set_option(lr, "method", lr.symmetric ? m.substr(0, m.size() - 10) : m);

  Loaded L;
  L.linking = link::load_linking(lr, base_dir);
  const link::Linking& lk = L.linking;  // the scaling constants (--D, --from-D, --to-D) applied

  auto scored = [&](const std::string& list, const char* option, const link::ItemSource& src) {
    std::vector<std::size_t> left = trim(list).empty() ? std::vector<std::size_t>() : listed_items(list, option, src.items, src.label);
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < src.items.size(); ++i)
      if (!std::binary_search(left.begin(), left.end(), i)) kept.push_back(i);
    if (kept.empty()) throw UsageError(std::string(option) + " leaves no item of " + src.label + " to score");
    return kept;
  };
  L.from_items = scored(r.exclude_items, "--exclude-items", lk.from);
  const std::string& to_list = trim(r.to_exclude_items).empty() ? r.exclude_items : r.to_exclude_items;
  L.to_items = scored(to_list, trim(r.to_exclude_items).empty() ? "--exclude-items" : "--to-exclude-items", lk.to);

  if (r.ose) {
    const std::vector<double>& grid = lk.problem.to_grid.points;
    L.pop1_text = r.pop1;
    L.pop2_text = trim(r.pop2).empty() ? r.pop1 : r.pop2;
    L.pop1 = read_population(L.pop1_text, "--pop1", grid, base_dir);
    L.pop2 = L.pop2_text == L.pop1_text ? L.pop1 : read_population(L.pop2_text, "--pop2", grid, base_dir);
  }
  return L;
}

}  // namespace vordex::equate
