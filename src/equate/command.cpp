// The `vordex equate` command: its command line, the equating and the files it writes.
#include "equate/command.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <thread>

#include "cli/command.h"
#include "cli/options.h"
#include "equate/equating.h"
#include "equate/plot.h"
#include "equate/report.h"
#include "equate/request.h"

namespace vordex::equate {

namespace {

namespace fs = std::filesystem;
using link::DataError;
using link::UsageError;

int run(int argc, char** argv, std::ostream& out, std::ostream& err) {
  CLI::App app{
      "Equates the scores of the FROM test to the TO test under item response theory: true-score and\n"
      "observed-score equating on the link theta(TO) = A * theta(FROM) + K, computed or given.",
      "vordex equate"};
  app.get_formatter()->column_width(30);
  app.set_help_flag("-h,--help", "print this help and exit");
  // Only the options the command line names are registered (every one for --help): CLI11 checks
  // each new option's names against all earlier ones, and registering all 50 was a fifth of a
  // whole run's work. An option not named cannot be counted, so nothing else changes.
  cli::CommandLine<Request> line(option_table(), cli::kEquateCommand);
  line.add(app, cli::named_filter(argc, argv));
  app.footer(
      "Item files as for vordex link. Exit status: 0 done, 1 a data error, or a link or a true score that\n"
      "did not converge (every output is still written), 2 a wrong command line. More in docs/behaviour.md.");
  // An unknown option's nearest name is looked for among every option, as if all were registered.
  const auto every_option = [&line] { return line.every_option(false); };
  if (std::optional<int> status = cli::parse_command_line(app, argc, argv, out, err, "equate", every_option))
    return *status;

  Request req;
  line.apply(app, req);
  const std::string &json = req.json, &csv = req.csv, &plot = req.plot;

  if (json == "-" && csv == "-") throw UsageError("--json - and --csv - both ask for standard output");
  cli::check_targets({{"--json", json}, {"--csv", csv}, {"--plot", plot}},
                      {{req.link.from, "an item file"}, {req.link.to, "an item file"}});

  link::claim_standard_input(req.link, {{"FROM", req.link.from}, {"TO", req.link.to}, {"--pairs", req.link.pairs},
                                        {"--categories", req.link.categories}, {"--pop1", req.pop1}, {"--pop2", req.pop2}});
  const Loaded L = load(req, fs::current_path());
  const int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const Outcome o = compute(req, L, threads);

  std::vector<cli::Output> outputs;
  const bool to_stdout = json == "-" || csv == "-";
  if (!json.empty()) outputs.push_back({"--json", json, equate_json(req, L, o)});
  if (!csv.empty()) outputs.push_back({"--csv", csv, equate_csv_header() + "\n" + equate_csv_rows(o)});
  if (!plot.empty()) outputs.push_back({"--plot", plot, equate_plot(L, o)});
  cli::write_all(outputs, out);
  if (!to_stdout) out << equate_table(req, L, o);
  out.flush();
  if (!out) throw DataError("standard output: cannot be written");

  const std::vector<std::string> warned = warnings(o);
  for (const std::string& w : warned) err << "vordex equate: warning: " << w << "\n";
  return converged(o) ? 0 : 1;
}

}  // namespace

int equate_main(int argc, char** argv, std::ostream& out, std::ostream& err) {
  return cli::run_command("equate", err, [&] { return run(argc, argv, out, err); });
}

}  // namespace vordex::equate
