// vordex chain: many forms linked by a plan, each form onto one base, and every output written at
// once or not at all.
#include "chain/command.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "chain/network.h"
#include "chain/plan.h"
#include "chain/plot.h"
#include "chain/report.h"
#include "fileio/bounded_read.h"
#include "cli/command.h"
#include "cli/method_name.h"
#include "cli/options.h"
#include "cli/words.h"
#include "itemio/format_items.h"
#include "link/page.h"
#include "itemio/item_table.h"
#include "itemio/mixed_table.h"
#include "link/options.h"

namespace vordex::chain {

namespace {

namespace fs = std::filesystem;
using cli::lower;
using cli::trim;

// The folders create_directories(dir) would make, deepest first: dir and its missing parents.
std::vector<fs::path> folders_to_make(const fs::path& dir) {
  // Walks up from dir until a folder that exists. With /a there and dir /a/b/c the list is /a/b/c,
  // /a/b, an order in which each folder is empty of the others by the time it is removed. It must
  // be called before create_directories, after which nothing is missing.
  std::vector<fs::path> missing;
  std::error_code ec;
  for (fs::path p = fs::absolute(dir, ec).lexically_normal(); !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
    missing.push_back(p);
    // A root is its own parent, so without this stop a root that does not exist would keep the
    // loop going for ever.
    if (p == p.parent_path()) break;
  }
  return missing;
}

constexpr const char* kHaberman = "haberman";
constexpr const char* kHabermanRobust = "haberman-robust";

// The link methods of --method, into `pairwise`, and whether the simultaneous ones are asked.
void split_methods(const std::string& list, std::string& pairwise, bool& plain, bool& robust) {
  // The list is lowered once, so the names match in any case. A list such as "mm,haberman,sl"
  // leaves "mm,sl" in pairwise and sets plain. Unknown names are not refused here: they stay in
  // pairwise, for the link options to judge. The flags are expected to be false on entry, since a
  // flag already set counts as a repeat.
  for (const std::string& tok : cli::split_list(lower(list))) {
    if (tok == kHaberman || tok == kHabermanRobust) {
      bool& flag = tok == kHaberman ? plain : robust;
      if (flag) throw link::UsageError("--method '" + list + "': '" + tok + "' is listed twice");
      flag = true;
    } else {
      pairwise += (pairwise.empty() ? "" : ",") + tok;
    }
  }
}

// The constants --out-dir applies to form f: of the method --out-method names, or of the
// highest-ranked link method computed (as vordex link --out), or of the simultaneous fit when no
// link method was computed.
struct Applied {
  // The method's name as the messages show it; forms is indexed like plan.forms.
  std::string name;
  std::vector<link::Constants> forms;
  bool converged = true;
};
Applied applied_constants(const ChainResult& r, const std::string& choice) {
  // Both helpers bring their result to one shape, so the callers need not know whether the
  // constants were composed along paths or fitted at once.
  auto of_chain = [](const MethodChain& mc, bool converged) {
    Applied a{cli::method_name_text({mc.method, mc.symmetric}), {}, converged};
    for (const FormResult& f : mc.forms) a.forms.push_back(f.constants.value);
    return a;
  };
  // A composed method counts as converged when its result m did so on every link, even on a link
  // that no path of a given form uses.
  auto converged_of = [&](std::size_t m) {
    for (const LinkRun& l : r.links)
      if (m < l.results.size() && !l.results[m].converged) return false;
    return true;
  };
  auto of_fit = [](const link::HabermanResult& h) {
    // A fit that used up kRobustPasses in either of its two stages is taken as not settled, the
    // same test that warn makes.
    Applied a{simultaneous_name(h), {}, h.passes_slope < link::kRobustPasses && h.passes_location < link::kRobustPasses};
    for (std::size_t f = 0; f < h.A.size(); ++f) a.forms.push_back({h.A[f], h.K[f]});
    return a;
  };
  // A method asked for by name is looked up among the pairwise chains first, then among the
  // simultaneous fits. The names passed over are gathered on the way, so that the error can list
  // what was computed.
  if (!choice.empty()) {
    const std::optional<cli::MethodName> name = cli::parse_method_name(choice);
    const std::string fit = lower(trim(choice));
    std::string computed;
    for (std::size_t m = 0; m < r.chains.size(); ++m) {
      Applied a = of_chain(r.chains[m], converged_of(m));
      // Both parts must agree, the method and whether it is symmetric, so that the symmetric
      // variant is not taken for the plain one. A choice that does not parse as a link method
      // leaves name empty and can still match a simultaneous fit below.
      if (name && *name == cli::MethodName{r.chains[m].method, r.chains[m].symmetric}) return a;
      computed += (computed.empty() ? "" : ", ") + a.name;
    }
    for (const link::HabermanResult& h : r.simultaneous) {
      if (simultaneous_name(h) == fit) return of_fit(h);
      computed += (computed.empty() ? "" : ", ") + simultaneous_name(h);
    }
    throw link::UsageError("--out-method '" + choice + "': not among the methods computed (" + computed + ")");
  }
  // Symmetric variants are left out of the default choice and are applied only when named. The
  // comparison is strict, so of two methods with the same rank the one computed first stays.
  const MethodChain* best = nullptr;
  std::size_t best_m = 0;
  for (std::size_t m = 0; m < r.chains.size(); ++m)
    if (!r.chains[m].symmetric &&
        (!best || link::method_row(r.chains[m].method).out_rank > link::method_row(best->method).out_rank)) {
      best = &r.chains[m];
      best_m = m;
    }
  if (best) return of_chain(*best, converged_of(best_m));
  // run_chain puts the plain fit before the robust one, so the last is the robust fit when both
  // were made. This line needs at least one fit in the list.
  return of_fit(r.simultaneous.back());
}

// A form's items carried onto the base, in the layout its file was read in, each item keeping
// the scaling constant it was read with.
std::string transformed_form(const link::ItemSource& src, link::Model model, link::Constants c) {
  // Called by item position, this gives write_source the changed item while src still supplies the
  // layout. c is copied into the lambda and src is held by reference, which is enough because the
  // lambda is used before the function returns.
  const auto item = [&src, c](std::size_t i) {
    return link::without_scaling(link::transform_item(src.items[i], c.A, c.K));
  };
  return link::write_source(src, model, item);
}

// What the command line of vordex chain asks for; it starts at the option table's defaults.
struct ChainLine {
  // An empty string stands for an option not given; run and check_outputs test these fields that
  // way before they build or check an output.
  std::string plan_file, base, method, json, csv, out_dir, out_method, plot, report, test_csv;
  bool test_paths = false, test_identity = false;
  link::PlotSize plot_size{};
  link::PathRule rule{};
  link::BackwardRule backward{};
  // Kept apart from method because an absent --method means all methods, the simultaneous fits
  // included, while a given one means just those it lists.
  bool method_given = false, symmetric = false;
  // chain_options completes this request before read_plan takes it as the starting point of the
  // rows.
  link::Request defaults;  // the link options of every row (a plan cell overrides them)
};

std::string method_help() {
  return "methods, of " + link::method_tokens() + ", " + kHaberman + ", " + kHabermanRobust + " (default: all)";
}
std::string symmetric_help() { return "also the symmetric " + link::symmetric_tokens("and") + " of every link"; }
// Builds the help from the same table that the option's value is looked up in, one line per rule,
// so a rule added to the table shows up in the help as well. The text {default} is left in for the
// option table to fill.
template <typename Rows>
std::string rules_help(const Rows& rows) {
  std::string s;
  for (const auto& r : rows) s += (s.empty() ? "" : "\n") + std::string(r.token) + ": " + std::string(r.help);
  return s + "\n(default {default})";
}
std::string paths_help() { return rules_help(kPathRules); }
std::string backward_help() { return rules_help(kBackwardRules) + "; mm and ms are inverted either way"; }
std::string out_method_help() {
  return "the method --out-dir applies (default: the first computed of " + cli::tokens_by_out_rank() + ")";
}

using S = std::string_view;
using cli::Arity;
using cli::kChainCommand;

// The chain's options, and between them the link's rows of kChainCommand, set for every row, with
// the chain's own help where a chain means more than one linking.
const cli::OptionTable<ChainLine>& option_table() {
  // Built on the first call and shared after that; run reads it twice, once for the command line
  // and once for the defaults. Each entry pairs an option's description with the function that
  // stores its value in a ChainLine.
  static const cli::OptionTable<ChainLine> kTable(cli::joined<ChainLine>({
      {
          {{"plan", "FILE", "CSV plan: from,to,from_file,to_file[,anchors,to_anchors,...] (- for standard input)", nullptr, "", kChainCommand,
            Arity::Positional},
           [](ChainLine& c, S, S v) { c.plan_file = std::string(v); }},
          {{"base", "FORM", "the form whose scale is kept (default: the TO form of the first row)", nullptr, "",
            kChainCommand},
           [](ChainLine& c, S, S v) { c.base = std::string(v); }},
          {{"paths", "RULE", "", paths_help, "shortest", kChainCommand},
           [](ChainLine& c, S, S v) { c.rule = path_rule_named(std::string(v)); }},
          {{"backward", "RULE", "", backward_help, "estimate", kChainCommand},
           [](ChainLine& c, S, S v) { c.backward = backward_rule_named(std::string(v)); }},
          {{"test", "LIST",
            "paths and/or identity (with --se delta): the Wald test that every path to a form gives\n"
            "one (A, K), for each form reached by two or more; that each ring of links gives A = 1, K = 0",
            nullptr, "", kChainCommand},
           [](ChainLine& c, S n, S v) {
             // Both flags are cleared first, so a later --test replaces an earlier one instead of
             // adding to it. Empty entries are skipped: "paths,,identity" sets both, and an empty
             // list sets neither.
             c.test_paths = c.test_identity = false;
             for (const std::string& t : cli::split_list(v)) {
               const std::string w = cli::lower(cli::trim(t));
               if (w == "paths") c.test_paths = true;
               else if (w == "identity") c.test_identity = true;
               else if (!w.empty()) cli::refuse(n, v, "expected paths, identity or both (paths,identity)");
             }
           }},
          {{"method", "LIST", "", method_help, "", kChainCommand},
           [](ChainLine& c, S, S v) {
             c.method = std::string(v);
             c.method_given = true;
           }},
          {{"symmetric", "", "", symmetric_help, "", kChainCommand, Arity::Flag},
           [](ChainLine& c, S n, S v) {
             // A flag still carries a value, so that it can be switched off as well as on; text
             // that is no boolean is refused, not read as false.
             const std::optional<bool> b = cli::parse_bool(v);
             if (!b) cli::refuse(n, v, "expected true or false");
             c.symmetric = *b;
           }},
      },
      link::option_table().lifted<ChainLine>(
          kChainCommand, kChainCommand, [](ChainLine& c) -> link::Request& { return c.defaults; },
          {{"model", "item response model of every link without a model cell"},
           {"from-metric", "logistic or normal: the metric of every FROM file without a cell"},
           {"to-metric", "logistic or normal: the same for every TO file"},
           {"se", "standard errors of every form's constants, composed and simultaneous: jackknife (one\n"
                  "anchor of one link left out at a time), bootstrap (each link's anchors resampled with\n"
                  "samples of its own; a simultaneous fit is made again on every sample) or delta (from the\n"
                  "forms' item parameter covariances, plan columns from_cov and to_cov)"},
           {"seed", "seed of the bootstrap samples (default 1): plan row i takes the i-th splitmix64\n"
                    "output of S as its own seed"}}),
      {
          {{"json", "FILE|-", "write the results as JSON to FILE, or to standard output with -", nullptr, "",
            kChainCommand},
           [](ChainLine& c, S, S v) { c.json = std::string(v); }},
          {{"csv", "FILE|-", "write one CSV row per form and method to FILE, or to standard output with -", nullptr, "",
            kChainCommand},
           [](ChainLine& c, S, S v) { c.csv = std::string(v); }},
          {{"test-csv", "FILE", "write one CSV row per test of --test to FILE", nullptr, "",
            kChainCommand},
           [](ChainLine& c, S, S v) { c.test_csv = std::string(v); }},
          {{"out-dir", "DIR", "write every form's items, carried onto the base, to DIR/FORM.EXT", nullptr, "",
            kChainCommand},
           [](ChainLine& c, S, S v) { c.out_dir = std::string(v); }},
          {{"out-method", "METHOD", "", out_method_help, "", kChainCommand},
           [](ChainLine& c, S, S v) { c.out_method = std::string(v); }},
          {{"plot", "FILE.svg", "draw every form's A and K onto the base, per method, as an SVG picture", nullptr, "",
            kChainCommand},
           [](ChainLine& c, S, S v) { c.plot = std::string(v); }},
          {{"plot-size", "SIZE", "the picture's size: report (a page column) or slide (16:9); default {default}",
            nullptr, "report", kChainCommand},
           [](ChainLine& c, S n, S v) {
             // The name is trimmed and lowered before the lookup, so "Slide" works like "slide"; a
             // name the lookup does not know is refused with the list of sizes.
             const std::optional<link::PlotSize> size = link::plot_size_by_name(cli::lower(cli::trim(v)));
             if (!size) cli::refuse(n, v, std::string("expected ") + link::kPlotSizeNames);
             c.plot_size = *size;
           }},
          {{"report", "FILE.html", "write a report page: inputs and their digests, options, tables, pictures", nullptr,
            "", kChainCommand},
           [](ChainLine& c, S, S v) { c.report = std::string(v); }},
      },
  }));
  return kTable;
}

// The report page of a chain: the plan and every form's file, the forms' constants, the picture,
// the table.
std::string chain_page(const ChainLine& c, const Plan& plan, const ChainResult& result, const ChainOptions& opt,
                       int argc, char** argv) {
  link::Page page;
  page.title = "Chain " + link::short_label(plan.name) + " onto " + plan.forms[plan.base];
  page.command_line = link::shell_line("chain", argc, argv);
  page.inputs.push_back(link::page_input("plan", c.plan_file));
  // A form usually stands in several rows, and its file should be listed and digested once. Paths
  // are compared as text after joining, and the first form that names a file gives the entry its
  // label.
  std::vector<std::string> named;
  for (const PlanRow& row : plan.rows)
    for (const auto& [form, file] : {std::pair{row.from, row.files.from}, std::pair{row.to, row.files.to}}) {
      // Joining an absolute path to plan.dir yields the absolute path itself, so the plan may mix
      // relative and absolute files.
      const std::string path = (plan.dir / file).string();
      if (std::find(named.begin(), named.end(), path) != named.end()) continue;
      named.push_back(path);
      page.inputs.push_back(link::page_input("form " + plan.forms[form], path));
    }
  page.settings = {{"base", plan.forms[plan.base]},
                   {"paths", opt.rule == link::PathRule::Shortest ? "shortest" : "average"},
                   {"forms", std::to_string(plan.forms.size())},
                   {"links", std::to_string(plan.rows.size())}};
  // The table, the picture and the text come from the same functions that fill --csv, --plot and
  // the terminal output, so the page cannot differ from those outputs of the same run.
  page.tables.push_back({"Forms onto the base", chain_csv(plan, result, opt)});
  page.pictures.push_back({"Picture", chain_plot(plan, result, c.plot_size)});
  page.texts.push_back({"The command's table", chain_table(plan, result, opt)});
  // Gathered from every link in plan order; a message that two links share appears twice.
  for (const LinkRun& run : result.links) {
    for (const std::string& w : run.linking.warnings) page.warnings.push_back(w);
    for (const std::string& n : run.linking.notes) page.notes.push_back(n);
  }
  return link::render_page(page);
}

// The chain's options from its command line: the methods split into the link's and the
// simultaneous fits, the link options of every row (the defaults) set to match.
ChainOptions chain_options(ChainLine& c) {
  // A reference, not a copy: the method list and the symmetric flag set below must reach
  // c.defaults, because read_plan gets that request next. Calling read_plan before this function
  // would leave the rows without them.
  link::Request& defaults = c.defaults;
  ChainOptions opt;
  opt.rule = c.rule;
  opt.backward = c.backward;
  std::string pairwise;
  if (c.method_given) {
    split_methods(c.method, pairwise, opt.haberman, opt.haberman_robust);
  } else {
    pairwise = link::default_method_list();
    opt.haberman = opt.haberman_robust = true;
  }
  // False when --method lists nothing but simultaneous fits. run_chain then loads the rows for
  // their anchors, solves none of them and builds no pairwise chain.
  opt.pairwise = !pairwise.empty();
  if (!opt.pairwise && c.symmetric) throw link::UsageError("--symmetric needs a link method (hb or sl) in --method");
  // Without a link method the rows still pair their anchors; mean/mean is linked and not reported.
  link::set_option(defaults, "method", opt.pairwise ? pairwise : "mm");
  defaults.symmetric = c.symmetric;
  // Turns the request into checked settings, from which the chain takes those that belong to the
  // whole run: the kind of standard error, the number of samples and the seed.
  const link::AnalysisOptions analysis = link::analysis_options(defaults);
  opt.se = analysis.se;
  opt.test_paths = c.test_paths;
  opt.test_identity = c.test_identity;
  if (!c.test_csv.empty() && !(c.test_paths || c.test_identity)) throw link::UsageError("--test-csv needs --test");
  opt.bootstrap = analysis.bootstrap;
  opt.seed = analysis.seed;
  // hardware_concurrency may return 0 when the number is not known, and the work needs at least
  // one thread.
  opt.threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  return opt;
}

// The file --out-dir writes form f to: DIR/FORM with the extension of the file it was read from.
std::string form_output(const Plan& plan, const std::string& out_dir, std::size_t f) {
  // The first row that names the form decides which file gives the extension, and if a row names
  // it on both sides the FROM file does. Some row has to name f. Form Y read from data/y1.csv with
  // --out-dir out goes to out/Y.csv: the name comes from the form, the extension from the file.
  const PlanRow* row = nullptr;
  bool as_from = false;
  for (const PlanRow& r : plan.rows)
    if (r.from == f || r.to == f) {
      row = &r;
      as_from = r.from == f;
      break;
    }
  std::string ext = fs::path(as_from ? row->files.from : row->files.to).extension().string();
  return (fs::path(out_dir) / (plan.forms[f] + ext)).string();
}

// Where every output would go, checked before any linking: no input replaced, no two on one file.
void check_outputs(const ChainLine& c, const Plan& plan) {
  // The plan and every file a link of it reads.
  std::vector<cli::InputFile> inputs{{c.plan_file, "the plan"}};
  // Each row is asked for its own files, since a plan cell may add inputs of its own, and each is
  // labelled with its row number so that a clash can be traced to the plan.
  for (const PlanRow& r : plan.rows)
    for (cli::InputFile& f : link::input_files(*r.request, r.files, plan.dir, " of plan row " + std::to_string(r.row))) inputs.push_back(std::move(f));
  std::vector<std::pair<std::string, std::string>> targets = {
      {"--json", c.json}, {"--csv", c.csv}, {"--test-csv", c.test_csv}, {"--plot", c.plot}, {"--report", c.report}};
  if (!c.out_dir.empty()) {
    std::error_code ec;
    // A folder that does not exist yet is fine, as add_form_outputs makes it. Only a path that is
    // there and is something else is refused.
    if (fs::exists(c.out_dir, ec) && !fs::is_directory(c.out_dir, ec))
      throw link::UsageError("--out-dir " + c.out_dir + " is a file, not a folder");
    // Every form's target joins the list, so two forms whose names lead to one file are compared
    // with each other as well as with the inputs.
    for (std::size_t f = 0; f < plan.forms.size(); ++f) targets.push_back({"--out-dir", form_output(plan, c.out_dir, f)});
  }
  cli::check_targets(targets, inputs);
}

// Every form carried onto the base by the constants --out-method names, one output each; the
// folder made. Returns the folders made, deepest first.
std::vector<fs::path> add_form_outputs(const ChainLine& c, const Plan& plan, const ChainResult& result, const Applied& applied,
                      std::vector<cli::Output>& outputs) {
  // All the contents are built before any folder is made, so a form without usable constants ends
  // the command with the file system as it was.
  for (std::size_t f = 0; f < plan.forms.size(); ++f) {
    const link::Constants k = applied.forms[f];
    if (!link::usable_constants(k.A, k.K))
      throw link::DataError("--out-dir: " + applied.name + " gave no constants to carry form " + plan.forms[f] +
                            " onto the base with");
    // The model is taken from the first link that names the form, on either side; the starting
    // value holds only if no row does.
    link::Model model = link::Model::ThreePL;
    for (std::size_t i = 0; i < plan.rows.size(); ++i)
      if (plan.rows[i].from == f || plan.rows[i].to == f) {
        model = result.links[i].linking.model;
        break;
      }
    outputs.push_back({"--out-dir", form_output(plan, c.out_dir, f), transformed_form(*result.sources[f], model, k)});
  }
  // Listed before the folders are made, so the list holds just what this run adds and a folder
  // that was there before is not removed after a failed write.
  std::vector<fs::path> made = folders_to_make(c.out_dir);
  std::error_code ec;
  fs::create_directories(c.out_dir, ec);
  if (ec) throw link::DataError("--out-dir " + c.out_dir + ": cannot be made (" + ec.message() + ")");
  return made;
}

// The warnings of a finished chain on err; the exit status: 1 when a link or a fit did not converge.
int warn(std::ostream& err, const Plan& plan, const ChainResult& result, const ChainOptions& opt,
         const std::optional<Applied>& applied) {
  // Any link or fit that did not converge raises this to 1, and nothing lowers it again. Missing
  // standard errors are reported without changing it.
  int status = 0;
  for (std::size_t i = 0; i < result.links.size(); ++i)
    for (const link::MethodResult& m : result.links[i].results)
      if (!m.converged) {
        err << "vordex chain: warning: " << plan.where(plan.rows[i]) << ": " << link::method_label(m)
            << " did not converge\n";
        status = 1;
      }
  // A fit that reached the limit on passes in the slopes or in the locations has its constants in
  // the outputs all the same, hence a warning and not an error.
  for (const link::HabermanResult& h : result.simultaneous)
    if (h.passes_slope >= link::kRobustPasses || h.passes_location >= link::kRobustPasses) {
      err << "vordex chain: warning: " << simultaneous_name(h) << " did not settle in " << link::kRobustPasses
          << " reweighting passes\n";
      status = 1;
    }
  // A simultaneous fit whose refits leave no standard error: said, the outputs as they are.
  const char* se_name = opt.se == link::SeKind::Bootstrap ? "bootstrap" : "jackknife";
  for (std::size_t m = 0; m < result.simultaneous_se.size() && opt.se != link::SeKind::Delta; ++m) {
    const FitSe& se = result.simultaneous_se[m];
    bool none = false;
    // The base is left out because its standard error is set to 0, which is finite even when every
    // refit failed. One other form without a finite value is enough for the warning.
    for (std::size_t f = 0; f < se.forms.size(); ++f) none = none || (f != plan.base && !std::isfinite(se.forms[f].se_A));
    if (none)
      err << "vordex chain: warning: " << simultaneous_name(result.simultaneous[m]) << ": no " << se_name
          << " standard errors: " << se.failed << " of " << se.refits << " refits failed; the first: "
          << se.failure << "\n";
  }
  // The status needs no change here: the link or the fit behind this already set it to 1 above.
  if (applied && !applied->converged)
    err << "vordex chain: warning: --out-dir applied " << applied->name << ", which did not converge\n";
  return status;
}

// The order matters. The options are settled first, then the plan is read with them, then the
// output paths are checked, and only then does the linking start, so a mistake in the command line
// or a path shows before the long work. The outputs are built in memory and written together at
// the end, and the warnings come last.
int run(int argc, char** argv, std::ostream& out, std::ostream& err, const link::Cancel* cancel) {
  CLI::App app{
      "Links many forms, one plan row per link between two forms, and carries every form onto the\n"
      "scale of one base form: theta(base) = A * theta(form) + K, composed along the links' paths, or\n"
      "by Haberman's simultaneous linking of every form at once.",
      "vordex chain"};
  cli::add_standard_flags(app);
  cli::CommandLine<ChainLine> line(option_table(), kChainCommand);
  line.add(app);
  app.footer(
      "Plan rows: from and to name forms, from_file and to_file their item files (relative to the plan's\n"
      "folder); anchors and to_anchors hold positions (1-12,15), item names, or nothing for the items\n"
      "whose names both files hold; any other link option may be a column. Exit status: 0 done, 1 a data\n"
      "error or a method that did not converge, 2 a wrong command line or plan. More in docs/behaviour.md.\n"
      "Limits: at most " + std::to_string(kMostForms) + " forms, " + std::to_string(link::kMostPaths) +
      " paths from a form to the base, " + std::to_string(kMostFormBytes >> 20) +
      " MiB of item files together (each at most " + std::to_string(fileio::kMaxInputBytes >> 20) + " MiB).");
  if (std::optional<int> status = cli::parse_command_line(app, argc, argv, out, err, "chain")) return *status;

  ChainLine c;
  // The defaults go in before the command line is applied, so that a given option overrides its
  // default and not the other way round.
  option_table().apply_defaults(c);
  line.apply(app, c);
  ChainOptions opt = chain_options(c);
  // The token belongs to the caller and is only pointed to; a null pointer, the default of
  // chain_main, is allowed.
  opt.cancel = cancel;
  // Refused instead of ignored: without a folder the method would have no effect and the user
  // would not learn of it.
  if (!c.out_method.empty() && c.out_dir.empty()) throw link::UsageError("--out-method applies only with --out-dir");
  if (c.out_dir == "-") throw link::UsageError("--out-dir needs a folder name, not -");

  const Plan plan = read_plan(c.plan_file, c.defaults, c.base);
  // Must come before run_chain: a clash found after the linking would cost the whole computation.
  check_outputs(c, plan);
  const ChainResult result = run_chain(plan, opt);

  // Each entry holds the finished text, so an error while building any of them leaves no file
  // behind. The table for the terminal is not among them and is printed after the writing.
  std::vector<cli::Output> outputs;
  if (!c.json.empty()) outputs.push_back({"--json", c.json, chain_json(plan, result, opt)});
  if (!c.csv.empty()) outputs.push_back({"--csv", c.csv, chain_csv(plan, result, opt)});
  if (!c.test_csv.empty()) outputs.push_back({"--test-csv", c.test_csv, tests_csv(plan, result)});
  if (!c.plot.empty()) outputs.push_back({"--plot", c.plot, chain_plot(plan, result, c.plot_size)});
  if (!c.report.empty()) outputs.push_back({"--report", c.report, chain_page(c, plan, result, opt, argc, argv)});
  std::optional<Applied> applied;
  std::vector<fs::path> made;  // the folders --out-dir made, deepest first
  if (!c.out_dir.empty()) {
    // An unknown --out-method is found here, after the linking, since the names are matched
    // against what was computed.
    applied = applied_constants(result, c.out_method);
    made = add_form_outputs(c, plan, result, *applied, outputs);
  }
  try {
    cli::write_all(outputs, out);
  } catch (...) {
    // Nothing was written: the folders made for it go again (a folder something else filled stays).
    std::error_code ec;
    // Deepest first, as remove takes a folder only when it is empty. With the error code a refusal
    // is passed over, and the exception thrown on is still the one from the writing.
    for (const fs::path& f : made) fs::remove(f, ec);
    throw;
  }
  // When the JSON or the CSV goes to standard output the table is held back, so that a program
  // reading it gets one document and nothing else.
  if (c.json != "-" && c.csv != "-") out << chain_table(plan, result, opt);
  out.flush();
  return warn(err, plan, result, opt, applied);
}

}  // namespace

int chain_main(int argc, char** argv, std::ostream& out, std::ostream& err, const link::Cancel* cancel) {
  // run lets its exceptions out, so run_command stands between them and the caller; the lambda
  // holds references, which stay valid because they are used within this call.
  return cli::run_command("chain", err, [&] { return run(argc, argv, out, err, cancel); });
}

}  // namespace vordex::chain
