// The option tables of the commands: one row per option with its help, default, use bits and
// setter, and the command line, manifest columns and plan columns made from the rows.
#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/text.h"

namespace CLI {
class App;
}

namespace vordex::cli {

// Where an option is taken: a bit per command line, one for the batch manifest's columns and one
// for a chain plan's columns. A command that shares another's options lifts that table's rows of
// its bit into its own table (OptionTable::lifted).
enum Use : unsigned {
  kLinkCommand = 1u << 0,     // `vordex link`
  kEquateCommand = 1u << 1,   // `vordex equate`
  kChainCommand = 1u << 2,    // `vordex chain`: set for every link of the plan (a plan cell overrides it)
  kBatchCommand = 1u << 3,    // `vordex batch` (its own options; a linking's are manifest columns)
  kManifestColumn = 1u << 4,  // a column of a `vordex batch` manifest
  kPlanColumn = 1u << 5,      // a column of a `vordex chain` plan: the option of one link
  kWholeChain = 1u << 6,      // a manifest column a plan refuses: it holds for every link of a chain
};
// The uses of an option of one linking that every command takes: the link, equate and chain
// command lines, a manifest column and a plan column.
inline constexpr unsigned kEveryCommand = kLinkCommand | kEquateCommand | kChainCommand | kManifestColumn | kPlanColumn;

// How a command line takes the option.
enum class Arity {
  Value,       // --name VALUE (or --name=VALUE)
  Flag,        // --name: its setter receives "true" (a manifest cell: true or false)
  Values,      // --name V1 V2 ...: the setter receives each in turn
  Positional,  // an argument without dashes (FROM), required
};

// What --help, a manifest and the R package know of an option.
struct OptionSpec {
  std::string_view name;        // after the dashes, '-' between words (a column: '_' for '-');
                                // a positional: its placeholder in lower case (from for FROM)
  std::string_view value_name;  // as --help shows the value (empty for a flag)
  std::string_view help;        // one line, or more split by \n; "{default}" stands for the default
  std::string (*made_help)() = nullptr;  // help made from other tables (the methods), or nullptr
  std::string_view default_text;  // what a blank value means; empty: the option's "not given" state
  unsigned uses = 0;              // Use bits
  Arity arity = Arity::Value;
};

// The option's help, "{default}" replaced by the default.
std::string option_help(const OptionSpec&);

// The setter of a row: parses the text once, checks it and stores the typed value, or throws
// UsageError naming the option (`name` is the row's name) and the value (refuse below).
template <typename R>
using Setter = std::function<void(R&, std::string_view name, std::string_view value)>;

template <typename R>
struct Option {
  OptionSpec head;
  Setter<R> set;
};

// A refused value: "--NAME 'VALUE': WHY" as a UsageError.
[[noreturn]] void refuse(std::string_view name, std::string_view value, const std::string& why);
// A two-way choice: nothing for a blank, false for `off`, true for `on` (any case, spaces around);
// anything else refused, "expected OFF or ON".
std::optional<bool> parse_choice(std::string_view name, std::string_view value, const char* off, const char* on);
// An unknown option or column: "unknown option --NAME".
[[noreturn]] void unknown_option(std::string_view name);

// A help text replaced where a command means more by an option than the table's row says.
using HelpOverrides = std::initializer_list<std::pair<std::string_view, std::string_view>>;

// One command's options, in the order --help lists them.
template <typename R>
class OptionTable {
 public:
  explicit OptionTable(std::vector<Option<R>> rows) : rows_(std::move(rows)) {}

  std::span<const Option<R>> rows() const { return rows_; }

  // The row taken where `use` says, by its name as typed ('-' or '_', any case); or nullptr.
  const Option<R>* find(std::string_view name, unsigned use) const {
    const std::string k = option_key(name);
    for (const Option<R>& row : rows_)
      if ((row.head.uses & use) != 0 && option_key(row.head.name) == k) return &row;
    return nullptr;
  }

  // Sets the option from its text (a blank value: the row's default text); an option the rows of
  // `use` do not hold is a UsageError.
  void set(R& r, std::string_view name, std::string_view value, unsigned use) const {
    const Option<R>* row = find(name, use);
    if (!row) unknown_option(option_key(name));
    set_row(*row, r, value);
  }
  static void set_row(const Option<R>& row, R& r, std::string_view value) {
    if (trim(value).empty() && !row.head.default_text.empty()) value = row.head.default_text;
    row.set(r, row.head.name, value);
  }

  // Every row's default given to its setter: a request's starting state.
  void apply_defaults(R& r) const {
    for (const Option<R>& row : rows_)
      if (!row.head.default_text.empty()) row.set(r, row.head.name, row.head.default_text);
  }

  // The column names of the rows of `use`, in table order: option_key of the names.
  std::vector<std::string> columns(unsigned use) const {
    std::vector<std::string> out;
    for (const Option<R>& row : rows_)
      if ((row.head.uses & use) != 0) out.push_back(option_key(row.head.name));
    return out;
  }

  std::vector<const OptionSpec*> heads(unsigned use) const {
    std::vector<const OptionSpec*> out;
    for (const Option<R>& row : rows_)
      if ((row.head.uses & use) != 0) out.push_back(&row.head);
    return out;
  }

  // The rows of `use` as rows of a request `Outer` that holds an R (`part` gives it), each with
  // `outer_use` for its uses and the help of `help` where that names it.
  template <typename Outer, typename Part>
  std::vector<Option<Outer>> lifted(unsigned use, unsigned outer_use, Part part, HelpOverrides help = {}) const {
    std::vector<Option<Outer>> out;
    for (const Option<R>& row : rows_) {
      if ((row.head.uses & use) == 0) continue;
      Option<Outer> o{row.head, [set = row.set, part](Outer& r, std::string_view n, std::string_view v) {
                        set(part(r), n, v);
                      }};
      o.head.uses = outer_use;
      for (const auto& [name, text] : help)
        if (name == row.head.name) {
          o.head.help = text;
          o.head.made_help = nullptr;
        }
      out.push_back(std::move(o));
    }
    return out;
  }

 private:
  std::vector<Option<R>> rows_;
};

// Rows joined into one table's rows, in the order given.
template <typename R>
std::vector<Option<R>> joined(std::initializer_list<std::vector<Option<R>>> parts) {
  std::vector<Option<R>> out;
  for (const std::vector<Option<R>>& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// --- the command line made from a table ---

// The values typed on a command line, by row name, until they are applied.
struct TypedValues {
  std::map<std::string, std::string> text;
  std::map<std::string, bool> flags;
  std::map<std::string, std::vector<std::string>> lists;
};

// The name CLI11 knows a row by: FROM for a positional, --name for the others.
std::string cli_name(const OptionSpec&);

// Adds each row to the app. `named`, when given, picks the rows to add (positionals are added
// always): CLI11 checks each new option's names against every earlier one's, so a command may add
// only the options its command line names.
void add_options(CLI::App&, const std::vector<const OptionSpec*>&, TypedValues&,
                 const std::function<bool(std::string_view name)>& named = {});
// The rows given on the command line, in table order, each with its text ("true"/"false" for a
// flag; a row of several values once per value).
std::vector<std::pair<const OptionSpec*, std::string>> given_options(const CLI::App&,
                                                                      const std::vector<const OptionSpec*>&,
                                                                      TypedValues&);
// The long names of the rows and of --help (and --version), as an unknown option is compared with.
std::vector<std::string> every_long_option(const std::vector<const OptionSpec*>&, bool version);

// The names of the options an argument vector holds ("--name" and "--name=value" give name, "-h"
// gives h), and add_options' filter of them: every option when the line asks for help.
std::set<std::string, std::less<>> named_options(int argc, char** argv);
std::function<bool(std::string_view name)> named_filter(int argc, char** argv);

// A table's command line for the rows of `use`: added to an app, then applied to a request.
template <typename R>
class CommandLine {
 public:
  CommandLine(const OptionTable<R>& table, unsigned use) : table_(table), use_(use), heads_(table.heads(use)) {}
  void add(CLI::App& app, const std::function<bool(std::string_view name)>& named = {}) {
    add_options(app, heads_, values_, named);
  }
  // Each option given, set in table order.
  void apply(const CLI::App& app, R& r) {
    for (const auto& [head, text] : given_options(app, heads_, values_))
      OptionTable<R>::set_row(*row_of(head), r, text);
  }
  std::vector<std::string> every_option(bool version) const { return every_long_option(heads_, version); }

 private:
  const Option<R>* row_of(const OptionSpec* head) const {
    for (const Option<R>& row : table_.rows())
      if (&row.head == head) return &row;
    return nullptr;
  }
  const OptionTable<R>& table_;
  unsigned use_;
  std::vector<const OptionSpec*> heads_;
  TypedValues values_;
};

}  // namespace vordex::cli
