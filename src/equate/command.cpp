// The `vordex equate` command: its command line, the equating and the files it writes.
#include "equate/command.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <thread>

#include "equate/equating.h"
#include "equate/plot.h"
#include "equate/report.h"
#include "link/cli_words.h"
#include "link/command.h"
#include "link/options.h"

namespace vordex::equate {

namespace {

namespace fs = std::filesystem;
using link::DataError;
using link::UsageError;

// The outputs the command line names.
struct Outputs {
  std::string json, csv, plot;
};

// Every option of the command whose name `wanted` passes (FROM and TO always), into the app.
void add_equate_options(CLI::App& app, const std::function<bool(std::string_view)>& wanted, std::string& from,
                        std::string& to, link::TypedValues& link_values, std::map<std::string, std::string>& values,
                        Outputs& outputs) {
  app.set_help_flag("-h,--help", "print this help and exit");
  app.add_option("FROM", from, "item file of the test whose scores are converted")->required()->type_name("FILE");
  app.add_option("TO", to, "item file of the test whose scores they are converted to")->required()->type_name("FILE");
  link::add_options(app, link::kEquateCommand, link_values, wanted);
  for (const EquateOption& o : equate_options())
    if (wanted(o.name))
      app.add_option("--" + std::string(o.name), values[o.name], o.help)->allow_extra_args(false)->type_name(o.value);
  app.add_option("--json", outputs.json, "write the conversions as JSON to FILE, or to standard output with -")
      ->type_name("FILE|-");
  app.add_option("--csv", outputs.csv, "write one CSV row per method and score to FILE, or to standard output with -")
      ->type_name("FILE|-");
  app.add_option("--plot", outputs.plot, "draw the conversions and their differences from the score as an SVG picture")
      ->type_name("FILE.svg");
}

int run(int argc, char** argv, std::ostream& out, std::ostream& err) {
  CLI::App app{
      "Equates the scores of the FROM test to the TO test under item response theory: true-score and\n"
      "observed-score equating on the link theta(TO) = A * theta(FROM) + K, computed or given.",
      "vordex equate"};
  app.get_formatter()->column_width(30);
  std::string from, to;
  // Only the options the command line names are registered (every one for --help): CLI11 checks
  // each new option's names against all earlier ones, and registering all 50 was a fifth of a
  // whole run's work. An option not named cannot be counted, so nothing else changes.
  const std::set<std::string, std::less<>> named = link::named_options(argc, argv);
  const bool help = named.contains("help") || named.contains("h");
  const auto wanted = [&](std::string_view name) { return help || named.contains(name); };
  link::TypedValues link_values;
  std::map<std::string, std::string> values;
  Outputs named_outputs;
  add_equate_options(app, wanted, from, to, link_values, values, named_outputs);
  const std::string &json = named_outputs.json, &csv = named_outputs.csv, &plot = named_outputs.plot;
  app.footer(
      "Item files as for vordex link. Exit status: 0 done, 1 a data error, or a link or a true score that\n"
      "did not converge (every output is still written), 2 a wrong command line. More in docs/behaviour.md.");
  // An unknown option's nearest name is looked for among every option, as if all were registered.
  const auto every_option = [] {
    CLI::App every;
    std::string f, t;
    link::TypedValues lv;
    std::map<std::string, std::string> v;
    Outputs o;
    add_equate_options(every, [](std::string_view) { return true; }, f, t, lv, v, o);
    return link::long_options(every);
  };
  if (std::optional<int> status = link::parse_command_line(app, argc, argv, out, err, "equate", every_option))
    return *status;

  Request req;
  req.link.from = from;
  req.link.to = to;
  link::apply_options(app, link::kEquateCommand, link_values, req.link);
  for (const EquateOption& o : equate_options())
    if (wanted(o.name) && app.count("--" + std::string(o.name)) > 0) set_option(req, o.name, values[o.name]);

  if (json == "-" && csv == "-") throw UsageError("--json - and --csv - both ask for standard output");
  link::check_targets({{"--json", json}, {"--csv", csv}, {"--plot", plot}}, {{from, "an item file"}, {to, "an item file"}});

  const Loaded L = load(req, fs::current_path());
  const int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const Outcome o = compute(req, L, threads);

  std::vector<link::Output> outputs;
  const bool to_stdout = json == "-" || csv == "-";
  if (!json.empty()) outputs.push_back({"--json", json, equate_json(req, L, o)});
  if (!csv.empty()) outputs.push_back({"--csv", csv, equate_csv_header() + "\n" + equate_csv_rows(o)});
  if (!plot.empty()) outputs.push_back({"--plot", plot, equate_plot(L, o)});
  link::write_all(outputs, out);
  if (!to_stdout) out << equate_table(req, L, o);
  out.flush();
  if (!out) throw DataError("standard output: cannot be written");

  const std::vector<std::string> warned = warnings(o);
  for (const std::string& w : warned) err << "vordex equate: warning: " << w << "\n";
  return converged(o) ? 0 : 1;
}

}  // namespace

int equate_main(int argc, char** argv, std::ostream& out, std::ostream& err) {
  return link::run_command("equate", err, [&] { return run(argc, argv, out, err); });
}

}  // namespace vordex::equate
