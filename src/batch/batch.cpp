// Command line, output files, resumption and the row runner of `vordex batch`.
#include "batch/batch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <thread>

#include <CLI/CLI.hpp>

#include "batch/results.h"
#include "batch/scheduler.h"
#include "link/report.h"

namespace vordex::batch {

namespace {

// One output stream of results: a file or standard output, written with whole groups of lines.
class Sink {
 public:
  Sink() = default;
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;
  ~Sink() {
    if (fd_ > 2) ::close(fd_);
  }

  void open_stdout() {
    fd_ = 1;
    name_ = "standard output";
  }
  // Creates or empties the file.
  void open_new(const std::string& path) { open(path, O_WRONLY | O_CREAT | O_TRUNC); }
  // Keeps the first `keep` bytes of the file and appends after them.
  void open_kept(const std::string& path, std::size_t keep) {
    open(path, O_WRONLY | O_CREAT);
    if (::ftruncate(fd_, static_cast<off_t>(keep)) != 0 || ::lseek(fd_, 0, SEEK_END) < 0) fail();
  }
  bool is_open() const { return fd_ >= 0; }

  // One group of lines with as few write(2) calls as the system allows (one, for a file).
  void write(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size()) {
      const ssize_t n = ::write(fd_, text.data() + at, text.size() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) fail();
      at += static_cast<std::size_t>(n);
    }
  }

 private:
  void open(const std::string& path, int flags) {
    name_ = path;
    fd_ = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd_ < 0) fail();
  }
  [[noreturn]] void fail() const {
    throw std::runtime_error("cannot write the results to " + name_ + ": " + std::strerror(errno));
  }

  int fd_ = -1;
  std::string name_;
};

std::string read_whole(const std::string& path, bool& exists) {
  std::ifstream in(path, std::ios::binary);
  exists = static_cast<bool>(in);
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

Chunk run_row(const ManifestRow& row, const std::filesystem::path& dir, int threads) {
  const auto start = std::chrono::steady_clock::now();
  RowOutcome o;
  o.id = row.id;
  std::vector<std::string> notes;
  try {
    link::AnalysisOptions options = row.analysis;
    options.threads = threads;
    const link::Linking L = link::load_linking(row.request, dir);
    o.anchors = link::anchor_pairs_text(L, ";");
    o.warnings = L.warnings;
    notes = L.notes;
    o.analysis = link::analyse(L.problem, options);
    if (o.analysis.results.empty()) o.error = "no linking method was asked for";
  } catch (const std::exception& e) {
    o.error = e.what();
    if (o.error.empty()) o.error = "the linking failed";
  } catch (...) {
    o.error = "the linking failed";
  }
  o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  int not_converged = 0;
  for (const link::MethodResult& r : o.analysis.results) not_converged += r.converged ? 0 : 1;
  // What standard error shows of the row: its ignored columns and pairs of different names.
  std::string messages;
  for (const std::string& n : notes) messages += "vordex batch: row " + row.id + ": note: " + n + "\n";
  for (const std::string& w : o.warnings) messages += "vordex batch: row " + row.id + ": warning: " + w + "\n";
  return Chunk{csv_lines(o), json_lines(o), !o.error.empty(), not_converged, messages};
}

// Refuses a results file that names the manifest, an item or category file of a row, or the
// other results file: the batch would destroy what it reads.
void refuse_overwriting_inputs(const BatchOptions& o, const Manifest& manifest) {
  const auto same = [](const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ec1, ec2;
    return std::filesystem::weakly_canonical(a, ec1) == std::filesystem::weakly_canonical(b, ec2) && !ec1 && !ec2;
  };
  std::vector<std::pair<std::string, std::filesystem::path>> inputs = {{"the manifest", o.manifest}};
  for (const ManifestRow& r : manifest.rows)
    for (const std::string* f : {&r.request.from, &r.request.to, &r.request.categories, &r.request.pairs})
      if (!f->empty()) inputs.push_back({"an item file of row " + r.id, manifest.dir / *f});
  for (const auto& [option, path] : {std::pair{"--out", o.out}, std::pair{"--json", o.json}}) {
    if (path.empty() || path == "-") continue;
    for (const auto& [what, input] : inputs)
      if (same(path, input)) throw link::UsageError(std::string(option) + " " + path + " would overwrite " + what);
  }
  if (!o.out.empty() && o.out != "-" && same(o.out, o.json))
    throw link::UsageError("--out and --json name the same file " + o.out);
}

// What an earlier run of the same rows left in the results files: the rows both files hold whole,
// and where each file is cut back to (none: the file is started afresh).
struct Resumed {
  std::size_t rows = 0, failed = 0;
  std::optional<std::size_t> csv_end, json_end;
};

Resumed resumed(const BatchOptions& o, const std::vector<const ManifestRow*>& rows) {
  std::optional<KeptPrefix> csv_kept, json_kept;
  bool exists = false;
  std::size_t kept = rows.size();
  if (!o.out.empty()) {
    const std::string text = read_whole(o.out, exists);
    if (exists) csv_kept = kept_csv(text, rows, o.out);
    kept = std::min(kept, csv_kept ? csv_kept->rows() : 0);
  }
  if (!o.json.empty()) {
    const std::string text = read_whole(o.json, exists);
    if (exists) json_kept = kept_json(text, rows, o.json);
    kept = std::min(kept, json_kept ? json_kept->rows() : 0);
  }
  Resumed r;
  r.rows = kept;
  const KeptPrefix* k = csv_kept ? &*csv_kept : json_kept ? &*json_kept : nullptr;
  for (std::size_t i = 0; i < kept; ++i) r.failed += k->failed[i] ? 1 : 0;
  if (csv_kept && csv_kept->ends[0] > 0) r.csv_end = csv_kept->ends[kept];  // the header is whole
  if (json_kept) r.json_end = json_kept->ends[kept];
  return r;
}

}  // namespace

Shard parse_shard(const std::string& s) {
  const auto bad = [&] {
    return link::UsageError("--shard: '" + s + "' is not I/N with 1 <= I <= N (for example 2/8)");
  };
  const std::size_t slash = s.find('/');
  if (slash == std::string::npos) throw bad();
  Shard sh;
  auto number = [&](std::string_view t, std::size_t& v) {
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || p != t.data() + t.size() || t.empty()) throw bad();
  };
  number(std::string_view(s).substr(0, slash), sh.index);
  number(std::string_view(s).substr(slash + 1), sh.count);
  if (sh.count == 0 || sh.index == 0 || sh.index > sh.count) throw bad();
  return sh;
}

int run_batch(const BatchOptions& o) {
  if (o.jobs < 1) throw link::UsageError("--jobs: " + std::to_string(o.jobs) + " is not a positive number");
  const bool json_stdout = o.json == "-";
  const bool csv_stdout = o.out == "-" || (o.out.empty() && !json_stdout);
  if (csv_stdout && json_stdout) throw link::UsageError("--out and --json cannot both be standard output");
  if (o.resume && (csv_stdout || json_stdout))
    throw link::UsageError("--resume needs the results in files: give --out FILE (and --json FILE)");

  const Manifest manifest = read_manifest(o.manifest);
  refuse_overwriting_inputs(o, manifest);
  std::vector<const ManifestRow*> rows;
  for (std::size_t p = 0; p < manifest.rows.size(); ++p)
    if (p % o.shard.count == o.shard.index - 1) rows.push_back(&manifest.rows[p]);

  const Resumed earlier = o.resume ? resumed(o, rows) : Resumed{};
  const std::size_t kept = earlier.rows;
  Sink csv, json;
  if (csv_stdout) {
    csv.open_stdout();
    csv.write(csv_header());
  } else if (!o.out.empty()) {
    if (earlier.csv_end) {
      csv.open_kept(o.out, *earlier.csv_end);
    } else {
      csv.open_new(o.out);
      csv.write(csv_header());
    }
  }
  if (json_stdout)
    json.open_stdout();
  else if (!o.json.empty())
    earlier.json_end ? json.open_kept(o.json, *earlier.json_end) : json.open_new(o.json);

  const std::size_t todo = rows.size() - kept;
  // Rows run side by side; when there are fewer rows than jobs, a row's bootstrap replicates
  // share the spare threads.
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const int row_threads =
      std::clamp(o.jobs / static_cast<int>(std::clamp<std::size_t>(todo, 1, static_cast<std::size_t>(o.jobs))), 1, cores);
  Progress progress(o.progress, rows.size(), kept);
  std::size_t failed = earlier.failed, not_converged = 0;
  run_in_order(
      todo, o.jobs, [&](std::size_t i) { return run_row(*rows[kept + i], manifest.dir, row_threads); },
      [&](std::size_t, Chunk&& c) {
        if (csv.is_open()) csv.write(c.csv);
        if (json.is_open()) json.write(c.json);
        if (c.failed) ++failed;
        if (!c.messages.empty()) std::fputs(c.messages.c_str(), stderr);
        not_converged += static_cast<std::size_t>(c.not_converged);
      },
      [&](std::size_t done) { progress.update(done); });
  progress.finish();
  // Failures and unconverged results are in the rows; a line on standard error says they are there.
  if (failed > 0 || not_converged > 0) {
    std::fprintf(stderr, "vordex batch: %zu of %zu rows failed", failed, rows.size());
    if (not_converged > 0) std::fprintf(stderr, "; %zu results did not converge", not_converged);
    std::fprintf(stderr, " (see the error and converged columns)\n");
  }
  return failed > 0 ? 1 : 0;
}

int batch_main(int argc, char** argv) {
  CLI::App app{
      "Runs many linkings, one per row of a manifest (a CSV file whose columns are the options of\n"
      "`vordex link` without their dashes, with an id column), on every core. Results come out in\n"
      "manifest order: one row per id, method and direction.",
      "vordex batch"};
  BatchOptions o;
  o.jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::string shard, progress = "auto";
  app.add_option("manifest", o.manifest, "The manifest CSV file")->required();
  app.add_option("--jobs", o.jobs, "Linkings run at the same time (default: the machine's cores)");
  app.add_option("--out", o.out, "Results CSV file (default: standard output; - for standard output)");
  app.add_option("--json", o.json, "Results as JSON lines, one object per result row (- for standard output)");
  app.add_option("--shard", shard, "Only the rows p with (p - 1) mod N = I - 1, for spreading over a cluster")
      ->type_name("I/N");
  app.add_flag("--resume", o.resume, "Keep the complete rows of the existing results files and do the rest");
  app.add_option("--progress", progress, "Progress bar on standard error: auto (when it is a terminal), always, never")
      ->type_name("auto|always|never");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);
    std::cerr << "vordex batch: " << e.what() << "\nRun 'vordex batch --help' for the options.\n";
    return 2;
  }
  try {
    if (!shard.empty()) o.shard = parse_shard(shard);
    o.progress = parse_progress(progress);
    return run_batch(o);
  } catch (const link::UsageError& e) {
    std::cerr << "vordex batch: " << e.what() << "\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "vordex batch: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace vordex::batch
