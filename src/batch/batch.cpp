// The run of a batch: the manifest read and checked, the results files locked and resumed, the
// rows linked on the workers and their lines written in manifest order, and the closing summary.
#include "batch/batch.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ostream>
#include <set>
#include <thread>

#include "batch/digest.h"
#include "batch/equate_rows.h"
#include "batch/results.h"
#include "batch/resume.h"
#include "fileio/paths.h"
#include "batch/scheduler.h"
#include "batch/sink.h"
#include "fileio/bounded_read.h"
#include "link/report.h"

namespace vordex::batch {

namespace {

// Item files kept between the rows of a batch: rows that name the same forms, as replications
// do, read and parse them once.
constexpr std::size_t kKeptSources = 16;

Chunk run_row(const ManifestRow& row, const std::filesystem::path& dir, int threads, std::string_view digest,
              link::SourceCache& sources, bool timing) {
  const auto start = std::chrono::steady_clock::now();
  RowOutcome o;
  o.id = row.id;
  o.timing = timing;
  std::vector<std::string> notes;
  try {
    link::AnalysisOptions options = row.analysis;
    options.threads = threads;
    const link::Linking L = link::load_linking(row.request, dir, &sources);
    o.anchors = link::anchor_pair_labels(L);
    o.warnings = L.warnings;
    notes = L.notes;
    o.analysis = link::analyse(L.problem, options);
    for (const link::MethodResult& r : o.analysis.results) o.anchors_used.push_back(link::anchors_used(L, &o.analysis, r));
    if (o.analysis.results.empty()) o.error = "no linking method was asked for";
  } catch (const std::exception& e) {
    o.error = e.what();
    if (o.error.empty()) o.error = "the linking failed";
  } catch (...) {
    o.error = "the linking failed";
  }
  o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  bool not_converged = false;
  for (const link::MethodResult& r : o.analysis.results) not_converged = not_converged || !r.converged;
  // What standard error shows of the row: its ignored columns and pairs of different names.
  std::string messages;
  for (const std::string& n : notes) messages += "vordex batch: note: " + n + "\n";
  for (const std::string& w : o.warnings) messages += "vordex batch: row " + row.id + ": warning: " + w + "\n";
  Chunk c{csv_lines(o, digest), json_lines(o, digest), !o.error.empty(), o.error.empty() && not_converged, messages, {}};
  if (row.equate) {
    const EquateLines e = equate_lines(row, dir, threads, digest);
    c.equate = e.text;
    c.failed = c.failed || e.failed;
    c.not_converged = !c.failed && (c.not_converged || e.not_converged);
  }
  return c;
}

// Refuses a results file that names the manifest, a file a row reads, a file to merge, the other
// results file or standard output under another name: the batch would destroy what it reads, or
// tear its own lines. `csv_stdout`: the results CSV goes to standard output.
void refuse_overwriting_inputs(const BatchOptions& o, const Manifest& manifest, bool csv_stdout) {
  std::vector<cli::InputFile> inputs = {{o.manifest, "the manifest"}};
  for (const ManifestRow& r : manifest.rows)
    for (cli::InputFile& f : r.equate ? equate::input_files(*r.equate, manifest.dir, " of row " + r.id)
                                      : link::input_files(r.request, manifest.dir, " of row " + r.id))
      inputs.push_back(std::move(f));
  for (const std::string& m : o.merge) inputs.push_back({m, "a results file to merge"});
  cli::TargetRules rules;
  rules.standard_output_options = {"--out", "--json"};
  rules.table_on_standard_output = false;
  cli::check_targets({{"--json", o.json}, {"--equate-out", o.equate_out}, {"--out", csv_stdout ? "-" : o.out}}, inputs,
                     rules);
}

// The rows with an equate cell need --equate-out, a file: their conversions go nowhere else.
void check_equate_out(const BatchOptions& o, const Manifest& manifest) {
  if (o.equate_out == "-")
    throw link::UsageError("--equate-out needs a file name: standard output is for the results");
  if (!o.equate_out.empty()) return;
  std::string ids;
  std::size_t count = 0;
  for (const ManifestRow& r : manifest.rows)
    if (r.equate && ++count <= 3) ids += (ids.empty() ? "" : ", ") + r.id;
  if (count > 0)
    throw link::UsageError("the manifest asks for equatings (row" + std::string(count == 1 ? " " : "s ") + ids +
                           (count > 3 ? " and " + std::to_string(count - 3) + " more" : "") +
                           "): give --equate-out FILE for their conversions");
}

}  // namespace

Manifest load_manifest(const std::string& path, std::string& text) {
  // "-" is standard input, whose file names are relative to the current folder.
  const bool standard_input = path == fileio::kStandardInput;
  const int fd = standard_input ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    throw link::UsageError("cannot read the manifest " + path + ": " +
                           (errno == ENOENT ? std::string("the file does not exist") : std::string(std::strerror(errno))));
  bool whole = false;
  try {
    whole = read_at_most(fd, kMaxManifestBytes, text);
  } catch (const std::runtime_error& e) {
    if (!standard_input) ::close(fd);
    throw link::UsageError("cannot read the manifest " + path + ": " + e.what());
  }
  if (!standard_input) ::close(fd);
  if (!whole)
    throw link::UsageError("the manifest " + path + " is larger than the " + std::to_string(kMaxManifestBytes >> 20) +
                           " MiB a manifest may have; split it into several manifests");
  std::filesystem::path dir = std::filesystem::path(path).parent_path();
  if (dir.empty()) dir = ".";
  return parse_manifest(text, dir, path);
}

int run_batch(const BatchOptions& o, Console& console) {
  if (o.jobs < 1) throw link::UsageError("--jobs: " + std::to_string(o.jobs) + " is not a positive number");
  const bool json_stdout = o.json == "-";
  const bool csv_stdout = o.out == "-" || (o.out.empty() && !json_stdout);
  if (csv_stdout && json_stdout) throw link::UsageError("--out and --json cannot both be standard output");
  if (o.resume && (csv_stdout || json_stdout))
    throw link::UsageError("--resume needs the results in files: give --out FILE (and --json FILE)");

  std::string text;
  const Manifest manifest = load_manifest(o.manifest, text);
  const std::string digest = manifest_digest(text);
  check_equate_out(o, manifest);
  refuse_overwriting_inputs(o, manifest, csv_stdout);
  std::vector<const ManifestRow*> rows;
  for (std::size_t p = 0; p < manifest.rows.size(); ++p)
    if (p % o.shard.count == o.shard.index - 1) rows.push_back(&manifest.rows[p]);

  // Both files locked before either is read or cut: a second batch on them stops here.
  Sink csv, json, equate;
  if (csv_stdout)
    csv.open_stream(console.out, "standard output");
  else if (!o.out.empty())
    csv.open_locked(o.out);
  if (json_stdout)
    json.open_stream(console.out, "standard output");
  else if (!o.json.empty())
    json.open_locked(o.json);
  if (!o.equate_out.empty()) equate.open_locked(o.equate_out);

  const Resumed earlier = o.resume ? resume_from(o.out.empty() ? nullptr : &csv, o.json.empty() ? nullptr : &json,
                                                 equate.is_open() ? &equate : nullptr, rows, digest)
                                   : Resumed{};
  const std::size_t kept = earlier.rows;
  if (!csv_stdout && !o.out.empty()) csv.keep(earlier.csv_end.value_or(0));
  if (!earlier.csv_end && csv.is_open()) csv.write(csv_header());
  if (!json_stdout && !o.json.empty()) json.keep(earlier.json_end.value_or(0));
  if (equate.is_open()) {
    equate.keep(earlier.equate_end.value_or(0));
    if (!earlier.equate_end) equate.write(equate_out_header());
  }

  const std::size_t todo = rows.size() - kept;
  // Never more workers than rows to link, nor than kMostWorkers; a count asked for and lowered
  // is noted.
  int jobs = std::min(o.jobs, kMostWorkers);
  if (todo > 0 && static_cast<std::size_t>(jobs) > todo) jobs = static_cast<int>(todo);
  if (jobs < o.jobs && (o.jobs_given || o.jobs > kMostWorkers))
    console.err << "vordex batch: note: --jobs " << o.jobs << " lowered to " << jobs
                << (jobs == kMostWorkers ? ", the most workers a batch starts\n" : ", the rows to link\n");
  // Rows run side by side; when there are fewer rows than jobs, a row's bootstrap replicates
  // share the spare threads.
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const int row_threads = std::clamp(std::min(o.jobs, kMostWorkers) / std::max(jobs, 1), 1, cores);
  Progress progress(o.progress, rows.size(), kept, console.err, console.err_terminal);
  std::size_t failed = earlier.failed, not_converged = earlier.not_converged;
  std::set<std::string> said;  // the notes written so far
  link::SourceCache sources(kKeptSources);
  const Workers workers = run_in_order(
      todo, jobs, [&](std::size_t i) { return run_row(*rows[kept + i], manifest.dir, row_threads, digest, sources, o.timing); },
      [&](std::size_t, Chunk&& c) {
        // The equatings first: a row whose results are whole has its conversions whole too.
        if (equate.is_open() && !c.equate.empty()) equate.write(c.equate);
        if (csv.is_open()) csv.write(c.csv);
        if (json.is_open()) json.write(c.json);
        failed += c.failed ? 1 : 0;
        not_converged += c.not_converged ? 1 : 0;
        // A note (a file's ignored columns) is said once, however many rows read that file.
        for (std::size_t at = 0, end; at < c.messages.size(); at = end + 1) {
          end = c.messages.find('\n', at);
          const std::string line = c.messages.substr(at, end - at + 1);
          if (!line.starts_with("vordex batch: note: ") || said.insert(line).second) console.err << line;
        }
      },
      [&](std::size_t done) { progress.update(done); });
  progress.finish();
  if (todo > 0 && workers.started < static_cast<std::size_t>(jobs))
    console.err << "vordex batch: note: only " << workers.started << " of " << jobs
                << " workers could be started (" << workers.shortfall << "); the batch went on with "
                << std::max<std::size_t>(workers.started, 1) << "\n";
  // Failures and unconverged results are in the rows; a line on standard error says they are there.
  console.err << batch_summary(failed, not_converged, rows.size()) << std::flush;
  return failed > 0 || not_converged > 0 ? 1 : 0;
}

}  // namespace vordex::batch
