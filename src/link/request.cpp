// One linking as asked for, loaded: the item files read and paired, the problem built.
#include "link/request.h"

#include "fileio/bounded_read.h"
#include "fileio/errors.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace vordex::link {

namespace {

std::string read_file(const std::filesystem::path& path, const std::string& label) {
  try {
    return fileio::read_bounded(path, fileio::kMaxInputBytes);
  } catch (const fileio::IoError& e) {
    throw DataError(label + ": " + e.what());
  }
}

// One side's file: CSV, or read with a format as the dialog run reads it.
ItemSource read_source(const std::string& file, bool normal, Model model, const std::filesystem::path& base,
                       const std::string& format, std::optional<NominalForm> form, int items, const Categories* cats) {
  ItemSource src;
  src.label = file;
  src.path = std::filesystem::path(file).is_absolute() ? std::filesystem::path(file) : base / file;
  src.normal_metric = normal;
  if (!format.empty()) {
    FormatLayout layout;
    layout.format = format;
    if (form) layout.form = *form;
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

// "nominal,mcm": models as --exclude-model lists them.
std::string model_list_text(const std::vector<Model>& models) {
  std::string out;
  for (Model m : models) out += (out.empty() ? "" : ",") + std::string(model_name(m));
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

}  // namespace

Linking load_linking(const Request& r, const std::filesystem::path& base_dir) {
  if (r.from.empty()) throw UsageError("no FROM item file given");
  if (r.to.empty()) throw UsageError("no TO item file given");
  if (r.anchors.empty() && r.anchor_names.empty() && !r.match_names && !r.anchors_optional && r.model)
    throw UsageError("--anchors is required: the FROM anchor items, such as 1-12,15");
  Linking L;
  Problem& pb = L.problem;
  // Files with a model column name each item's model; --model is for the files without one.
  if (!r.model) {
    bool both = mixed_source(r.from, r.from_format, base_dir) && mixed_source(r.to, r.to_format, base_dir);
    if (!both)
      throw UsageError("--model is required (or a model column in both item files): " + model_names_listed());
    L.mixed = true;
  } else {
    L.model = *r.model;
  }
  if (r.anchors.empty() && r.anchor_names.empty() && !r.match_names && !r.anchors_optional)
    throw UsageError("--anchors is required: the FROM anchor items, such as 1-12,15");
  const Model model = L.model;
  pb.symmetric = r.symmetric;
  bool nominal = !L.mixed && model == Model::Nominal;
  pb.methods = requested_methods(r);  // without --model, every method (a mixed test)
  if (!L.mixed)
    for (Method m : pb.methods)
      if (!method_row(m).accepts(model_face(model)))
        throw UsageError("--method " + std::string(method_row(m).token) + ": " + std::string(method_row(m).refusal));
  if (r.symmetric &&
      std::none_of(pb.methods.begin(), pb.methods.end(), [](Method m) { return method_row(m).symmetric; }))
    throw UsageError("--symmetric applies to " + symmetric_tokens("and") + ", and --method lists neither");
  const bool from_normal = r.from_normal, to_normal = r.to_normal;
  if (nominal && (from_normal || to_normal))
    throw UsageError("nominal items are on the logistic metric only (--from-metric/--to-metric normal)");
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
    if (format->empty() && form->has_value()) throw UsageError(opt + "-form applies to a file read with " + opt + "-format");
    if (format->empty() && items > 0) throw UsageError(opt + "-items applies to a file read with " + opt + "-format");
    if (!format->empty() && nominal && !form->has_value())
      throw UsageError(opt + "-form is needed for nominal items read with a format: lumdar (one record per "
                       "category) or multilog (contrasts, one record per item)");
    if (form->has_value() && !nominal) throw UsageError(opt + "-form applies to nominal items");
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
  const bool by_name = !r.anchor_names.empty() || (r.match_names && r.anchors.empty());
  std::vector<std::size_t> fa, ta;  // without anchors (anchors_optional): the linking is given
  if (!by_name) {
    fa = r.anchors;
    ta = r.to_anchors ? *r.to_anchors : fa;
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
  L.to_anchors = place(ta, L.to, r.to_anchors ? "--to-anchors" : "--anchors");
  L.mixed = L.from.mixed.has_value() || L.to.mixed.has_value();
  const std::vector<Model>& excluded = r.exclude_model;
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
  pb.to_grid = make_grid(r.points, r.range.lo, r.range.hi, r.weights == Weights::Normal);
  pb.from_grid = pb.to_grid;
  return L;
}

AnalysisOptions analysis_options(const Request& r) {
  AnalysisOptions o;
  o.se = r.se;
  o.bootstrap = r.bootstrap;
  o.seed = r.seed;
  o.screen_cut = r.screen;
  return o;
}

Problem load(const Request& r, const std::filesystem::path& base_dir) {
  return load_linking(r, base_dir).problem;
}

}  // namespace vordex::link
