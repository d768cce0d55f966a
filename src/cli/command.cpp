// The outputs, output targets, command line and top level every command shares.
#include "cli/command.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

#include "cli/words.h"
#include "engine/errors.h"
#include "fileio/commit.h"
#include "fileio/errors.h"
#include "fileio/paths.h"
#include "fileio/position.h"

namespace vordex::cli {

namespace {

namespace fs = std::filesystem;
using link::DataError;
using link::UsageError;

bool same_file(const fs::path& a, const fs::path& b) { return fileio::same_path(a, b, fs::current_path()); }

}  // namespace

void flush_standard_output(std::ostream& out) {
  out.flush();
  if (!out) throw DataError("standard output: cannot be written (" + std::string(std::strerror(errno)) + ")");
}

// Writes every output or none (fileio::commit_outputs), then what goes to standard output; a
// failed write or flush of standard output is an error as much as a failed file.
void write_all(const std::vector<Output>& outputs, std::ostream& out) {
  std::vector<fileio::OutputFile> files;
  for (const Output& o : outputs)
    if (o.path != "-") files.push_back({o.path, o.text, o.option + " " + o.path});
  try {
    fileio::commit_outputs(files);
  } catch (const fileio::IoError& e) {
    throw DataError(e.what());
  }
  for (const Output& o : outputs)
    if (o.path == "-") out << o.text;
  flush_standard_output(out);
}

void check_targets(const std::vector<std::pair<std::string, std::string>>& targets,
                   const std::vector<InputFile>& inputs, const TargetRules& rules) {
  const std::optional<fileio::FileId> standard_input = fileio::descriptor_id(0);
  const std::optional<fileio::FileId> null_device = fileio::file_id("/dev/null");
  // The file an input or output is: "-" in inputs is standard input's file, when it is a regular
  // one (a pipe or a terminal is no file an output could replace).
  auto input_id = [&](const InputFile& input) -> std::optional<fileio::FileId> {
    if (input.path == "-") return standard_input && standard_input->regular ? standard_input : std::nullopt;
    return fileio::file_id(input.path);
  };
  const std::string* dash = nullptr;  // the option writing to standard output
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const auto& [opt, path] = targets[i];
    if (path != "-") continue;
    if (std::find(rules.standard_output_options.begin(), rules.standard_output_options.end(), opt) ==
        rules.standard_output_options.end())
      throw UsageError(opt + " needs a file name, not -");
    if (dash) throw UsageError(*dash + " - and " + opt + " - both ask for standard output");
    dash = &opt;
  }
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const auto& [opt, path] = targets[i];
    if (path.empty() || path == "-") continue;
    const std::string shown = fileio::shown_name(path);
    std::error_code ec;
    if (fs::is_directory(path, ec)) throw UsageError(opt + " " + shown + " is a folder, not a file name");
    const std::optional<fileio::FileId> id = fileio::file_id(path);
    for (const InputFile& input : inputs) {
      if (input.path == "-" ? id && id == input_id(input) : same_file(path, input.path))
        throw UsageError(opt + " " + shown + " would overwrite " + input.what +
                         (input.path == "-" ? " (standard input)" : ""));
    }
    for (std::size_t k = 0; k < i; ++k)
      if (!targets[k].second.empty() && targets[k].second != "-" && same_file(path, targets[k].second))
        throw UsageError(opt + " and " + targets[k].first + " name the same file " + shown);
  }
  // Standard output under a second name: the two writers would tear each other's lines, or the
  // rename of the named output would leave standard output writing into a file no longer there.
  const std::optional<fileio::FileId> standard_output = fileio::descriptor_id(1);
  if (!(dash || rules.table_on_standard_output) || !standard_output || standard_output == null_device) return;
  const std::string writer = dash ? *dash + " -" : std::string("the table");
  for (const auto& [opt, path] : targets)
    if (!path.empty() && path != "-" && fileio::file_id(path) == standard_output)
      throw UsageError(opt + " " + fileio::shown_name(path) + " is standard output, which " + writer + " is written to: name one of them "
                       "only");
  for (const InputFile& input : inputs)
    if (input.path != "-" && fileio::file_id(input.path) == standard_output)
      throw UsageError("standard output is " + fileio::shown_name(input.path.string()) + ", " + input.what + ": " + writer +
                       " would be written into it");
}

void add_standard_flags(CLI::App& app) {
  app.set_help_flag("-h,--help", "print this help and exit");
  app.set_version_flag("--version", kVersionLine, "print the version and exit");
  app.get_formatter()->column_width(30);
}

std::optional<int> parse_command_line(CLI::App& app, int argc, char** argv, std::ostream& out, std::ostream& err,
                                      const std::string& command,
                                      const std::function<std::vector<std::string>()>& every_option) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return 0;
  } catch (const CLI::CallForVersion&) {
    out << kVersionLine << "\n";
    return 0;
  } catch (const CLI::ParseError& e) {
    err << "vordex " << command << ": " << (every_option ? parse_error_text(app, e, every_option()) : parse_error_text(app, e)) << "\n"
        << "Run 'vordex " << command << " --help' for the options.\n";
    return 2;
  }
  return std::nullopt;
}

int run_command(const std::string& command, std::ostream& err, const std::function<int()>& body) {
  try {
    return body();
  } catch (const UsageError& e) {
    err << "vordex " << command << ": " << e.what() << "\n";
    return 2;
  } catch (const DataError& e) {
    err << "vordex " << command << ": " << e.what() << "\n";
    return 1;
  } catch (const std::exception& e) {
    err << "vordex " << command << ": internal error: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace vordex::cli
