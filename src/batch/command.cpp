// The command line of `vordex batch`: options, the Slurm array's shard and cores, and the exit
// status of every outcome.

#include <cstdlib>
#include <iostream>
#include <thread>

#include <CLI/CLI.hpp>

#include "batch/batch.h"
#include "batch/equate_rows.h"
#include "batch/manifest.h"
#include "batch/sink.h"
#include "cli/command.h"
#include "cli/options.h"
#include "cli/words.h"

namespace vordex::batch {

namespace {

// Turns the arguments of one batch call into a BatchOptions and hands it to the linking run or to
// the merge. The option table's setters fill a BatchLine. batch_main then settles what may depend
// on the environment: the number of jobs, and the shard when it is "auto". The environment comes
// in as a function, so slurm_shard and default_jobs read variables only through it. Bad values are
// thrown as link::UsageError, and cli::run_command turns them into the exit status.
std::optional<std::size_t> whole_number(std::string_view t) { return cli::whole_number<std::size_t>(t); }

// What the command line of vordex batch asks for: the options, and the shard and progress as typed
// (read once the environment is known).
struct BatchLine {
  BatchOptions o;
  // Kept as text because "auto" needs the environment, which the setters do not get. An empty
  // shard means --shard was not given, and Shard's default 1/1 then stands: (p - 1) mod 1 is 0 for
  // every row.
  std::string shard, progress;
};

// A function rather than a literal in the table, so that the limit shown in the help follows
// kMostWorkers.
std::string jobs_help() {
  return "linkings run at the same time (default: SLURM_CPUS_PER_TASK when it\n"
         "is set, else the machine's cores; never more than the rows, nor than " +
         std::to_string(kMostWorkers) + ")";
}

using S = std::string_view;
using cli::Arity;
using cli::kBatchCommand;

const cli::OptionTable<BatchLine>& option_table() {
  // Built on the first call and shared afterwards; batch_main uses this one table both to declare
  // the options and to apply their defaults. Each setter writes only into the BatchLine it is
  // given, so the table itself holds nothing of a run.
  static const cli::OptionTable<BatchLine> kTable(std::vector<cli::Option<BatchLine>>{
      {{"manifest", "FILE", "the manifest: a CSV file, one linking per row (- for standard input)", nullptr, "", kBatchCommand,
        Arity::Positional},
       [](BatchLine& b, S, S v) { b.o.manifest = std::string(v); }},
      {{"jobs", "N", "", jobs_help, "", kBatchCommand},
       [](BatchLine& b, S, S v) {
         const std::optional<std::size_t> n = whole_number(v);
         if (!n) throw link::UsageError("--jobs: '" + std::string(v) + "' is not a whole number");
         // Capped before the cast, since a std::size_t may not fit an int: 5000000000 becomes
         // 1073741824 (2^30).
         b.o.jobs = *n > std::size_t(1) << 30 ? 1 << 30 : static_cast<int>(*n);
         b.o.jobs_given = true;
       }},
      {{"out", "FILE|-", "write the results CSV to FILE (default: standard output; - for it)", nullptr, "",
        kBatchCommand},
       [](BatchLine& b, S, S v) { b.o.out = std::string(v); }},
      {{"json", "FILE|-",
        "write the results as JSON lines, one object per results line (- for standard\n"
        "output)",
        nullptr, "", kBatchCommand},
       [](BatchLine& b, S, S v) { b.o.json = std::string(v); }},
      {{"equate-out", "FILE",
        "write the score conversions of the rows with an equate cell (tse, ose or tse,ose),\n"
        "one CSV line per row, method and score, in manifest order; with --merge, the shards'\n"
        "conversions merged",
        nullptr, "", kBatchCommand},
       [](BatchLine& b, S, S v) { b.o.equate_out = std::string(v); }},
      {{"shard", "I/N|auto",
        "only the rows p with (p - 1) mod N = I - 1, for spreading over a cluster; auto: this task\n"
        "of a Slurm array job, I = (SLURM_ARRAY_TASK_ID - SLURM_ARRAY_TASK_MIN) /\n"
        "SLURM_ARRAY_TASK_STEP + 1 (step 1 when unset), N = SLURM_ARRAY_TASK_COUNT",
        nullptr, "", kBatchCommand},
       [](BatchLine& b, S, S v) { b.shard = std::string(v); }},
      {{"resume", "", "keep the complete rows of the existing results files and do the rest", nullptr, "",
        kBatchCommand, Arity::Flag},
       [](BatchLine& b, S, S v) { b.o.resume = v == "true"; }},
      {{"merge", "RESULTS...",
        "link nothing: merge these results files (CSV or JSON lines, of every shard) into --out\n"
        "or --json, and the shards' --equate-out files among them (told by their header) into\n"
        "--equate-out, in manifest order, refusing a row missing or twice, of another manifest,\n"
        "or torn; the merged files are written together or not at all",
        nullptr, "", kBatchCommand, Arity::Values},
       [](BatchLine& b, S, S v) { b.o.merge.emplace_back(v); }},
      {{"no-timing", "",
        "leave the seconds cells empty (null in JSON lines), so that two runs of one manifest give\n"
        "the same bytes",
        nullptr, "", kBatchCommand, Arity::Flag},
       [](BatchLine& b, S, S v) { b.o.timing = v != "true"; }},
      {{"progress", "auto|always|never", "progress bar on standard error: auto (when it is a terminal), always, never",
        nullptr, "auto", kBatchCommand},
       [](BatchLine& b, S, S v) { b.progress = std::string(v); }},
  });
  return kTable;
}

}  // namespace

// A variable that is set but empty gives an empty string, not none, so callers can tell it from an
// unset one. The value is copied because getenv's pointer may not outlive a later change to the
// environment.
std::optional<std::string> process_environment(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

Shard parse_shard(const std::string& s) {
  const auto bad = [&] {
    return link::UsageError("--shard: '" + s + "' is not I/N with 1 <= I <= N (for example 2/8), nor auto");
  };
  const std::size_t slash = s.find('/');
  // Must come before the split: npos + 1 wraps to 0, and the whole text would then be read as the
  // count.
  if (slash == std::string::npos) throw bad();
  const auto index = whole_number(std::string_view(s).substr(0, slash));
  const auto count = whole_number(std::string_view(s).substr(slash + 1));
  // The two parses are tested before they are dereferenced. "2/8" passes; "0/8", "9/8" and "1/0"
  // are refused.
  if (!index || !count || *count == 0 || *index == 0 || *index > *count) throw bad();
  return Shard{*index, *count};
}

Shard slurm_shard(const Environment& env) {
  // With `required` true this either returns a number or throws, which is why the calls below may
  // dereference the result unchecked. Only an optional variable that is unset gives none; one that
  // is set to something else than a number is refused either way.
  const auto number = [&](const char* name, bool required) -> std::optional<std::size_t> {
    const std::optional<std::string> v = env(name);
    if (!v) {
      if (required)
        throw link::UsageError(std::string("--shard auto: ") + name + " is not set; auto is for the tasks of a "
                               "Slurm array job (sbatch --array)");
      return std::nullopt;
    }
    const std::optional<std::size_t> n = whole_number(*v);
    if (!n) throw link::UsageError(std::string("--shard auto: ") + name + " is '" + *v + "', not a whole number");
    return n;
  };
  const std::size_t id = *number("SLURM_ARRAY_TASK_ID", true), min = *number("SLURM_ARRAY_TASK_MIN", true),
                    count = *number("SLURM_ARRAY_TASK_COUNT", true),
                    step = number("SLURM_ARRAY_TASK_STEP", false).value_or(1);
  // The order matters: id < min is ruled out before the unsigned subtraction could wrap, and step
  // 0 before it divides. With min 10, step 4 and count 3 the tasks are 10, 14 and 18: 12 fails on
  // the remainder (2), and 22 because 12 / 4 = 3 is not below 3.
  if (id < min || step == 0 || (id - min) % step != 0 || (id - min) / step >= count)
    throw link::UsageError("--shard auto: task " + std::to_string(id) + " is not one of " + std::to_string(count) +
                           " tasks from " + std::to_string(min) + " in steps of " + std::to_string(step) +
                           "; give --shard I/N for an array of other ids");
  // Plus one because shards count from 1: task 14 of 10, 14, 18 gives (14 - 10) / 4 + 1 = 2, so
  // shard 2/3.
  return Shard{(id - min) / step + 1, count};
}

int default_jobs(const Environment& env) {
  if (const std::optional<std::string> v = env("SLURM_CPUS_PER_TASK")) {
    const std::optional<std::size_t> n = whole_number(*v);
    // The upper bound, 256 * 1024 = 262144, keeps the cast below within an int. A bad value is an
    // error, not a reason to fall back on the hardware threads.
    if (!n || *n == 0 || *n > static_cast<std::size_t>(kMostWorkers) * 1024)
      throw link::UsageError("SLURM_CPUS_PER_TASK is '" + *v + "', not a number of cores; give --jobs N");
    return static_cast<int>(*n);
  }
  // hardware_concurrency returns 0 when the number is not known; at least one job is needed.
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// The manifest's columns as the help lists them, wrapped.
std::string columns_listed(const std::vector<std::string>& columns) {
  // `out` collects the finished lines and `row` the one being filled. A row longer than its
  // two-space indent already holds a cell.
  std::string out, row = "  ";
  for (std::string_view c : columns) {
    std::string cell = std::string(c) + ",";
    // The 1 is the space before the cell: a row of 90 characters still takes a cell of 7, comma
    // included (98), but not one of 8. A cell too long for any line gets its own, uncut.
    if (row.size() > 2 && row.size() + 1 + cell.size() > 98) {
      out += row + "\n";
      row = "  ";
    }
    row += (row.size() > 2 ? " " : "") + cell;
  }
  // Drops the comma after the last column; the commas at the ends of earlier lines stay.
  row.pop_back();
  return out + row + "\n";
}

int batch_main(int argc, char** argv, std::ostream& out, std::ostream& err, const Environment& env,
               bool err_is_terminal) {
  CLI::App app{
      "Runs many linkings, one per row of a manifest, on every core, and writes one results line per\n"
      "row, method and direction, in manifest order whatever the number of jobs. With --merge, joins\n"
      "the results files of a sharded run, and its --equate-out files, into the whole manifest's.",
      "vordex batch"};
  cli::add_standard_flags(app);
  cli::CommandLine<BatchLine> line(option_table(), kBatchCommand);
  line.add(app);
  app.footer(
      "The manifest is a CSV file with a header row. Its columns are id, from and to (required) and the\n"
      "options of vordex link without their dashes ('-' and '_' alike, any case); an empty cell is the\n"
      "option's default:\n" + columns_listed(manifest_columns()) +
      "A row with an equate cell (tse, ose or tse,ose) also equates its scores, with the columns of\n"
      "vordex equate:\n" + columns_listed(equate_columns()) +
      "Item, category, pairs and population file paths are relative to the manifest's folder.\n"
      "Exit status: 0 every row linked and converged; 1 a row failed or did not converge (its line says\n"
      "why), a refused merge (nothing is written), or a results file could not be written; 2 a wrong\n"
      "command line or manifest (nothing is run), or a results file in use by another batch. More in\n"
      "docs/behaviour.md.");
  // A status here ends the command before any option value is applied or any environment variable
  // is read.
  if (std::optional<int> status = cli::parse_command_line(app, argc, argv, out, err, "batch")) return *status;
  Console console{out, err, err_is_terminal};
  // The top level of every command: a usage error (a busy results file too) exits 2, a data error
  // (a refused merge, a results file that cannot be written) 1.
  return cli::run_command("batch", err, [&] {
    BatchLine given;
    // Defaults go in first so that the typed options, applied next, replace them.
    option_table().apply_defaults(given);
    line.apply(app, given);
    BatchOptions& o = given.o;
    // SLURM_CPUS_PER_TASK is looked up only without --jobs, so a malformed value there cannot stop
    // a run that names its own count.
    if (!o.jobs_given) o.jobs = default_jobs(env);
    if (given.shard == "auto")
      o.shard = slurm_shard(env);
    else if (!given.shard.empty())
      o.shard = parse_shard(given.shard);
    o.progress = parse_progress(given.progress);
    // Pairs each input path with the argument it came from, the manifest first, so that
    // standard_input_of gets them all before the run or the merge starts.
    std::vector<std::pair<std::string, std::string>> inputs{{"MANIFEST", o.manifest}};
    for (const std::string& f : o.merge) inputs.push_back({"--merge", f});
    link::standard_input_of(inputs);
    // One --merge file is enough to choose merging, and no row is then linked. Either function's
    // result becomes the command's exit status.
    return o.merge.empty() ? run_batch(o, console) : merge_results(o, console);
  });
}

}  // namespace vordex::batch
