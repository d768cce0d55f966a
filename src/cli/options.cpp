// The command line of an option table: its rows added to a CLI11 app and the typed values read back.
#include "cli/options.h"

#include <CLI/CLI.hpp>
#include <cctype>

#include "engine/errors.h"

namespace vordex::cli {

std::string option_help(const OptionSpec& row) {
  std::string text = row.made_help ? row.made_help() : std::string(row.help);
  constexpr std::string_view kDefault = "{default}";
  // Only the first "{default}" is replaced; a text without one stays as it is.
  if (std::size_t at = text.find(kDefault); at != std::string::npos) text.replace(at, kDefault.size(), row.default_text);
  return text;
}

void refuse(std::string_view name, std::string_view value, const std::string& why) {
  throw link::UsageError(option_name(name) + " '" + std::string(value) + "': " + why);
}

// A blank gives nothing rather than false, so a caller can tell "not given" from `off`. No return
// follows refuse, which always throws.
std::optional<bool> parse_choice(std::string_view name, std::string_view value, const char* off, const char* on) {
  const std::string c = lower(trim(value));
  if (c.empty()) return std::nullopt;
  if (c == off) return false;
  if (c == on) return true;
  refuse(name, value, std::string("expected ") + off + " or " + on);
}

void unknown_option(std::string_view name) { throw link::UsageError("unknown option " + option_name(name)); }

// add_options registers and given_options looks up by this same name, so both must go through
// here: from becomes FROM as a positional, csv becomes --csv otherwise.
std::string cli_name(const OptionSpec& row) {
  const bool positional = row.arity == Arity::Positional;
  std::string out = positional ? "" : "--";
  // The cast keeps a negative char out of toupper, where it would be undefined.
  for (char c : row.name) out += positional ? char(std::toupper(static_cast<unsigned char>(c))) : c;
  return out;
}

// CLI11 keeps references to the entries made here in `values` and fills them while parsing, so
// `values` must outlive the parse. Map entries stay in place as later rows add theirs.
void add_options(CLI::App& app, const std::vector<const OptionSpec*>& rows, TypedValues& values,
                 const std::function<bool(std::string_view name)>& named) {
  for (const OptionSpec* row : rows) {
    const std::string name(row->name);
    switch (row->arity) {
      case Arity::Positional:
        // Added whatever `named` says, since the filter knows only names typed with dashes.
        app.add_option(cli_name(*row), values.text[name], option_help(*row))
            ->required()
            ->type_name(std::string(row->value_name));
        break;
      case Arity::Flag:
        if (!named || named(row->name)) app.add_flag(cli_name(*row), values.flags[name], option_help(*row));
        break;
      case Arity::Value:
        if (!named || named(row->name))
          app.add_option(cli_name(*row), values.text[name], option_help(*row))
              ->allow_extra_args(false)
              ->type_name(std::string(row->value_name));
        break;
      case Arity::Values:
        // At least one value; the negative maximum lifts the upper limit.
        if (!named || named(row->name))
          app.add_option(cli_name(*row), values.lists[name], option_help(*row))
              ->type_name(std::string(row->value_name))
              ->expected(1, -1);
        break;
    }
  }
}

std::vector<std::pair<const OptionSpec*, std::string>> given_options(const CLI::App& app,
                                                                      const std::vector<const OptionSpec*>& rows,
                                                                      TypedValues& values) {
  std::vector<std::pair<const OptionSpec*, std::string>> out;
  for (const OptionSpec* row : rows) {
    const std::string cli = cli_name(*row);
    // The lookup comes first because count throws for an option never added, as when the filter
    // left its row out.
    if (app.get_option_no_throw(cli) == nullptr || app.count(cli) == 0) continue;
    const std::string name(row->name);
    switch (row->arity) {
      case Arity::Flag: out.emplace_back(row, values.flags[name] ? "true" : "false"); break;
      case Arity::Values:
        // "--name a b" yields two pairs, so the setter runs once for each value, in the order
        // typed.
        for (const std::string& v : values.lists[name]) out.emplace_back(row, v);
        break;
      // Value and Positional rows both keep their one value in `text`.
      default: out.emplace_back(row, values.text[name]); break;
    }
  }
  return out;
}

std::vector<std::string> every_long_option(const std::vector<const OptionSpec*>& rows, bool version) {
  // --help and --version are no table rows, so they are put in by hand.
  std::vector<std::string> out = {"--help"};
  if (version) out.push_back("--version");
  for (const OptionSpec* row : rows)
    if (row->arity != Arity::Positional) out.push_back(cli_name(*row));
  return out;
}

// A plain scan before CLI11 parses: it can't tell a value from an option, so a value starting with
// "--" is collected too.
std::set<std::string, std::less<>> named_options(int argc, char** argv) {
  std::set<std::string, std::less<>> out;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "-h") out.insert("h");
    // Skips a bare "--", which names nothing.
    if (a.size() < 3 || !a.starts_with("--")) continue;
    a.remove_prefix(2);
    // "--csv=out" gives csv; without '=' find returns npos and substr keeps the whole name.
    out.insert(std::string(a.substr(0, a.find('='))));
  }
  return out;
}

std::function<bool(std::string_view name)> named_filter(int argc, char** argv) {
  std::set<std::string, std::less<>> named = named_options(argc, argv);
  // An empty function means no filter to add_options, so the help lists every row.
  if (named.contains("help") || named.contains("h")) return {};
  // The set moves into the returned function, which outlives this call.
  return [named = std::move(named)](std::string_view name) { return named.contains(name); };
}

}  // namespace vordex::cli
