// The `vordex convert` command: reads one calibration program's item file and writes the items as
// vordex reads them, in its mixed CSV, so that what was read can be seen and kept.
#include "convert/command.h"

#include <CLI/CLI.hpp>
#include <ostream>

#include "cli/command.h"
#include "cli/options.h"
#include "cli/words.h"
#include "engine/errors.h"
#include "fileio/bounded_read.h"
#include "fileio/errors.h"
#include "itemio/calibration.h"
#include "itemio/csv.h"
#include "link/request.h"

namespace vordex::convert {

namespace {

using link::DataError;
using link::UsageError;
using S = std::string_view;

// What the command line asks for: the file, where the CSV goes, and the program and D as the link
// command's rows read them (one rule for each).
struct ConvertLine {
  // Both as typed: "-" in file means standard input, and an empty out means standard output.
  std::string file, out;
  link::Request request;
};

constexpr unsigned kConvertUse = 1u;  // the table is convert's alone

// Built once, on the first call, and shared by parsing, defaults and applying in run. Each row
// pairs an option's description with the function that stores its value in a ConvertLine, so a new
// option needs a row here and a place to keep its value.
const cli::OptionTable<ConvertLine>& option_table() {
  static const cli::OptionTable<ConvertLine> kTable(std::vector<cli::Option<ConvertLine>>{
      {{"file", "FILE", "the calibration program's item parameter file (- for standard input)", nullptr, "", kConvertUse, cli::Arity::Positional},
       [](ConvertLine& c, S, S v) { c.file = std::string(v); }},
      {{"from-source", "PROGRAM", "the program that wrote FILE (default: as its content shows)", nullptr, "", kConvertUse},
       [](ConvertLine& c, S, S v) { link::set_option(c.request, "from-source", v); }},
      {{"from-D", "VALUE", "the scaling constant D FILE's slopes were estimated with (default: the program's)", nullptr,
        "", kConvertUse},
       [](ConvertLine& c, S, S v) { link::set_option(c.request, "from-D", v); }},
      {{"out", "FILE.csv", "write vordex's CSV to this file (default: standard output)", nullptr, "", kConvertUse},
       [](ConvertLine& c, S, S v) { c.out = std::string(v); }},
  });
  return kTable;
}

std::string help_footer() {
  std::string s =
      "The items are written as vordex reads them: its CSV with the columns item, model, scaling, a, b, c,\n"
      "b1.. (graded thresholds, GPCM steps), a1.., c1.. (nominal categories); slopes as the program wrote\n"
      "them, D in the scaling column. The calibration file itself is never rewritten in its own layout.\n"
      "PROGRAM is one of these; each is read with its D unless --from-D gives another:\n";
  // The token is padded to 10 characters after a 2-character indent, which lines the reason below
  // up at column 12. A token may have at most 10 characters: the subtraction is unsigned, so a
  // longer one would wrap to a huge count and the string constructor would throw.
  for (const link::ProgramRow& r : link::program_rows())
    s += "  " + std::string(r.token) + std::string(10 - r.token.size(), ' ') + std::string(r.title) + " " +
         std::string(r.file) + ", D = " + link::format_number(r.D) + ":\n" + std::string(12, ' ') +
         std::string(r.D_reason) + "\n";
  s += "Without --from-source the file's content names the program where only one program's layout fits.\n"
       "link, equate, chain plans and batch manifests read these files too (--from-source, --to-source).\n"
       "docs/behaviour.md gives the columns read, the conversions and what is refused.";
  return s;
}

// Reads the command line, then the file, then writes. Failures after parsing leave as exceptions:
// UsageError where the command line must change, DataError where the file could not be read.
int run(int argc, char** argv, std::ostream& out, std::ostream& err) {
  CLI::App app{"vordex convert: a calibration program's item parameter file as vordex's CSV item file", "vordex convert"};
  cli::add_standard_flags(app);
  app.footer(help_footer());
  cli::CommandLine<ConvertLine> line(option_table(), kConvertUse);
  line.add(app);
  // A status here ends the command at once, before any option is applied or any file opened.
  if (std::optional<int> status = cli::parse_command_line(app, argc, argv, out, err, "convert")) return *status;
  ConvertLine c;
  // Defaults go in first, so that the values typed on the command line, applied next, have the
  // last word.
  option_table().apply_defaults(c);
  line.apply(app, c);
  // The output path is checked against the input before anything is read or written. Standard
  // output gives no path to check.
  if (!c.out.empty()) cli::check_targets({{"--out", c.out}}, {{c.file, "the item file FILE"}});
  std::string text;
  try {
    // The whole text is held in memory because it is used twice, once to choose the program and
    // once to read the items, and standard input could not be read a second time.
    text = c.file == fileio::kStandardInput ? fileio::read_standard_input() : fileio::read_bounded(c.file);
  } catch (const fileio::IoError& e) {
    throw DataError(c.file + ": " + e.what());
  }
  const std::optional<link::ProgramChoice> choice = link::choose_program(text, c.request.from_source, "--from-source");
  // No choice is a usage error rather than a data error, as the user can settle it by naming the
  // program.
  if (!choice)
    throw UsageError(c.file + ": the content fits no one calibration program's layout; name the program with "
                     "--from-source " + link::program_names_listed());
  const link::CalibrationItems items = link::read_calibration(text, c.file, choice->program);
  const std::optional<double> D = c.request.from_D;
  // A D given with --from-D takes precedence over the one in the program's row. The same value
  // goes into the note and the CSV, so the two agree; has_value() tells the note whether the user
  // gave it.
  const double scaling = D.value_or(link::program_row(choice->program).D);
  // Notes go to err, so that standard output carries nothing but the CSV and can be piped on.
  for (const std::string& note : items.notes) err << "vordex convert: note: " << note << "\n";
  err << "vordex convert: " << link::calibration_note(c.file, items, *choice, scaling, D.has_value()) << "\n";
  // Reached only once the items have been read, so a file that fails to read leaves no output
  // behind. An empty out is passed on as "-".
  cli::write_all({{"--out", c.out.empty() ? "-" : c.out, link::calibration_csv(items, scaling)}}, out);
  return 0;
}

}  // namespace

// All the work happens inside the callback, so whatever run throws passes through run_command
// first. Capturing by reference is enough because the callback is used during this call.
int convert_main(int argc, char** argv, std::ostream& out, std::ostream& err) {
  return cli::run_command("convert", err, [&] { return run(argc, argv, out, err); });
}

}  // namespace vordex::convert
