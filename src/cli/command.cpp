// The outputs, output targets, command line and top level every command shares.
#include "cli/command.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <iostream>

#include "cli/words.h"
#include "engine/errors.h"
#include "fileio/commit.h"
#include "fileio/errors.h"
#include "fileio/paths.h"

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
                   const std::vector<InputFile>& inputs) {
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const auto& [opt, path] = targets[i];
    if (opt != "--json" && opt != "--csv" && path == "-") throw UsageError(opt + " needs a file name, not -");
    if (path.empty() || path == "-") continue;
    std::error_code ec;
    if (fs::is_directory(path, ec)) throw UsageError(opt + " " + path + " is a folder, not a file name");
    for (const InputFile& input : inputs)
      if (same_file(path, input.path)) throw UsageError(opt + " " + path + " would overwrite " + input.what);
    for (std::size_t k = 0; k < i; ++k)
      if (!targets[k].second.empty() && targets[k].second != "-" && same_file(path, targets[k].second))
        throw UsageError(opt + " and " + targets[k].first + " name the same file " + path);
  }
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
