// One linking as asked for, loaded: the item files read and paired, the problem built.
#include "link/request.h"

#include "engine/mcm.h"
#include "engine/quadrature.h"
#include "itemio/covariance_table.h"

#include "link/anchors.h"
#include "link/options.h"

#include "fileio/bounded_read.h"
#include "itemio/csv.h"
#include "fileio/errors.h"
#include "fileio/position.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <tuple>
#include <unistd.h>

namespace vordex::link {

namespace {

// The path a file was looked for at, when that is not what its name says from the current folder
// (a manifest's files are relative to the manifest's folder); else nothing.
std::string resolved_note(const std::filesystem::path& path, const std::string& label) {
  std::error_code ec;
  const std::filesystem::path as_named = std::filesystem::absolute(label, ec).lexically_normal();
  if (!ec && as_named == std::filesystem::absolute(path, ec).lexically_normal()) return "";
  return " (looked for as " + fileio::shown_name(path.string()) + ")";
}

// Why a file cannot be opened, in words, with the path as resolved when it differs from the name given
// (a manifest's files are relative to its folder).
std::string open_failure(const std::filesystem::path& path, const std::string& label, int error) {
  std::string why = error == ENOENT ? "the file does not exist"
                    : error == EACCES ? "permission denied"
                                      : std::string(std::strerror(error));
  return fileio::shown_name(label) + ": cannot be opened: " + why + resolved_note(path, label);
}

// Bytes given to a reader that opens a file by its name: a private temporary file, removed when
// the copy goes.
struct TemporaryCopy {
  std::filesystem::path path;
  explicit TemporaryCopy(const std::string& bytes) {
    std::string name = (std::filesystem::temp_directory_path() / "vordex-stdin-XXXXXX").string();
    const int fd = ::mkstemp(name.data());
    if (fd < 0) throw DataError("standard input: cannot be copied for its format (" + std::string(std::strerror(errno)) + ")");
    path = name;
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        const int error = errno;
        ::close(fd);
        std::filesystem::remove(path);
        throw DataError("standard input: cannot be copied for its format (" + std::string(std::strerror(error)) + ")");
      }
      done += std::size_t(n);
    }
    ::close(fd);
  }
  ~TemporaryCopy() {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
  TemporaryCopy(const TemporaryCopy&) = delete;
  TemporaryCopy& operator=(const TemporaryCopy&) = delete;
};

std::string read_file(const std::filesystem::path& path, const std::string& label,
                      const std::string* standard_input) {
  if (standard_input && label == fileio::kStandardInput) return *standard_input;
  try {
    return fileio::read_bounded(path, fileio::kMaxInputBytes);
  } catch (const fileio::IoError& e) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) throw DataError(open_failure(path, label, ENOENT));
    throw DataError(label + ": " + e.what() + resolved_note(path, label));
  }
}

// Every item's slope times its D, the slope the criteria use, within the slope limits (the items
// of the intercept form, nominal and multiple-choice, have no D).
void check_scaled_slopes(const std::vector<Item>& items, const std::string& label) {
  for (const Item& it : items) {
    if (it.model == Model::Nominal || it.model == Model::Mcm) continue;
    if (std::optional<std::string> why = scaled_slope_beyond_limit(it.a / it.scaling, it.scaling))
      throw DataError(label + ": item " + it.id + ": " + *why);
  }
}

// One side's file: CSV, or read with a format as the dialog run reads it.
// How one side's file may be a calibration program's: the program named (else its content may show
// one), the option that named it, and whether the user gave its D.
struct SourceChoice {
  std::optional<Program> program;
  const char* option;
  bool D_given;
};

// A calibration program's file (given, or shown by its content) is read by its program's reader,
// with the program's D unless one is given, into vordex's mixed CSV.
ItemSource read_source(const std::string& file, bool normal, double D, Model model, const std::filesystem::path& base,
                       const std::string& format, std::optional<NominalForm> form, int items, const Categories* cats,
                       DialectChoice dialect, const std::string* standard_input, const SourceChoice& source) {
  ItemSource src;
  src.label = file;
  src.path = std::filesystem::path(file).is_absolute() ? std::filesystem::path(file) : base / file;
  const bool from_standard_input = standard_input && file == fileio::kStandardInput;
  src.normal_metric = normal;
  src.D = D;
  if (!format.empty()) {
    check_format_model(model, src.label);
    FormatLayout layout;
    layout.format = format;
    if (form) layout.form = *form;
    layout.normal = normal && model != Model::Nominal;
    if (cats) layout.categories = *cats;
    // The format reader reads a file by its name: standard input is given it as a private copy.
    std::optional<TemporaryCopy> copy;
    if (from_standard_input) copy.emplace(*standard_input);
    const std::filesystem::path& path = copy ? copy->path : src.path;
    int n = items > 0 ? items : cats ? int(cats->count.size()) : count_records(path, src.label);
    src.items = read_format_items(path, src.label, model, layout, n);
    src.layout = layout;
    // The normal metric's 1.702 is applied by the reader in single precision, as the dialog does.
    if (!normal && D != 1)
      for (Item& it : src.items) it = with_scaling(std::move(it), D);
    check_scaled_slopes(src.items, src.label);
    return src;
  }
  std::string text = read_file(src.path, src.label, standard_input);
  if (std::optional<ProgramChoice> choice = choose_program(text, source.program, source.option)) {
    const CalibrationItems read = read_calibration(text, src.label, choice->program);
    src.D = source.D_given ? D : program_row(choice->program).D;
    src.program = choice->program;
    src.calibration = calibration_note(src.label, read, *choice, src.D, source.D_given);
    src.notes = read.notes;
    src.mixed = read_mixed_table(calibration_csv(read, src.D), src.label, src.D);
    src.items = src.mixed->items;
    src.named = true;
    for (Item& it : src.items) it = with_scaling(std::move(it), it.scaling);
    check_scaled_slopes(src.items, src.label);
    return src;
  }
  if (has_model_column(text, dialect) || has_column(text, "scaling", dialect)) {
    // Each row names its model (or --model names it for all), and each item carries its own D (its
    // scaling cell, else the file's).
    src.mixed = read_mixed_table(text, src.label, D,
                                 has_model_column(text, dialect) ? std::nullopt : std::optional<Model>(model), dialect);
    src.items = src.mixed->items;
    src.named = std::find(src.mixed->keys.begin(), src.mixed->keys.end(), "item") != src.mixed->keys.end();
    for (Item& it : src.items) it = with_scaling(std::move(it), it.scaling);
    check_scaled_slopes(src.items, src.label);
    return src;
  }
  src.table = read_item_table(std::move(text), src.label, model, dialect);
  src.items = std::move(src.table.items);  // one copy of every item: the table reads its cells again
  src.named = src.table.named;
  for (Item& it : src.items) it = with_scaling(std::move(it), D);
  check_scaled_slopes(src.items, src.label);
  return src;
}

// The cache key of one side's file: its resolved path, size and modification time (a file
// rewritten during the run is another key), and every option read_source reads it with.
std::string source_key(const fileio::ResolvedFile& f, bool normal, double D, Model model, const std::string& format,
                       std::optional<NominalForm> form, int items, const Categories* cats, DialectChoice dialect,
                       const SourceChoice& source) {
  std::string key = f.path.string();
  key += '\0' + (f.exists ? std::to_string(f.size) : std::string("-"));
  key += '\0' + (f.exists ? std::to_string(f.modified) : std::string("-"));
  key += '\0' + std::to_string(normal) + '\0' + std::string(model_name(model)) + '\0' + format + '\0' +
         (form ? std::to_string(static_cast<int>(*form)) : "-") + '\0' + std::to_string(items) + '\0' +
         format_number(D) + '\0' + std::string(1, dialect.separator) + std::string(1, dialect.decimal) + '\0' +
         (source.program ? std::string(program_row(*source.program).token) : "-") + '\0' + (source.D_given ? "D" : "-") +
         '\0';
  if (cats) {
    for (int c : cats->count) key += std::to_string(c) + ',';
    key += '\0';
    for (int h : cats->high) key += std::to_string(h) + ',';
  }
  return key;
}

// "nominal,mcm": models as --exclude-model lists them.
std::string model_list_text(const std::vector<Model>& models) {
  std::string out;
  for (Model m : models) out += (out.empty() ? "" : ",") + std::string(model_name(m));
  return out;
}

// Whether the CSV file of one side names each row's model (a file read with a format never does).
bool mixed_source(const std::string& file, const std::string& format, const std::filesystem::path& base,
                  DialectChoice dialect, const std::string* standard_input, std::optional<Program> program) {
  if (!format.empty()) return false;
  if (program) return true;  // a calibration program's items are each of their own model
  std::filesystem::path path = std::filesystem::path(file).is_absolute() ? std::filesystem::path(file) : base / file;
  const std::string text = read_file(path, file, standard_input);
  return has_model_column(text, dialect) || detect_calibration(text);
}


}  // namespace

std::string write_source(const ItemSource& src, Model model, const ItemOfRow& item) {
  if (src.mixed) return write_mixed_table(*src.mixed, item);
  if (src.layout) {
    std::vector<Item> items;  // a file read with a format is of the dialog's size
    for (std::size_t i = 0; i < src.items.size(); ++i) items.push_back(item(i));
    return write_format_items(*src.layout, model, items);
  }
  return write_item_table(src.table, item, model);
}

std::shared_ptr<const ItemSource> SourceCache::get(const std::string& key, const std::function<ItemSource()>& read) {
  std::shared_ptr<Entry> e;
  {
    std::lock_guard lock(mutex_);
    std::shared_ptr<Entry>& slot = entries_[key];
    if (!slot) {
      slot = std::make_shared<Entry>();
      order_.push_back(key);
    }
    e = slot;
    while (order_.size() > most_) {
      entries_.erase(order_.front());
      order_.pop_front();
    }
  }
  std::call_once(e->once, [&] {
    ++reads_;
    try {
      e->source = std::make_shared<const ItemSource>(read());
    } catch (...) {
      e->error = std::current_exception();
    }
  });
  if (e->error) std::rethrow_exception(e->error);
  return e->source;
}

std::optional<std::string> standard_input_of(const std::vector<std::pair<std::string, std::string>>& inputs) {
  std::optional<std::string> named;
  for (const auto& [what, file] : inputs) {
    if (file != fileio::kStandardInput) continue;
    if (named)
      throw UsageError(*named + " and " + what + " both name standard input (-): one input at most can be read from it");
    named = what;
  }
  return named;
}

void claim_standard_input(Request& r, const std::vector<std::pair<std::string, std::string>>& inputs) {
  if (!standard_input_of(inputs)) return;
  try {
    r.standard_input = std::make_shared<const std::string>(fileio::read_standard_input());
  } catch (const fileio::IoError& e) {
    throw DataError("standard input: " + std::string(e.what()));
  }
}

std::vector<cli::InputFile> input_files(const Request& r, const std::filesystem::path& base, const std::string& of) {
  return input_files(r, ItemFiles{r.from, r.to}, base, of);
}

std::vector<cli::InputFile> input_files(const Request& r, const ItemFiles& files, const std::filesystem::path& base,
                                        const std::string& of) {
  std::vector<cli::InputFile> out;
  auto add = [&](const std::string& file, const char* what) {
    if (file.empty()) return;
    const std::filesystem::path p(file);
    out.push_back({file == fileio::kStandardInput || p.is_absolute() || base.empty() ? p : base / p, what + of});
  };
  add(files.from, "an item file");
  add(files.to, "an item file");
  add(r.categories, "the categories file");
  add(r.pairs, "the pairs file");
  add(r.from_cov, "a covariance file");
  add(r.to_cov, "a covariance file");
  return out;
}

namespace {

// The options of a linking checked together against its model, before any file is read: the
// methods the model takes, the symmetric variants, the metrics, categories, forms and item counts
// of the files read with a format. Sets the problem's methods.
void check_linking_options(const Request& r, Linking& L, bool nominal, bool polytomous) {
  Problem& pb = L.problem;
  const Model model = L.model;
  pb.methods = requested_methods(r);  // without --model, every method (a mixed test)
  if (!L.mixed)
    for (Method m : pb.methods) {
      // The rules that let a method take nominal and multiple-choice items.
      const bool ruled_in = (m == Method::StockingLord && pb.rules.score_categories) ||
                            (is_moment(m) && pb.rules.pool_categories);
      if (!method_row(m).accepts(model_face(model)) && !ruled_in)
        throw UsageError("--method " + std::string(method_row(m).token) + ": " + std::string(method_row(m).refusal));
    }
  if (r.symmetric &&
      std::none_of(pb.methods.begin(), pb.methods.end(), [](Method m) { return method_row(m).symmetric; }))
    throw UsageError("--symmetric applies to " + symmetric_tokens("and") + ", and --method lists neither");
  if (nominal && (r.from_normal || r.to_normal))
    throw UsageError("nominal items are on the logistic metric only (--from-metric/--to-metric normal)");
  bool any_format = !r.from_format.empty() || !r.to_format.empty();
  if (!r.categories.empty() && !(polytomous && any_format))
    throw UsageError("--categories applies to graded and nominal items read with --from-format or --to-format");
  if (polytomous && any_format && r.categories.empty())
    throw UsageError("--categories is needed: the category counts of " +
                     std::string(nominal ? "nominal" : "graded") + " items read with a format");
  for (auto [format, form, items, side] :
       {std::tuple{&r.from_format, &r.from_form, r.from_items, "from"}, std::tuple{&r.to_format, &r.to_form, r.to_items, "to"}}) {
    std::string opt = std::string("--") + side;
    if (format->empty() && form->has_value()) throw UsageError(opt + "-form applies to a file read with " + opt + "-format");
    if (format->empty() && items > 0) throw UsageError(opt + "-items applies to a file read with " + opt + "-format");
    if (!format->empty() && nominal && !form->has_value())
      throw UsageError(opt + "-form is needed for nominal items read with a format: lumdar (one record per "
                       "category) or multilog (contrasts, one record per item)");
    if (form->has_value() && !nominal) throw UsageError(opt + "-form applies to nominal items");
  }
}

// The anchor pairs into the problem: paired, each pair of one model and one category count, the
// models --exclude-model names left out, and the methods kept that have anchors left.
void pair_into_problem(const Request& r, const AnchorRequest& anchor_request, Linking& L) {
  Problem& pb = L.problem;
  // A linking given as A and K (equate) reads no anchors unless they are asked for.
  const bool no_pairs =
      r.anchors_optional && r.anchors.empty() && r.anchor_names.empty() && r.pairs.empty() && !r.match_names;
  AnchorPairs pairs = no_pairs ? AnchorPairs{} : pair_anchors(anchor_request, *L.from, *L.to);
  L.from_anchors = pairs.from;
  L.to_anchors = pairs.to;
  L.pairing = pairs.rule;
  L.warnings.insert(L.warnings.end(), pairs.warnings.begin(), pairs.warnings.end());
  L.mixed = L.from->mixed.has_value() || L.to->mixed.has_value();
  const std::vector<Model>& excluded = r.exclude_model;
  std::vector<std::size_t> from_kept, to_kept;
  pb.from.reserve(L.from_anchors.size());
  pb.to.reserve(L.to_anchors.size());
  for (std::size_t i = 0; i < L.from_anchors.size(); ++i) {
    const Item& f = L.from->items[L.from_anchors[i]];
    const Item& t = L.to->items[L.to_anchors[i]];
    if (f.model != t.model)
      throw DataError("anchor pair " + std::to_string(i + 1) + ": item " + std::to_string(L.from_anchors[i] + 1) +
                      " of " + L.from->label + " is a " + std::string(model_name(f.model)) + " item, item " +
                      std::to_string(L.to_anchors[i] + 1) + " of " + L.to->label + " a " +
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
                      " of " + L.from->label + " has " + std::to_string(nf) + " categories, item " +
                      std::to_string(L.to_anchors[i] + 1) + " of " + L.to->label + " has " + std::to_string(nt));
    pb.from.push_back(f);
    pb.to.push_back(t);
  }
  L.from_anchors = std::move(from_kept);
  L.to_anchors = std::move(to_kept);
  if (pb.from.empty() && L.excluded > 0)
    throw UsageError("--exclude-model " + model_list_text(excluded) + " leaves none of the " + std::to_string(L.excluded) +
                     " anchor pairs");
  // A method takes the anchors its models allow; one with none left is refused, or, unasked for,
  // not computed.
  std::vector<Method> methods;
  for (Method m : pb.methods) {
    AnchorUse use = anchor_use(pb, m);
    if (use.used > 0 || pb.from.empty())
      methods.push_back(m);
    else if (r.methods)
      throw UsageError("--method " + std::string(method_row(m).token) + ": no anchor is left for it (" + use.reason + ")");
  }
  pb.methods = std::move(methods);
  if (r.symmetric && !r.methods &&
      std::none_of(pb.methods.begin(), pb.methods.end(), [](Method m) { return method_row(m).symmetric; }))
    throw UsageError("--symmetric applies to " + symmetric_tokens("and") + ", and no anchor is left for either");
}

// The covariance files of the item parameters (--from-cov, --to-cov), each against its test's items.
void read_covariances(const Request& r, const std::filesystem::path& base_dir, Linking& L) {
  Problem& pb = L.problem;
  const std::string* stdin_text = r.standard_input.get();
  for (auto [file, src, cov] : {std::tuple{&r.from_cov, L.from.get(), &pb.from_cov}, std::tuple{&r.to_cov, L.to.get(), &pb.to_cov}})
    if (!file->empty()) {
      std::filesystem::path p = std::filesystem::path(*file).is_absolute() ? std::filesystem::path(*file) : base_dir / *file;
      const std::string text = read_file(p, *file, stdin_text);
      // A flexMIRT item file's covariance is its -cov.txt file, unless it is in vordex's own layout.
      const bool flexmirt = src->program == Program::Flexmirt && header_key(text.substr(0, text.find_first_of(",;\t\r\n"))) != "param";
      *cov = std::make_shared<const ParamCovariance>(flexmirt ? read_flexmirt_covariance(text, *file, src->items)
                                                              : read_covariance_table(text, *file, src->items, r.cov_param));
    }
}

}  // namespace

Linking load_linking(const Request& r, const std::filesystem::path& base_dir, SourceCache* cache) {
  return load_linking(r, ItemFiles{r.from, r.to}, base_dir, cache);
}

Linking load_linking(const Request& r, const ItemFiles& files, const std::filesystem::path& base_dir,
                     SourceCache* cache) {
  if (files.from.empty()) throw UsageError("no FROM item file given");
  if (files.to.empty()) throw UsageError("no TO item file given");
  for (auto [program, format, side] : {std::tuple{r.from_source, &r.from_format, "from"}, std::tuple{r.to_source, &r.to_format, "to"}})
    if (program && !format->empty())
      throw UsageError(std::string("--") + side + "-source reads a calibration program's file, and --" + side +
                       "-format a file of a typed format: give one of them");
  Linking L;
  Problem& pb = L.problem;
  const std::string* stdin_text = r.standard_input.get();
  const DialectChoice dialect = [&] {
    DialectChoice d;
    d.separator = r.sep.value_or(0);
    d.decimal = r.decimal.value_or(0);
    if (d.separator == ',' && d.decimal == ',')
      throw UsageError("--sep , and --decimal , cannot both be the comma");
    return d;
  }();
  // Files with a model column name each item's model; --model is for the files without one.
  if (!r.model) {
    bool both = mixed_source(files.from, r.from_format, base_dir, dialect, stdin_text, r.from_source) &&
                mixed_source(files.to, r.to_format, base_dir, dialect, stdin_text, r.to_source);
    if (!both)
      throw UsageError("--model is required (or a model column in both item files): " + model_names_listed());
    L.mixed = true;
  } else {
    L.model = *r.model;
  }
  const Model model = L.model;
  pb.symmetric = r.symmetric;
  pb.rules.pool_categories = convention(r, &Conventions::moment_categories);
  pb.rules.score_categories = convention(r, &Conventions::sl_categories);
  pb.rules.latent_curve = convention(r, &Conventions::mcm_latent);
  if (r.se == SeKind::Delta && (pb.rules.pool_categories || pb.rules.score_categories || pb.rules.latent_curve))
    throw UsageError("--se delta differentiates vordex's own treatment of nominal and multiple-choice anchors: leave "
                     "out --moment-categories pool, --sl-categories position and --mcm-latent include (or --compat "
                     "plink), or take --se jackknife or bootstrap");
  bool nominal = !L.mixed && model == Model::Nominal;
  const bool from_normal = r.from_normal, to_normal = r.to_normal;
  const bool polytomous = !L.mixed && (model == Model::Graded || nominal);
  check_linking_options(r, L, nominal, polytomous);
  CategoryFile cats;
  if (!r.categories.empty()) {
    std::filesystem::path p = std::filesystem::path(r.categories).is_absolute() ? std::filesystem::path(r.categories)
                                                                               : base_dir / r.categories;
    cats = read_categories(read_file(p, r.categories, stdin_text), r.categories, model);
    for (auto [format, c, side] : {std::tuple{&r.from_format, &cats.from, "from"}, std::tuple{&r.to_format, &cats.to, "to"}})
      if (!format->empty() && c->count.empty())
        throw DataError(r.categories + ": no items of the " + std::string(side) + " test (rows beginning " + side + ",)");
  }
  AnchorRequest anchor_request{r.anchors, r.to_anchors, "", "", r.strict_names, r.anchor_names, r.to_anchor_names};
  if (!r.pairs.empty()) {
    if (!r.anchors.empty() || r.to_anchors)
      throw UsageError("--pairs gives the anchor pairs itself: leave out --anchors and --to-anchors");
    std::filesystem::path p = std::filesystem::path(r.pairs).is_absolute() ? std::filesystem::path(r.pairs)
                                                                          : base_dir / r.pairs;
    anchor_request.pairs_label = r.pairs;
    anchor_request.pairs_text = read_file(p, r.pairs, stdin_text);
  }
  const auto [from_D, to_D] = scaling_constants(r);

  const SourceChoice from_source{r.from_source, "--from-source", r.from_D || r.D || from_normal};
  const SourceChoice to_source{r.to_source, "--to-source", r.to_D || r.D || to_normal};

  auto side = [&](const std::string& file, bool normal, double D, const std::string& format,
                  std::optional<NominalForm> form, int items, const Categories* c, const SourceChoice& source) {
    auto read = [&] {
      ItemSource src = read_source(file, normal, D, model, base_dir, format, form, items, c, dialect, stdin_text, source);
      src.names = NameIndex(src.items);
      return src;
    };
    if (!cache || (stdin_text && file == fileio::kStandardInput)) return std::make_shared<const ItemSource>(read());
    const std::filesystem::path p = std::filesystem::path(file).is_absolute() ? std::filesystem::path(file) : base_dir / file;
    return cache->get(source_key(cache->file(p), normal, D, model, format, form, items, c, dialect, source), read);
  };
  L.from = side(files.from, from_normal, from_D, r.from_format, r.from_form, r.from_items, polytomous ? &cats.from : nullptr,
                from_source);
  L.to = side(files.to, to_normal, to_D, r.to_format, r.to_form, r.to_items, polytomous ? &cats.to : nullptr, to_source);
  for (const ItemSource* src : {L.from.get(), L.to.get()}) L.notes.insert(L.notes.end(), src->notes.begin(), src->notes.end());
  // Multiple-choice latent shares off 1 by more than a file's rounding (within the tolerance the
  // reader allows): divided by their sum, unless taken as given; a warning either way.
  const bool shares_as_given = convention(r, &Conventions::shares_as_given);
  for (std::shared_ptr<const ItemSource>* src : {&L.from, &L.to}) {
    std::string ids;
    double worst = 0;
    std::shared_ptr<ItemSource> own;  // this linking's copy with the shares divided by their sum
    for (std::size_t i = 0; i < (*src)->items.size(); ++i) {
      const Item& it = (*src)->items[i];
      const double off = share_deviation(it);
      if (!(off > kShareSumRounding)) continue;
      ids += (ids.empty() ? "" : ", ") + it.id;
      worst = std::max(worst, off);
      if (shares_as_given) continue;
      if (!own) own = std::make_shared<ItemSource>(**src);
      normalise_shares(own->items[i]);
    }
    if (own) *src = std::move(own);
    char off[32];
    std::snprintf(off, sizeof off, "%.6g", worst);
    if (!ids.empty())
      L.warnings.push_back((*src)->label + ": the latent shares of multiple-choice item(s) " + ids +
                           " do not sum to 1 (off by up to " + off + "): " +
                           (shares_as_given ? "taken as given (--mcm-shares as-given)" : "divided by their sum"));
  }
  for (const ItemSource* src : {L.from.get(), L.to.get()})
    if (!src->table.ignored.empty()) {
      std::string cols;
      for (const std::string& c : src->table.ignored) cols += (cols.empty() ? "" : ", ") + c;
      L.notes.push_back(src->label + ": columns ignored, no parameters of the " + std::string(model_name(model)) +
                        " model: " + cols);
    }
  pair_into_problem(r, anchor_request, L);
  const GridChoice grid = grid_choice(r);
  L.weights = grid.weights;
  L.conventions = conventions_used(r);
  pb.to_grid = grid_of(grid);
  pb.from_grid = pb.to_grid;
  read_covariances(r, base_dir, L);
  return L;
}


namespace {

// One convention: its option, its field, its value under each profile, and its values' words.
struct ConventionRow {
  const char* option;
  std::optional<bool> Conventions::*field;
  bool plink, equateirt;
  const char *off, *on;
};
constexpr ConventionRow kConventionRows[] = {
    {"moment-categories", &Conventions::moment_categories, true, false, "leave-out", "pool"},
    {"sl-categories", &Conventions::sl_categories, true, false, "leave-out", "position"},
    {"mcm-latent", &Conventions::mcm_latent, true, false, "leave-out", "include"},
    {"mcm-shares", &Conventions::shares_as_given, true, false, "normalise", "as-given"},
};

}  // namespace

bool convention(const Request& r, std::optional<bool> Conventions::*field) {
  if (const std::optional<bool>& given = r.conventions.*field) return *given;
  if (!r.compat) return false;
  for (const ConventionRow& row : kConventionRows)
    if (row.field == field) return *r.compat == Compat::Plink ? row.plink : row.equateirt;
  return false;
}

std::vector<std::string> conventions_used(const Request& r) {
  std::vector<std::string> out;
  if (r.compat) out.push_back(std::string("compat ") + (*r.compat == Compat::Plink ? "plink" : "equateirt"));
  // The grid where the profile set it (a grid the options give is no convention).
  const GridChoice g = grid_choice(r);
  if (r.compat && !r.weights && g.weights == Weights::GaussHermite) out.push_back("weights gauss-hermite");
  if (r.compat && !r.points) out.push_back("points " + std::to_string(g.points));
  for (const ConventionRow& row : kConventionRows)
    if (convention(r, row.field)) out.push_back(std::string(row.option) + " " + row.on);
  return out;
}

GridChoice grid_choice(const Request& r) {
  GridChoice g;
  const std::optional<Compat> c = r.compat;
  g.weights = r.weights ? *r.weights : c == Compat::EquateIrt ? Weights::GaussHermite : Weights::Uniform;
  if (g.weights == Weights::GaussHermite) {
    if (r.range)
      throw UsageError("--range does not apply to --weights gauss-hermite: the Gauss-Hermite nodes of the standard "
                       "normal are where they are (give --points to change their number)");
    g.points = r.points ? *r.points : kDefaultHermitePoints;
    if (g.points > kMostHermitePoints)
      throw UsageError("--points " + std::to_string(g.points) + ": a Gauss-Hermite grid has at most " +
                       std::to_string(kMostHermitePoints) + " points");
    return g;
  }
  g.points = r.points ? *r.points : c == Compat::Plink ? kPlinkPoints : kDefaultPoints;
  g.range = r.range ? *r.range : kDefaultRange;
  return g;
}

Grid grid_of(const GridChoice& g) {
  if (g.weights == Weights::GaussHermite) return gauss_hermite_grid(g.points);
  return make_grid(g.points, g.range.lo, g.range.hi, g.weights == Weights::Normal);
}

std::pair<double, double> scaling_constants(const Request& r) {
  const bool nominal = r.model == Model::Nominal;
  auto side = [&](std::optional<double> own, bool normal, const char* option) {
    const std::optional<double> given = own ? own : r.D;
    if (normal && given && *given != kNormalMetric)
      throw UsageError(std::string(option) + " normal is D = 1.702, and a D of " + format_number(*given) +
                       " is given too: both set a scaling constant, so give one of them");
    if (nominal && given && *given != 1)
      throw UsageError("nominal items have no scaling constant D (their slopes are on the logistic metric): "
                       "leave out --D, --from-D and --to-D");
    return normal ? kNormalMetric : given ? *given : 1.0;
  };
  return {side(r.from_D, r.from_normal, "--from-metric"), side(r.to_D, r.to_normal, "--to-metric")};
}

AnalysisOptions analysis_options(const Request& r) {
  AnalysisOptions o;
  o.se = r.se;
  o.bootstrap = r.bootstrap;
  o.seed = r.seed;
  o.screen_cut = r.screen;
  return o;
}

// For callers that need only the numeric problem; labels, tables and anchor positions are dropped
// with the rest of the linking.
Problem load(const Request& r, const std::filesystem::path& base_dir) {
  return load_linking(r, base_dir).problem;
}

}  // namespace vordex::link
