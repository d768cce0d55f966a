// The `vordex link` command: its command line, the linking and the files it writes.
#include "link/command.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <thread>

#include "cli/command.h"
#include "cli/method_name.h"
#include "cli/words.h"
#include "engine/engine.h"
#include "link/report.h"
#include "link/options.h"
#include "link/request.h"
#include "link/page.h"
#include "link/plot.h"
#include "link/uncertainty_report.h"

namespace vordex::link {

namespace {

namespace fs = std::filesystem;
using cli::check_targets;
using cli::flush_standard_output;
using cli::InputFile;
using cli::Output;
using cli::parse_command_line;
using cli::write_all;


// "hb-symmetric": a result as --out-method names it.
std::string out_token(const MethodResult& r) { return cli::method_name_text({r.method, r.symmetric}); }

// The result whose coefficients --out applies.
const MethodResult& out_result(const std::vector<MethodResult>& results, const std::string& choice) {
  // A name that cannot be parsed and a method that was not computed end in the same error, which
  // lists the computed ones in the spelling the option accepts. The symmetric flag has to match
  // too, so a plain method never stands in for its symmetric form.
  if (!choice.empty()) {
    if (const std::optional<cli::MethodName> name = cli::parse_method_name(choice))
      for (const MethodResult& r : results)
        if (r.method == name->method && r.symmetric == name->symmetric) return r;
    std::string computed;
    for (const MethodResult& r : results) computed += (computed.empty() ? "" : ", ") + out_token(r);
    throw UsageError("--out-method '" + choice + "': not among the methods computed (" + computed + ")");
  }
  // Without a choice the highest out_rank among the non-symmetric results wins, and the earlier
  // one on a tie. Symmetric results are passed over, and the first is taken only if there is
  // nothing else. Convergence plays no part here. The results must not be empty, since front() is
  // the last resort.
  const MethodResult* best = nullptr;
  for (const MethodResult& r : results)
    if (!r.symmetric && (!best || method_row(r.method).out_rank > method_row(best->method).out_rank)) best = &r;
  return best ? *best : results.front();
}

// The FROM items on the TO scale, their slopes in the TO test's D.
// Each is made as its row is written, so that a large file's items are not held twice.
std::string transformed_items(const Linking& L, const MethodResult& r) {
  // The lambda makes one item by its position in the FROM file, and write_source is handed the
  // lambda instead of a second list of items.
  const auto item = [&L, &r](std::size_t i) {
    // On the TO scale and written with the TO test's D; an item whose scaling cell gave its D keeps it.
    Item t = transform_item(L.from->items[i], r.A, r.K);
    // own_scaling is indexed by the FROM item's position, as items is. The D has to be settled
    // before without_scaling takes the item.
    if (!(L.from->mixed && L.from->mixed->own_scaling[i])) t.scaling = L.to->D;
    return without_scaling(std::move(t));
  };
  return write_source(*L.from, L.model, item);
}

// The command's steps in order: parse, check the targets, load the tests, analyse, make every
// output in memory, write them, print the table. Since writing comes last, an error while one
// output is being made leaves none of them written. Errors are thrown, and the returned status
// covers only runs that got through.
int run(int argc, char** argv, std::ostream& out, std::ostream& err, const Cancel* cancel) {
  CLI::App app{
      "Links the item parameters of the FROM test onto the scale of the TO test by mean/mean, mean/sigma,\n"
      "Haebara and Stocking-Lord, and reports theta(TO) = A * theta(FROM) + K for each method.",
      "vordex link"};
  cli::add_standard_flags(app);
  cli::CommandLine<Request> line(option_table(), kLinkCommand);
  // Only the options the command line names are registered (all for --help): CLI11 checks each new
  // option's names against every earlier one's, a tenth of a mixed run's work.
  line.add(app, cli::named_filter(argc, argv));
  app.footer(
      "Models, with the scaling constant D of --D, --from-D, --to-D (default 1; --*-metric normal: 1.702):\n"
      "  1pl, 2pl, 3pl  P(theta) = c + (1 - c) / (1 + exp(-D a (theta - b)))   (1pl: one common a; 2pl: c = 0)\n"
      "  graded         P(X >= k) = 1 / (1 + exp(-D a (theta - b_k))), k = 1 ... m-1\n"
      "  gpcm, pcm      P(X = k) ~ exp(sum_{v<=k} D a (theta - b_v))   (pcm: a = 1)\n"
      "  nominal        P(X = k) = exp(a_k theta + c_k) / sum_h exp(a_h theta + c_h)   (no D)\n"
      "  mcm            P(X = k) = [exp(a_k theta + c_k) + d_k exp(a_0 theta + c_0)] / sum_h exp(a_h theta + c_h)\n"
      "                 (no D); a mixed file's scaling column gives an item its own D\n"
      "Item files are CSV (or TSV) with a header row, names in any case: item,a,b,c (1-3PL; a and c as the\n"
      "model needs; R's g and u = 1 read too), item,a,b1,...,bk (graded) or item,a1,...,ak,c1,...,ck\n"
      "(nominal). NA or an empty cell is no value; R's row names (a first column with an empty header) name\n"
      "the items; semicolons with decimal commas are known from the header line; other columns are ignored\n"
      "and listed. Anchors: by default the items whose names both files hold; in --anchors and --to-anchors a\n"
      "number or range of numbers is a position and any other entry a name. Any one input file may be -,\n"
      "standard input. Exit status: 0 done, 1 a data\n"
      "error or a method that did not converge, 2 a wrong command line. More in docs/behaviour.md.");
  // An unknown option's nearest name is looked for among every option, as if all were registered.
  const auto every_option = [&line] { return line.every_option(true); };
  // A status here means the run is over, whether the command line was wrong or only asked for
  // help.
  if (std::optional<int> status = parse_command_line(app, argc, argv, out, err, "link", every_option))
    return *status;

  Request req;
  line.apply(app, req);
  // These are references into req, not copies, so req has to outlive them and they show any later
  // change to it.
  const std::string &json = req.json, &csv = req.csv, &out_file = req.out, &out_method = req.out_method,
                    &plot = req.plot;
  const bool verbose = req.verbose;

  // The targets are checked against one another and against the inputs before the linking is
  // loaded, so a bad command line costs no work.
  check_targets({{"--json", json}, {"--csv", csv}, {"--out", out_file}, {"--plot", plot}, {"--report", req.report}},
                input_files(req, {}));
  // Only --out makes use of the method named, so the option alone is refused rather than ignored.
  if (!out_method.empty() && out_file.empty()) throw UsageError("--out-method applies only with --out");

  // Only one input may be standard input, so this has to see every option that can name an input
  // file, before any is loaded. A new input option needs its entry here.
  claim_standard_input(req, {{"FROM", req.from}, {"TO", req.to}, {"--pairs", req.pairs}, {"--categories", req.categories},
                             {"--from-cov", req.from_cov}, {"--to-cov", req.to_cov}});
  Linking L = load_linking(req, fs::current_path());
  // Notes and warnings go to the error stream, so they cannot mix with JSON or CSV on standard
  // output.
  for (const std::string& note : L.notes) err << "vordex link: note: " << note << "\n";
  for (const std::string& w : L.warnings) err << "vordex link: warning: " << w << "\n";
  AnalysisOptions analysis_request = analysis_options(req);
  // hardware_concurrency may return 0 when the number is not known; at least one thread is then
  // asked for.
  analysis_request.threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  analysis_request.cancel = cancel;
  // When JSON or CSV goes to standard output, the readable tables are left out below, so the
  // stream holds only what a program can parse.
  bool to_stdout = json == "-" || csv == "-";
  // Declared outside the try block, because the results are used long after it.
  Analysis analysis;
  try {
    analysis = analyse(L.problem, analysis_request);
  } catch (const ScreenFailure& failure) {
    // The rounds up to the failure are shown (table and JSON), so that the way on can be chosen;
    // there are no coefficients for the CSV, --out or --plot.
    Analysis shown;
    // Only the screening is filled in; the results stay empty, and the functions below are given
    // an empty list of them.
    shown.screening = failure.partial;
    std::vector<Output> outputs;
    if (!json.empty()) outputs.push_back({"--json", json, results_json(L, {}, &shown, failure.what())});
    // The partial outputs are written and flushed before the throw, since nothing after it in this
    // function runs. The error goes on as a DataError with the same message that the JSON carries.
    write_all(outputs, out);
    if (!to_stdout) out << results_table(L, {}, verbose) << uncertainty_table(shown);
    out.flush();
    throw DataError(failure.what());
  }
  const std::vector<MethodResult>& results = analysis.results;

  std::vector<Output> outputs;
  if (!json.empty()) outputs.push_back({"--json", json, results_json(L, results, &analysis)});
  if (!csv.empty()) outputs.push_back({"--csv", csv, results_csv(L, results, &analysis)});
  // Points into analysis.results, so it is good only while analysis lives and its results are left
  // alone. It stays null without --out, which the last warning relies on.
  const MethodResult* applied = nullptr;
  if (!out_file.empty()) {
    applied = &out_result(results, out_method);
    // Stops the whole command before anything is written, so a --json or --csv asked for in the
    // same run is not written either.
    if (!usable_constants(applied->A, applied->K))
      throw DataError("--out: " + method_label(*applied) + " gave no coefficients to transform the items with");
    outputs.push_back({"--out", out_file, transformed_items(L, *applied)});
  }
  // The screening is optional and is handed over as a pointer, null when no screening was done.
  if (!plot.empty()) outputs.push_back({"--plot", plot, link_plot(L, results, analysis.screening ? &*analysis.screening : nullptr,
                                                          {req.label_from, req.label_to}, req.plot_size)});
  // The page is built from the same functions as the separate outputs, so its table, picture and
  // text agree with what --csv, --plot and the terminal show. It makes its own copies and needs
  // none of those options to be given.
  if (!req.report.empty()) {
    Page page;
    page.title = "Linking " + plot_from_label(L, {req.label_from, req.label_to}) + " onto " +
                 plot_to_label(L, {req.label_from, req.label_to});
    page.command_line = shell_line("link", argc, argv);
    page.inputs = {page_input("FROM items", req.from), page_input("TO items", req.to)};
    // Only the input files that were named are listed; FROM and TO are there in any case.
    if (!req.categories.empty()) page.inputs.push_back(page_input("categories", req.categories));
    if (!req.pairs.empty()) page.inputs.push_back(page_input("anchor pairs", req.pairs));
    page.settings = {{"model", L.mixed ? "mixed-format" : std::string(model_name(L.model))},
                     {"anchor pairs", std::to_string(L.from_anchors.size()) + ", " + L.pairing}};
    page.tables.push_back({"Results", results_csv(L, results, &analysis)});
    page.pictures.push_back({"Picture", link_plot(L, results, analysis.screening ? &*analysis.screening : nullptr,
                                                  {req.label_from, req.label_to}, req.plot_size)});
    page.texts.push_back({"The command's table", results_table(L, results, verbose) + uncertainty_table(analysis)});
    page.warnings = L.warnings;
    page.notes = L.notes;
    outputs.push_back({"--report", req.report, render_page(page)});
  }
  // The files are written before the table is printed, so a failure in writing them is not
  // preceded by a table that looks like success.
  write_all(outputs, out);
  if (!to_stdout) out << results_table(L, results, verbose) << uncertainty_table(analysis);
  flush_standard_output(out);

  // A method that did not converge does not stop the others or hold back the files; it only turns
  // the exit status to 1.
  int status = 0;
  for (const MethodResult& r : results)
    if (!r.converged) {
      err << "vordex link: warning: " << method_label(r) << " did not converge";
      // The moment methods have no iterations or gradient to report, so they get a reason in words
      // instead.
      if (!is_moment(r.method))
        err << " (" << r.iterations << " iterations, gradient norm " << r.gradient_norm << ")";
      else
        err << " (the anchors do not determine it)";
      err << "\n";
      status = 1;
    }
  // This comes on top of the warning above, because the method --out applies may have been picked
  // by rank, without regard to convergence, and its items have already been written.
  if (applied && !applied->converged)
    err << "vordex link: warning: --out applied " << method_label(*applied) << ", which did not converge\n";
  return status;
}

}  // namespace

// run reports a wrong command line or bad data by throwing, and catches only the screening
// failure, which it throws on as a DataError. It is therefore called through run_command, which is
// given the command's name and the error stream.
int link_main(int argc, char** argv, std::ostream& out, std::ostream& err, const Cancel* cancel) {
  return cli::run_command("link", err, [&] { return run(argc, argv, out, err, cancel); });
}

}  // namespace vordex::link
