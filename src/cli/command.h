// What every command does the same way: its outputs written all at once or not at all, their
// targets checked before any work, its command line parsed and its body run by the top level.
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace CLI {
class App;
}

namespace vordex::cli {

// Where one output goes: a file, or standard output for "-".
struct Output {
  std::string option, path, text;
};
// Writes every output or none (the file layer's commit), then the "-" outputs to out; a failed
// write or flush of standard output is an error too. Throws DataError.
void write_all(const std::vector<Output>& outputs, std::ostream& out);
// Flushes standard output; a failed write or flush is a DataError.
void flush_standard_output(std::ostream& out);

// A file a command reads, which no output may replace, and how a message names it ("an item file");
// "-" is standard input.
struct InputFile {
  std::filesystem::path path;
  std::string what;
};

// What a command's outputs may be beside files: the options that take "-" for standard output, and
// whether the command writes its table there when none of them does (link, equate, chain).
struct TargetRules {
  std::vector<std::string> standard_output_options = {"--json", "--csv"};
  bool table_on_standard_output = true;
};

// Checks where each output (option, path; an empty path is not asked for) would go before any work
// is done, so that nothing read is lost and no output is lost under another:
// - "-" (standard output) only for the rules' options, and for one of them at most;
// - no output is a folder, an input (by name, by resolved folders, or by device and inode; "-" as
//   an input is standard input's file), or another output;
// - when the command writes standard output, no named output is standard output's file under
//   another name (/dev/stdout, a file it was redirected to), and no input is (the null device is
//   no file to lose).
// Throws UsageError.
void check_targets(const std::vector<std::pair<std::string, std::string>>& targets,
                   const std::vector<InputFile>& inputs, const TargetRules& rules = {});

// Every command's -h/--help and --version flags, and its help's option column.
void add_standard_flags(CLI::App& app);

// Parses a command's line. Help and the version go to out (status 0); a wrong command line is named
// on err, "vordex COMMAND: ...", with the way to the help (status 2): unknown options and surplus
// arguments are named one by one (parse_error_text), the nearest name looked for among
// `every_option` when given (a command that registers only the options its line names), else among
// the registered ones. Nothing when the command goes on.
std::optional<int> parse_command_line(CLI::App& app, int argc, char** argv, std::ostream& out, std::ostream& err,
                                      const std::string& command,
                                      const std::function<std::vector<std::string>()>& every_option = {});

// Runs a command's body as the top level does: a usage error exits 2, a data error 1, each said on
// err as "vordex COMMAND: what"; anything else exits 1 as an internal error.
int run_command(const std::string& command, std::ostream& err, const std::function<int()>& body);


}  // namespace vordex::cli
