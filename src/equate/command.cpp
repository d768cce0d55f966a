// The `vordex equate` command: its command line, the equating and the files it writes.
#include "equate/command.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <thread>

#include "cli/command.h"
#include "cli/options.h"
#include "cli/words.h"
#include "equate/equating.h"
#include "equate/plot.h"
#include "link/page.h"
#include "equate/report.h"
#include "equate/request.h"

namespace vordex::equate {

namespace {

namespace fs = std::filesystem;
using link::DataError;
using link::UsageError;

// The report page of one equating: its inputs, the link, the conversions, the picture, the table.
std::string equate_page(const Request& req, const Loaded& L, const Outcome& o, int argc, char** argv) {
  // The same two labels name the forms in the page's title and in its picture, so both call them
  // alike.
  const link::PlotLabels labels{req.link.label_from, req.link.label_to};
  link::Page page;
  page.title = "Equating " + link::plot_from_label(L.linking, labels) + " onto " + link::plot_to_label(L.linking, labels);
  page.command_line = link::shell_line("equate", argc, argv);
  page.inputs = {link::page_input("FROM items", req.link.from), link::page_input("TO items", req.link.to)};
  // Population 1 may be described by text that is not a file name, so it joins the listed inputs
  // only when it names a regular file; the settings below show the text either way.
  if (fs::is_regular_file(L.pop1_text)) page.inputs.push_back(link::page_input("population 1", L.pop1_text));
  // One file used for both populations is listed once. An empty text for population 2 names no
  // regular file and so adds nothing here.
  if (L.pop2_text != L.pop1_text && fs::is_regular_file(L.pop2_text))
    page.inputs.push_back(link::page_input("population 2", L.pop2_text));
  // snprintf is bounded by the buffer, so a coefficient of very large magnitude is cut short in
  // the text and cannot write past the 96 characters.
  char link_text[96];
  std::snprintf(link_text, sizeof link_text, "A %.6f, K %.6f", o.link.A, o.link.K);
  // A given link has no method to name, hence the word "given". An empty text for population 2 is
  // shown as population 1's.
  page.settings = {{"link", (o.given ? std::string("given") : link::method_label(o.link)) + ": " + link_text},
                   {"population 1", L.pop1_text},
                   {"population 2", L.pop2_text.empty() ? L.pop1_text : L.pop2_text}};
  // The header and rows come from the same functions as the --csv output, so page and file carry
  // the same figures.
  page.tables.push_back({"Conversions", equate_csv_header() + "\n" + equate_csv_rows(o)});
  page.pictures.push_back({"Picture", equate_plot(L, o, labels, req.link.plot_size)});
  page.texts.push_back({"The command's table", equate_table(req, L, o)});
  page.warnings = L.linking.warnings;
  for (const std::string& w : warnings(o)) page.warnings.push_back(w);
  page.notes = L.linking.notes;
  return link::render_page(page);
}

int run(int argc, char** argv, std::ostream& out, std::ostream& err, const link::Cancel* cancel) {
  CLI::App app{
      "Equates the scores of the FROM test to the TO test under item response theory: true-score and\n"
      "observed-score equating on the link theta(TO) = A * theta(FROM) + K, computed or given.",
      "vordex equate"};
  cli::add_standard_flags(app);
  // Only the options the command line names are registered (every one for --help): CLI11 checks
  // each new option's names against all earlier ones, and registering all 50 was a fifth of a
  // whole run's work. An option not named cannot be counted, so nothing else changes.
  cli::CommandLine<Request> line(option_table(), cli::kEquateCommand);
  line.add(app, cli::named_filter(argc, argv));
  app.footer(
      "Item files as for vordex link. Exit status: 0 done, 1 a data error, or a link or a true score that\n"
      "did not converge (every output is still written), 2 a wrong command line. More in docs/behaviour.md.\n"
      "Limits: at most " + std::to_string(link::kMostScoredItems) + " scored items and " +
      std::to_string(link::kMostScorePoints) + " score points per form.");
  // An unknown option's nearest name is looked for among every option, as if all were registered.
  const auto every_option = [&line] { return line.every_option(false); };
  // A status here means the run ends at once with it. The request is filled from the parsed line
  // only after this, so nothing below sees a half-read command line.
  if (std::optional<int> status = cli::parse_command_line(app, argc, argv, out, err, "equate", every_option))
    return *status;

  Request req;
  line.apply(app, req);
  const std::string &json = req.json, &csv = req.csv, &plot = req.plot;

  // The output paths are handed over together with the input files before anything is loaded or
  // computed, so a refused target costs no work.
  cli::check_targets({{"--json", json}, {"--csv", csv}, {"--plot", plot}, {"--report", req.link.report}},
                     input_files(req, {}));

  // Every option that can name an input is listed here, and this has to come before load reads
  // them. A new input option needs an entry too.
  link::claim_standard_input(req.link, {{"FROM", req.link.from}, {"TO", req.link.to}, {"--pairs", req.link.pairs},
                                        {"--categories", req.link.categories}, {"--from-cov", req.link.from_cov},
                                        {"--to-cov", req.link.to_cov}, {"--pop1", req.pop1}, {"--pop2", req.pop2}});
  const Loaded L = load(req, fs::current_path());
  // hardware_concurrency may return 0 when the number is unknown; at least one thread is used
  // then.
  const int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const Outcome o = compute(req, L, threads, cancel);

  // Each output is built as text in memory first. If building one throws, write_all has not been
  // reached and no file has been written.
  std::vector<cli::Output> outputs;
  // When the JSON or CSV goes to standard output, the readable table is left out below, so that a
  // program reading the stream gets no other text mixed in.
  const bool to_stdout = json == "-" || csv == "-";
  if (!json.empty()) outputs.push_back({"--json", json, equate_json(req, L, o)});
  if (!csv.empty()) outputs.push_back({"--csv", csv, equate_csv_header() + "\n" + equate_csv_rows(o)});
  if (!plot.empty())
    outputs.push_back({"--plot", plot, equate_plot(L, o, {req.link.label_from, req.link.label_to}, req.link.plot_size)});
  if (!req.link.report.empty()) outputs.push_back({"--report", req.link.report, equate_page(req, L, o, argc, argv)});
  cli::write_all(outputs, out);
  if (!to_stdout) out << equate_table(req, L, o);
  // The stream may hold text back, so a failed write can show only after the flush; the test below
  // has to follow it.
  out.flush();
  if (!out) throw DataError("standard output: cannot be written");

  // Warnings go to the error stream, after the outputs, and leave the JSON and CSV on standard
  // output untouched.
  const std::vector<std::string> warned = warnings(o);
  for (const std::string& w : warned) err << "vordex equate: warning: " << w << "\n";
  // Missing convergence changes only the status: by now every output has been written.
  return converged(o) ? 0 : 1;
}

}  // namespace

int equate_main(int argc, char** argv, std::ostream& out, std::ostream& err, const link::Cancel* cancel) {
  // run returns a status when it gets through and throws on errors such as an unwritable standard
  // output, so it is passed as a callable and not called here directly.
  return cli::run_command("equate", err, [&] { return run(argc, argv, out, err, cancel); });
}

}  // namespace vordex::equate
