// vordex chain: many forms linked by a plan, each form onto one base, and every output written at
// once or not at all.
#include "chain/command.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <thread>

#include "chain/network.h"
#include "chain/plan.h"
#include "chain/report.h"
#include "itemio/format_items.h"
#include "itemio/item_table.h"
#include "itemio/mixed_table.h"
#include "link/command.h"
#include "link/options.h"

namespace vordex::chain {

namespace {

namespace fs = std::filesystem;

// The link options the command line sets for every row (a plan cell overrides them): rows of the
// link's option table, with the chain's own help where a chain means more than one linking.
struct ChainHelp {
  const char* name;
  const char* help;  // nullptr: the link table's help
};
constexpr ChainHelp kRowOptions[] = {
    {"model", "item response model of every link without a model cell"},
    {"points", nullptr},
    {"range", nullptr},
    {"weights", nullptr},
    {"from-metric", "logistic or normal: the metric of every FROM file without a cell"},
    {"to-metric", "logistic or normal: the same for every TO file"},
    {"se", "standard errors of every form's constants, composed and simultaneous: jackknife (one\n"
           "anchor of one link left out at a time) or bootstrap (each link's anchors resampled with\n"
           "samples of its own; a simultaneous fit is made again on every sample)"},
    {"bootstrap", nullptr},
    {"seed", "seed of the bootstrap samples (default 1): plan row i takes the i-th splitmix64\n"
             "output of S as its own seed"},
};

const link::OptionRow& table_row(const char* name) {
  if (const link::OptionRow* o = link::find_option(name, link::kLinkCommand)) return *o;
  throw std::logic_error(std::string("no link option ") + name);
}

constexpr const char* kHaberman = "haberman";
constexpr const char* kHabermanRobust = "haberman-robust";

// The link methods of --method, into `pairwise`, and whether the simultaneous ones are asked.
void split_methods(const std::string& list, std::string& pairwise, bool& plain, bool& robust) {
  std::string v;
  for (char c : list) v += char(std::tolower(static_cast<unsigned char>(c)));
  std::size_t pos = 0;
  while (true) {
    std::size_t e = v.find(',', pos);
    std::string tok = v.substr(pos, e == std::string::npos ? std::string::npos : e - pos);
    while (!tok.empty() && std::isspace(static_cast<unsigned char>(tok.back()))) tok.pop_back();
    while (!tok.empty() && std::isspace(static_cast<unsigned char>(tok.front()))) tok.erase(0, 1);
    if (tok == kHaberman || tok == kHabermanRobust) {
      bool& flag = tok == kHaberman ? plain : robust;
      if (flag) throw link::UsageError("--method '" + list + "': '" + tok + "' is listed twice");
      flag = true;
    } else {
      pairwise += (pairwise.empty() ? "" : ",") + tok;
    }
    if (e == std::string::npos) break;
    pos = e + 1;
  }
}

// The constants --out-dir applies to form f: of the method --out-method names, or of the
// highest-ranked link method computed (as vordex link --out), or of the simultaneous fit when no
// link method was computed.
struct Applied {
  std::string name;
  std::vector<link::Constants> forms;
  bool converged = true;
};
Applied applied_constants(const ChainResult& r, const std::string& choice) {
  auto of_chain = [](const MethodChain& mc, bool converged) {
    Applied a{std::string(link::method_row(mc.method).token) + (mc.symmetric ? "-symmetric" : ""), {}, converged};
    for (const FormResult& f : mc.forms) a.forms.push_back(f.constants.value);
    return a;
  };
  auto converged_of = [&](std::size_t m) {
    for (const LinkRun& l : r.links)
      if (m < l.results.size() && !l.results[m].converged) return false;
    return true;
  };
  auto of_fit = [](const link::HabermanResult& h) {
    Applied a{simultaneous_name(h), {}, h.passes_slope < link::kRobustPasses && h.passes_location < link::kRobustPasses};
    for (std::size_t f = 0; f < h.A.size(); ++f) a.forms.push_back({h.A[f], h.K[f]});
    return a;
  };
  std::string c;
  for (char ch : choice) c += char(std::tolower(static_cast<unsigned char>(ch)));
  if (!c.empty()) {
    std::string computed;
    for (std::size_t m = 0; m < r.chains.size(); ++m) {
      Applied a = of_chain(r.chains[m], converged_of(m));
      if (a.name == c || (r.chains[m].symmetric && c == std::string(link::method_row(r.chains[m].method).token) + "-sym"))
        return a;
      computed += (computed.empty() ? "" : ", ") + a.name;
    }
    for (const link::HabermanResult& h : r.simultaneous) {
      if (simultaneous_name(h) == c) return of_fit(h);
      computed += (computed.empty() ? "" : ", ") + simultaneous_name(h);
    }
    throw link::UsageError("--out-method '" + choice + "': not among the methods computed (" + computed + ")");
  }
  const MethodChain* best = nullptr;
  std::size_t best_m = 0;
  for (std::size_t m = 0; m < r.chains.size(); ++m)
    if (!r.chains[m].symmetric &&
        (!best || link::method_row(r.chains[m].method).out_rank > link::method_row(best->method).out_rank)) {
      best = &r.chains[m];
      best_m = m;
    }
  if (best) return of_chain(*best, converged_of(best_m));
  return of_fit(r.simultaneous.back());
}

// A form's items carried onto the base, in the layout its file was read in, each item keeping
// the scaling constant it was read with.
std::string transformed_form(const link::ItemSource& src, link::Model model, link::Constants c) {
  const auto item = [&src, c](std::size_t i) {
    return link::without_scaling(link::transform_item(src.items[i], c.A, c.K));
  };
  return link::write_source(src, model, item);
}

int run(int argc, char** argv, std::ostream& out, std::ostream& err) {
  CLI::App app{
      "Links many forms, one plan row per link between two forms, and carries every form onto the\n"
      "scale of one base form: theta(base) = A * theta(form) + K, composed along the links' paths, or\n"
      "by Haberman's simultaneous linking of every form at once.",
      "vordex chain"};
  app.set_help_flag("-h,--help", "print this help and exit");
  app.get_formatter()->column_width(30);
  std::string plan_file, base, paths = "shortest", method, json, csv, out_dir, out_method;
  app.add_option("PLAN", plan_file, "CSV plan: from,to,from_file,to_file[,anchors,to_anchors,...]")
      ->required()
      ->type_name("FILE");
  app.add_option("--base", base, "the form whose scale is kept (default: the TO form of the first row)")
      ->type_name("FORM");
  app.add_option("--paths", paths,
                 "shortest (the path of fewest links, the first in the plan's row order among equals)\n"
                 "or average (the equal-weight mean of every path's composed A and K)")
      ->type_name("RULE");
  app.add_option("--method", method,
                 "methods, of mm, ms, hb, sl, haberman, haberman-robust (default: all)")
      ->type_name("LIST");
  bool symmetric = false;
  app.add_flag("--symmetric", symmetric, "also the symmetric hb and sl of every link");
  std::map<std::string, std::string> values;
  for (const ChainHelp& h : kRowOptions) {
    const link::OptionRow& o = table_row(h.name);
    app.add_option("--" + std::string(o.name), values[h.name], h.help ? std::string(h.help) : link::option_help(o))
        ->allow_extra_args(false)
        ->type_name(std::string(o.value_name));
  }
  app.add_option("--json", json, "write the results as JSON to FILE, or to standard output with -")->type_name("FILE|-");
  app.add_option("--csv", csv, "write one CSV row per form and method to FILE, or to standard output with -")
      ->type_name("FILE|-");
  app.add_option("--out-dir", out_dir, "write every form's items, carried onto the base, to DIR/FORM.EXT")
      ->type_name("DIR");
  app.add_option("--out-method", out_method, "the method --out-dir applies (default: the first computed of sl, hb, ms, mm)")
      ->type_name("METHOD");
  app.footer(
      "Plan rows: from and to name forms, from_file and to_file their item files (relative to the plan's\n"
      "folder); anchors and to_anchors hold positions (1-12,15), item names, or nothing for the items\n"
      "whose names both files hold; any other link option may be a column. Exit status: 0 done, 1 a data\n"
      "error or a method that did not converge, 2 a wrong command line or plan. More in docs/behaviour.md.");
  if (std::optional<int> status = link::parse_command_line(app, argc, argv, out, err, "chain")) return *status;

  ChainOptions opt;
  if (paths == "shortest") opt.rule = link::PathRule::Shortest;
  else if (paths == "average") opt.rule = link::PathRule::Average;
  else throw link::UsageError("--paths '" + paths + "': expected shortest or average");

  link::Request defaults;
  for (const ChainHelp& h : kRowOptions)
    if (app.count("--" + std::string(h.name)) > 0) link::set_option(defaults, h.name, values[h.name]);
  std::string pairwise;
  if (app.count("--method") > 0) {
    split_methods(method, pairwise, opt.haberman, opt.haberman_robust);
  } else {
    pairwise = link::default_method_list();
    opt.haberman = opt.haberman_robust = true;
  }
  opt.pairwise = !pairwise.empty();
  if (!opt.pairwise && symmetric) throw link::UsageError("--symmetric needs a link method (hb or sl) in --method");
  // Without a link method the rows still pair their anchors; mean/mean is linked and not reported.
  link::set_option(defaults, "method", opt.pairwise ? pairwise : "mm");
  defaults.symmetric = symmetric;
  const link::AnalysisOptions analysis = link::analysis_options(defaults);
  opt.se = analysis.se;
  opt.bootstrap = analysis.bootstrap;
  opt.seed = analysis.seed;
  opt.threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

  if (json == "-" && csv == "-") throw link::UsageError("--json - and --csv - both ask for standard output");
  if (!out_method.empty() && out_dir.empty()) throw link::UsageError("--out-method applies only with --out-dir");
  if (out_dir == "-") throw link::UsageError("--out-dir needs a folder name, not -");

  const Plan plan = read_plan(plan_file, defaults, base);

  // The files every form is read from, which no output may replace.
  std::vector<link::InputFile> inputs{{plan_file, "an input file"}};
  for (const PlanRow& r : plan.rows)
    for (const std::string* f : {&r.request.from, &r.request.to})
      inputs.push_back({fs::path(*f).is_absolute() ? fs::path(*f) : plan.dir / *f, "an input file"});
  std::vector<std::pair<std::string, std::string>> targets = {{"--json", json}, {"--csv", csv}};
  if (!out_dir.empty()) {
    std::error_code ec;
    if (fs::exists(out_dir, ec) && !fs::is_directory(out_dir, ec))
      throw link::UsageError("--out-dir " + out_dir + " is a file, not a folder");
  }
  auto form_output = [&](std::size_t f) {
    const PlanRow* row = nullptr;
    bool as_from = false;
    for (const PlanRow& r : plan.rows)
      if (r.from == f || r.to == f) {
        row = &r;
        as_from = r.from == f;
        break;
      }
    std::string ext = fs::path(as_from ? row->request.from : row->request.to).extension().string();
    return (fs::path(out_dir) / (plan.forms[f] + ext)).string();
  };
  if (!out_dir.empty())
    for (std::size_t f = 0; f < plan.forms.size(); ++f) targets.push_back({"--out-dir", form_output(f)});
  link::check_targets(targets, inputs);

  const ChainResult result = run_chain(plan, opt);

  std::vector<link::Output> outputs;
  if (!json.empty()) outputs.push_back({"--json", json, chain_json(plan, result, opt)});
  if (!csv.empty()) outputs.push_back({"--csv", csv, chain_csv(plan, result)});
  std::optional<Applied> applied;
  if (!out_dir.empty()) {
    applied = applied_constants(result, out_method);
    for (std::size_t f = 0; f < plan.forms.size(); ++f) {
      link::Constants c = applied->forms[f];
      if (!std::isfinite(c.A) || !std::isfinite(c.K) || c.A == 0)
        throw link::DataError("--out-dir: " + applied->name + " gave no constants to carry form " + plan.forms[f] +
                              " onto the base with");
      link::Model model = link::Model::ThreePL;
      for (std::size_t i = 0; i < plan.rows.size(); ++i)
        if (plan.rows[i].from == f || plan.rows[i].to == f) {
          model = result.links[i].linking.model;
          break;
        }
      outputs.push_back({"--out-dir", form_output(f), transformed_form(*result.sources[f], model, c)});
    }
    std::error_code ec;
    fs::create_directories(out_dir, ec);
    if (ec) throw link::DataError("--out-dir " + out_dir + ": cannot be made (" + ec.message() + ")");
  }
  link::write_all(outputs, out);
  if (json != "-" && csv != "-") out << chain_table(plan, result, opt);
  out.flush();

  int status = 0;
  for (std::size_t i = 0; i < result.links.size(); ++i)
    for (const link::MethodResult& m : result.links[i].results)
      if (!m.converged) {
        err << "vordex chain: warning: " << plan.where(plan.rows[i]) << ": " << link::method_label(m)
            << " did not converge\n";
        status = 1;
      }
  for (const link::HabermanResult& h : result.simultaneous)
    if (h.passes_slope >= link::kRobustPasses || h.passes_location >= link::kRobustPasses) {
      err << "vordex chain: warning: " << simultaneous_name(h) << " did not settle in " << link::kRobustPasses
          << " reweighting passes\n";
      status = 1;
    }
  // A simultaneous fit whose refits leave no standard error: said, the outputs as they are.
  const char* se_name = opt.se == link::SeKind::Bootstrap ? "bootstrap" : "jackknife";
  for (std::size_t m = 0; m < result.simultaneous_se.size(); ++m) {
    const FitSe& se = result.simultaneous_se[m];
    bool none = false;
    for (std::size_t f = 0; f < se.forms.size(); ++f) none = none || (f != plan.base && !std::isfinite(se.forms[f].se_A));
    if (none)
      err << "vordex chain: warning: " << simultaneous_name(result.simultaneous[m]) << ": no " << se_name
          << " standard errors: " << se.failed << " of " << se.refits << " refits failed; the first: "
          << se.failure << "\n";
  }
  if (applied && !applied->converged)
    err << "vordex chain: warning: --out-dir applied " << applied->name << ", which did not converge\n";
  return status;
}

}  // namespace

int chain_main(int argc, char** argv, std::ostream& out, std::ostream& err) {
  return link::run_command("chain", err, [&] { return run(argc, argv, out, err); });
}

}  // namespace vordex::chain
