// Reading and checking the plan of a chain before any item file is read.
#include "chain/plan.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <unordered_map>

#include "cli/table.h"
#include "cli/text.h"
#include "fileio/bounded_read.h"
#include "fileio/errors.h"
#include "fileio/paths.h"
#include "fileio/position.h"
#include "itemio/cells.h"
#include "itemio/csv.h"
#include "link/options.h"

namespace vordex::chain {

namespace {

std::string rows_text(const std::vector<int>& rows) {
  std::string s = rows.size() == 1 ? "row " : "rows ";
  for (std::size_t k = 0; k < rows.size(); ++k) s += (k ? ", " : "") + std::to_string(rows[k]);
  return s;
}

// An anchor cell of positions: numbers and ranges (1-12,15); anything else names items.
bool positions(const std::string& cell) {
  return cell.find_first_not_of("0123456789-, :\t") == std::string::npos;
}

// How a row reads one of its forms, option by option: the options that change the items read
// from a file (the model a file without a model column takes, the metric, the scaling constant D,
// the format and what it needs, the separator and decimal mark of a CSV file). A form read two
// ways would be two different forms. A categories file is not among them: it holds the counts of
// both forms of its row, so two rows may name two files; the counts read are compared once read.
struct ReadingOption {
  const char* noun;     // "metrics"
  const char* columns;  // the plan columns (or command-line options) that set it
};
constexpr ReadingOption kReadingOptions[] = {
    {"models", "model"},
    {"metrics", "from_metric, to_metric"},
    {"formats", "from_format, to_format"},
    {"nominal forms", "from_form, to_form"},
    {"item counts", "from_items, to_items"},
    {"scaling constants", "D, from_D, to_D"},
    {"separators and decimal marks", "sep, decimal"},
    {"calibration programs", "from_source, to_source"},
    {"latent shares", "mcm_shares, compat"},
};
constexpr std::size_t kReadings = std::size(kReadingOptions);
constexpr std::size_t kMetricReading = 1, kScalingReading = 5;  // rows of kReadingOptions

std::array<std::string, kReadings> reading_of(const link::Request& r, bool from) {
  std::string form;
  if (const auto& f = from ? r.from_form : r.to_form) form = *f == link::NominalForm::Lumdar ? "lumdar" : "multilog";
  const int items = from ? r.from_items : r.to_items;
  const bool normal = from ? r.from_normal : r.to_normal;
  const std::optional<link::Program> source = from ? r.from_source : r.to_source;
  // D as the link reads it (link::scaling_constants, which also refuses a D the metric contradicts).
  const std::optional<double> given = (from ? r.from_D : r.to_D) ? (from ? r.from_D : r.to_D) : r.D;
  const double D = normal ? link::kNormalMetric : given ? *given : 1.0;
  // The decimal mark a set separator implies (itemio's detect_dialect); with neither set the
  // header line decides.
  const std::optional<char> decimal = r.decimal ? r.decimal : r.sep ? std::optional<char>(*r.sep == ';' ? ',' : '.') : std::nullopt;
  const std::string dialect =
      !r.sep && !decimal ? ""
                         : "sep " + (r.sep ? link::separator_name(*r.sep) : "as the header line shows") + ", decimal " +
                               (decimal ? "'" + std::string(1, *decimal) + "'" : "as the header line shows");
  return {r.model ? std::string(link::model_name(*r.model)) : "",
          normal ? "normal" : "logistic", from ? r.from_format : r.to_format, form,
          items > 0 ? std::to_string(items) : "", link::format_number(D), dialect,
          source ? std::string(link::program_row(*source).token) : "",
          link::convention(r, &link::Conventions::shares_as_given) ? "as given" : "normalised"};
}

std::string reading_value(std::size_t option, const std::string& v) {
  if (!v.empty()) return v;
  switch (option) {
    case 0: return "none (the file's model column)";
    case 2: return "none (CSV)";
    case 4: return "counted";
    case 6: return "none (as the header line shows)";
    case 7: return "none (as the file's content shows)";
    default: return "none";
  }
}

}  // namespace

std::vector<link::Edge> Plan::edges() const {
  std::vector<link::Edge> out;
  for (const PlanRow& r : rows) out.push_back({r.from, r.to});
  return out;
}

std::string Plan::where(const PlanRow& r) const {
  return fileio::at_line(name, r.line) + ": row " + std::to_string(r.row);
}

const std::vector<std::string>& plan_columns() {
  static const std::vector<std::string> kColumns = [] {
    std::vector<std::string> c = {"from", "to", "from_file", "to_file"};
    for (std::string& column : link::option_table().columns(link::kPlanColumn)) c.push_back(std::move(column));
    return c;
  }();
  return kColumns;
}

namespace {

// How a form is read, option by option: one for every row that sets none of the reading options
// (shared), else the row's own.
using Reading = std::array<std::string, kReadings>;

// The file a row reads a form from (as given, and resolved with its size), the row, and how it
// reads it.
struct FormFile {
  std::string given;
  fileio::ResolvedFile file;
  int row;
  std::shared_ptr<const Reading> reading;
};

// A plan as it is read: its rows one by one, then its forms' files and its base; every problem is
// gathered to be thrown at once.
class PlanReader {
 public:
  // Every row starts from `defaults`, with the anchors matched by name.
  PlanReader(const std::filesystem::path& dir, const std::string& name, const link::Request& defaults)
      : name_(name), common_([&] {
          auto r = std::make_shared<link::Request>(defaults);
          r->match_names = true;
          r->from.clear();  // a row's files are its own (PlanRow::files)
          r->to.clear();
          return r;
        }()) {
    plan_.dir = dir;
    plan_.name = name;
    for (bool from : {true, false}) common_reading_[from] = std::make_shared<const Reading>(reading_of(*common_, from));
  }
  cli::Problems problems;

  // The columns of the header row, each checked.
  std::vector<std::string> columns(const link::CsvRecord& header) {
    auto problem = [&](const std::string& what) { problems.add(what); };
    const std::string& name = name_;
    std::vector<std::string> columns;
    std::set<std::string> present;
    const auto& known = plan_columns();
    for (std::size_t c = 0; c < header.fields.size(); ++c) {
      std::string col = cli::column_key(header.fields[c]);
      std::string at = fileio::at_line(name, header.line) + ": ";
      if (col.empty())
        problem(at + "column " + std::to_string(c + 1) + " has no name");
      else if (link::find_option(col, link::kWholeChain) != nullptr)  // paths compose each method's links
        problem(at + "column '" + col + "' holds for every link of a chain: give --" + col + " on the command line");
      else if (std::find(known.begin(), known.end(), col) == known.end())
        problem(at + "unknown column '" + link::trim_blanks(header.fields[c]) + "'");
      else if (!present.insert(col).second)
        problem(at + "column '" + col + "' appears twice");
      columns.push_back(col);
    }
    for (const char* required : {"from", "to", "from_file", "to_file"})
      if (!present.contains(required))
        problem(fileio::at_line(name, header.line) + ": the plan has no '" + required + "' column");
    return columns;
  }

  // One data row (the r-th, from 1) on top of the command line's options.
  void add_row(const link::CsvRecord& rec, std::size_t r, const std::vector<std::string>& columns) {
    auto problem = [&](const std::string& what) { problems.add(what); };
    const std::string& name = name_;
    PlanRow row;
    row.row = static_cast<int>(r);
    row.line = rec.line;
    const std::string at = fileio::at_line(name, rec.line) + ": row " + std::to_string(row.row) + ": ";
    if (rec.fields.size() != columns.size()) {
      problem(at + "the row has " + std::to_string(rec.fields.size()) + " cells, the header " +
              std::to_string(columns.size()));
      return;
    }
    // The common request until a cell sets an option: then the row's own copy of it.
    std::shared_ptr<link::Request> own;
    auto options = [&]() -> link::Request& {
      if (!own) own = std::make_shared<link::Request>(*common_);
      return *own;
    };
    std::string from, to, from_file, to_file;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const std::string value = link::trim_blanks(rec.fields[c]);
      if (columns[c] == "from") from = value;
      else if (columns[c] == "to") to = value;
      else if (columns[c] == "from_file") from_file = value;
      else if (columns[c] == "to_file") to_file = value;
      else if ((columns[c] == "anchors" || columns[c] == "to_anchors") && !value.empty() && !positions(value)) {
        (columns[c] == "anchors" ? options().anchor_names : options().to_anchor_names) = cli::split_list(value);
      } else if (!value.empty()) {
        try {
          link::set_option(options(), columns[c], value, link::kPlanColumn);
        } catch (const std::exception& e) {
          problem(at + e.what());
        }
      }
    }
    row.request = own ? std::shared_ptr<const link::Request>(own) : common_;
    bool whole = true;
    for (auto [col, value] : {std::pair{"from", &from}, std::pair{"to", &to}, std::pair{"from_file", &from_file},
                              std::pair{"to_file", &to_file}})
      if (value->empty()) {
        problem(at + "the '" + col + "' cell is empty");
        whole = false;
      }
    for (const std::string* form : {&from, &to})
      if (form->find_first_of("/\\\r\n") != std::string::npos || *form == "." || *form == "..") {
        problem(at + "form name '" + *form + "' cannot name its output file (no '/', '\\', line break, '.' or '..')");
        whole = false;
      }
    if (!whole) return;
    if (from == to) {
      problem(at + "links form " + from + " to itself");
      return;
    }
    row.from = form_index(from);
    row.to = form_index(to);
    files_.resize(plan_.forms.size());
    row.files = {from_file, to_file};
    for (auto [f, file, as_from] : {std::tuple{row.from, &from_file, true}, std::tuple{row.to, &to_file, false}}) {
      // A file named in many rows (a form's) is resolved once.
      auto [known, fresh] = resolved_.try_emplace(*file);
      if (fresh) {
        const std::filesystem::path p =
            std::filesystem::path(*file).is_absolute() ? std::filesystem::path(*file) : plan_.dir / *file;
        known->second = resolver_.resolve(p);
      }
      files_[f].push_back({*file, known->second, row.row,
                           own ? std::make_shared<const Reading>(reading_of(*own, as_from)) : common_reading_[as_from]});
    }
    plan_.rows.push_back(std::move(row));
  }

  // One file per form, one form per file, and each form read the same way in every row.
  void check_files() {
    auto problem = [&](const std::string& what) { problems.add(what); };
    const std::string& name = name_;
    Plan& plan = plan_;
    // The form of each file, to find a file named for two forms. The resolved names are whole
    // (no "." or "..", no doubled or trailing '/'), so one file has one spelling of its name.
    std::unordered_map<std::string, std::size_t> form_of;
    bool shared_file = false;
    for (std::size_t f = 0; f < files_.size(); ++f) {
      const std::vector<FormFile>& list = files_[f];
      if (list.empty()) continue;
      std::vector<int> rows_first, rows_other;
      for (const FormFile& ff : list) {
        (ff.file.path == list.front().file.path ? rows_first : rows_other).push_back(ff.row);
        shared_file = form_of.try_emplace(ff.file.path.native(), f).first->second != f || shared_file;
      }
      if (!rows_other.empty()) {
        auto other = std::find_if(list.begin(), list.end(),
                                  [&](const FormFile& ff) { return ff.file.path != list.front().file.path; });
        problem(name + ": form " + plan.forms[f] + " is named with two files, " + list.front().given + " (" +
                rows_text(rows_first) + ") and " + other->given + " (" + rows_text(rows_other) + ")");
      }
      // Rows that read the form alike (most share one reading, or one as FROM and one as TO).
      if (std::all_of(list.begin(), list.end(), [&](const FormFile& ff) {
            return ff.reading == list.front().reading || *ff.reading == *list.front().reading;
          }))
        continue;
      // The same reading options wherever the form is named: each value with its rows, in order of
      // first appearance. The metric sets D, so D is compared only where the metrics agree (a
      // difference of metrics is named once, as such).
      bool metrics_differ = false;
      for (std::size_t o = 0; o < kReadings; ++o) {
        if (o == kScalingReading && metrics_differ) continue;
        std::vector<std::pair<std::string, std::vector<int>>> values;
        for (const FormFile& ff : list) {
          const std::string& value = (*ff.reading)[o];
          auto v = std::find_if(values.begin(), values.end(), [&](const auto& e) { return e.first == value; });
          if (v == values.end()) values.push_back({value, {ff.row}});
          else if (v->second.back() != ff.row) v->second.push_back(ff.row);
        }
        if (values.size() < 2) continue;
        if (o == kMetricReading) metrics_differ = true;
        std::string text;
        for (std::size_t k = 0; k < values.size(); ++k)
          text += std::string(k == 0 ? "" : k + 1 == values.size() ? " and " : ", ") + reading_value(o, values[k].first) +
                  " (" + rows_text(values[k].second) + ")";
        problem(name + ": form " + plan.forms[f] + " is read with different " + kReadingOptions[o].noun + " (" +
                kReadingOptions[o].columns + "): " + text);
      }
    }
    if (!shared_file) return;
    // The files named for two forms, in the order of their names.
    std::map<std::filesystem::path, std::vector<std::pair<std::size_t, int>>> forms_of;  // file → (form, row)
    for (std::size_t f = 0; f < files_.size(); ++f)
      for (const FormFile& ff : files_[f]) forms_of[ff.file.path].push_back({f, ff.row});
    for (auto& [path, list] : forms_of) {
      std::set<std::size_t> distinct;
      std::vector<int> rows;
      for (auto [f, row] : list) {
        distinct.insert(f);
        if (std::find(rows.begin(), rows.end(), row) == rows.end()) rows.push_back(row);
      }
      if (distinct.size() > 1) {
        std::sort(rows.begin(), rows.end());
        std::string names;
        for (std::size_t f : distinct) names += (names.empty() ? "" : " and ") + plan.forms[f];
        problem(name + ": the file " + path.filename().string() + " is named for two forms, " + names + " (" +
                rows_text(rows) + ")");
      }
    }
  }

  // The base form, and every form reaching it.
  void choose_base(const std::string& base) {
    auto problem = [&](const std::string& what) { problems.add(what); };
    const std::string& name = name_;
    Plan& plan = plan_;
    if (base.empty()) {
      plan.base = plan.rows.front().to;
    } else if (auto it = index_.find(base); it != index_.end()) {
      plan.base = it->second;
    } else {
      throw link::UsageError("--base '" + base + "': no row of " + name + " names that form");
    }
    const std::vector<bool> in = link::reaching(plan.forms.size(), plan.edges(), plan.base);
    for (std::size_t f = 0; f < plan.forms.size(); ++f) {
      if (in[f]) continue;
      std::vector<int> rows;
      for (const PlanRow& r : plan.rows)
        if (r.from == f || r.to == f) rows.push_back(r.row);
      problem(name + ": form " + plan.forms[f] + " (" + rows_text(rows) + ") cannot reach the base " +
              plan.forms[plan.base] + ": no chain of links joins them");
    }
  }

  // The forms' files together within kMostFormBytes, each file counted once, as it is read once
  // (one form per file and one file per form, as check_files found).
  void check_form_bytes() const {
    std::uintmax_t total = 0;
    for (const std::vector<FormFile>& list : files_) {
      const auto named = std::find_if(list.begin(), list.end(), [](const FormFile& ff) { return ff.given != fileio::kStandardInput; });
      if (named != list.end() && named->file.regular) total += named->file.size;
    }
    if (total > kMostFormBytes)
      throw link::DataError(plan_.name + ": the forms' item files hold " + std::to_string(total >> 20) +
                            " MiB together; a chain reads at most " + std::to_string(kMostFormBytes >> 20) + " MiB");
  }

  Plan& plan() { return plan_; }

 private:
  std::size_t form_index(const std::string& form) {
    auto [it, fresh] = index_.try_emplace(form, plan_.forms.size());
    if (fresh) plan_.forms.push_back(form);
    return it->second;
  }

  std::string name_;
  std::shared_ptr<const link::Request> common_;  // the request of every row that sets no option
  std::shared_ptr<const Reading> common_reading_[2];  // its reading of a row's TO form [0] and FROM form [1]
  Plan plan_;
  std::map<std::string, std::size_t> index_;        // form name → index
  std::vector<std::vector<FormFile>> files_;  // by form: the rows' files of it
  fileio::PathResolver resolver_;                       // the plan's folders resolved once
  std::unordered_map<std::string, fileio::ResolvedFile> resolved_;  // by the name as given
};

}  // namespace

Plan parse_plan(std::string_view text, const std::filesystem::path& dir, const std::string& name,
                const link::Request& defaults, const std::string& base) {
  const std::vector<link::CsvRecord> records = cli::table_records(text, name, "the plan");
  PlanReader reader(dir, name, defaults);
  const std::vector<std::string> columns = reader.columns(records.front());
  if (!reader.problems.empty()) throw reader.problems.error("the plan");
  if (records.size() == 1) throw link::UsageError(name + ": the plan has no links (only a header row)");
  for (std::size_t r = 1; r < records.size(); ++r) reader.add_row(records[r], r, columns);
  if (reader.plan().forms.size() > kMostForms)
    throw link::UsageError(name + ": the plan names " + std::to_string(reader.plan().forms.size()) +
                           " forms; a chain links at most " + std::to_string(kMostForms));
  reader.check_files();
  if (!reader.problems.empty()) throw reader.problems.error("the plan");
  reader.choose_base(base);
  if (!reader.problems.empty()) throw reader.problems.error("the plan");
  reader.check_form_bytes();
  return std::move(reader.plan());
}

Plan read_plan(const std::filesystem::path& path, const link::Request& defaults, const std::string& base) {
  // "-" is standard input, whose file names are relative to the current folder.
  if (path == fileio::kStandardInput) {
    std::string text;
    try {
      text = fileio::read_standard_input();
    } catch (const fileio::IoError& e) {
      throw link::UsageError("cannot read the plan from standard input: " + std::string(e.what()));
    }
    return parse_plan(text, ".", path.string(), defaults, base);
  }
  std::ifstream in(path, std::ios::binary);
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec) || !in) throw link::UsageError("cannot read the plan " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw link::UsageError("cannot read the plan " + path.string());
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  return parse_plan(text.str(), dir, path.string(), defaults, base);
}

}  // namespace vordex::chain
