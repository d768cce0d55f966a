// The option table: every option of a linking once, with its value, parser, default, help and uses.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "link/request.h"

namespace CLI {
class App;
}

namespace vordex::link {

// Where an option is taken: a bit per command line, and one for the batch manifest's columns. A
// command that shares the link's options (item files, model, anchors, grid, methods, standard
// errors, outputs) gives its bit to those rows and adds rows of its own.
enum Use : unsigned {
  kLinkCommand = 1u << 0,    // `vordex link`
  kManifestColumn = 1u << 1, // a column of a `vordex batch` manifest
  kEquateCommand = 1u << 2,  // `vordex equate`: the link's files, model, anchors, grid and resampling;
                             // its own --method and --se mean the equatings'
};

// One option. Its setter parses the text once, checks it and stores the typed value in the
// Request; it throws UsageError naming the option and the value. A blank value means the default
// text, and without one the option's "not given" state.
struct OptionRow {
  std::string_view name;        // after the dashes, '-' between words; a column name with '_' for '-'
  std::string_view value_name;  // as --help shows the value; empty: a flag (a column of true or false)
  std::string_view help;        // one line (or two, split by \n); "{default}" stands for the default text
  std::string (*made_help)();   // help made from other tables, or nullptr
  std::string_view default_text;  // what a blank value means; empty: not given
  unsigned uses;                // Use bits
  bool positional;              // on a command line: an argument without dashes (FROM, TO), required
  void (*set)(Request&, std::string_view name, std::string_view value);
};

// Every option, in the order --help lists them.
std::span<const OptionRow> option_rows();

// The row of an option taken where `use` says, by its name as typed ('-' or '_', any case); or
// nullptr.
const OptionRow* find_option(std::string_view name, unsigned use);

// Sets the option `name` of the rows of `use` from its text; an unknown name is a UsageError.
void set_option(Request&, std::string_view name, std::string_view value, unsigned use);

// The option's help line, "{default}" replaced.
std::string option_help(const OptionRow&);

// The column names a manifest may use, in table order: the names with '_' for '-'.
std::vector<std::string> option_columns();

// A command line's options: each row of `use` added to the app (a flag, an option with its value
// name, or a required positional); the values typed are kept in `values` until `apply_options`
// hands them to set_option in table order.
struct TypedValues {
  std::map<std::string, std::string> text;  // by row name
  std::map<std::string, bool> flags;
};
// `named`, when given, picks the rows to add (the positional ones are added always): a command may
// add only the options its command line names, since CLI11 checks each new option's names against
// every earlier one's. apply_options passes over the rows that were not added.
void add_options(CLI::App&, unsigned use, TypedValues& values,
                 const std::function<bool(std::string_view name)>& named = {});
void apply_options(const CLI::App&, unsigned use, TypedValues& values, Request&);
// The names of the options an argument vector holds ("--name" and "--name=value" give name, "-h"
// gives h), and add_options' filter of them: every option when the line asks for help.
std::set<std::string, std::less<>> named_options(int argc, char** argv);
std::function<bool(std::string_view name)> named_filter(int argc, char** argv);

// The text rules of option values, for the parsers here and the readers of the values (anchors,
// request): blanks dropped at both ends; lower case; an option as typed, --to-anchors from
// to_anchors.
std::string trim(std::string_view);
std::string lower(std::string_view);
std::string option_name(std::string_view name);

}  // namespace vordex::link
