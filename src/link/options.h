// The option table of a linking: every option once, with its value, parser, default, help and uses.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"
#include "link/request.h"

namespace vordex::link {

using cli::kChainCommand;
using cli::kEquateCommand;
using cli::kEveryCommand;
using cli::kLinkCommand;
using cli::kManifestColumn;
using cli::kPlanColumn;
using cli::kWholeChain;
using cli::lower;
using cli::option_name;
using cli::trim;

// One option of a linking: its row of the command kit's table, its setter storing the typed value
// in the Request (a blank value means the default text, and without one the "not given" state).
using OptionRow = cli::Option<Request>;
using OptionTable = cli::OptionTable<Request>;

// Every option of a linking, in the order `vordex link --help` lists them. A row's uses say where
// else it is taken: the equate and chain command lines lift the rows of their bit into their own
// tables, a manifest reads the rows of kManifestColumn, a plan those of kPlanColumn.
const OptionTable& option_table();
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

}  // namespace vordex::link
