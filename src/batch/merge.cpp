// Joining the results files of a batch's shards, and their --equate-out conversions, into the
// whole manifest's, in manifest order, each row checked to be there once, whole, and of this
// manifest.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>

#include "batch/batch.h"
#include "batch/digest.h"
#include "batch/equate_rows.h"
#include "batch/results.h"
#include "batch/resume.h"
#include "batch/sink.h"
#include "fileio/bounded_read.h"
#include "fileio/commit.h"
#include "fileio/errors.h"
#include "fileio/paths.h"
#include "fileio/position.h"

namespace vordex::batch {

namespace {

constexpr std::size_t kMissingListed = 10;  // ids of missing rows named before the rest are counted

// A results file in CSV or JSON lines, or a shard's --equate-out (told by its header).
enum class Kind { Csv, Json, Equate };

// Where a row's lines are, in which file, and what they say.
struct Group {
  std::string_view lines;
  const std::string* file = nullptr;
  std::size_t line = 0;
  bool failed = false, not_converged = false;
};

std::string read_input(const std::string& path) {
  const bool standard_input = path == fileio::kStandardInput;
  const int fd = standard_input ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw MergeError("cannot read the results file " + path);
  std::string text;
  bool whole = false;
  try {
    whole = read_at_most(fd, kMaxResultsBytes, text);
  } catch (const std::runtime_error& e) {
    if (!standard_input) ::close(fd);
    throw MergeError("cannot read the results file " + path + ": " + e.what());
  }
  if (!standard_input) ::close(fd);
  if (!whole)
    throw MergeError(path + " is larger than the " + std::to_string(kMaxResultsBytes >> 20) +
                     " MiB a results file read back may have");
  return text;
}

// The conversions of the rows against their results and the manifest: every row with an equate
// cell has them, no other row does (that is checked as they are read), and none is without its
// results.
void check_conversions(const BatchOptions& o, const Manifest& manifest,
                       const std::map<Kind, std::vector<std::optional<Group>>>& found) {
  const std::vector<std::optional<Group>>& conversions = found.at(Kind::Equate);
  for (const Kind kind : {Kind::Csv, Kind::Json}) {
    if (!found.contains(kind)) continue;
    const std::vector<std::optional<Group>>& results = found.at(kind);
    for (std::size_t p = 0; p < conversions.size(); ++p)
      if (conversions[p] && !results[p])
        throw MergeError(fileio::at_line(*conversions[p]->file, conversions[p]->line) +
                         ": the conversions of row '" + manifest.rows[p].id + "', whose results are in none of the " +
                         (kind == Kind::Csv ? "CSV" : "JSON lines") +
                         " files: give every shard's results beside its conversions");
  }
  std::vector<std::string> missing;
  std::size_t asked = 0;
  for (std::size_t p = 0; p < conversions.size(); ++p) {
    if (!manifest.rows[p].equate) continue;
    ++asked;
    if (!conversions[p]) missing.push_back(manifest.rows[p].id);
  }
  if (missing.empty()) return;
  std::string list;
  for (std::size_t i = 0; i < std::min(missing.size(), kMissingListed); ++i) list += (i ? ", " : "") + missing[i];
  if (missing.size() > kMissingListed) list += " and " + std::to_string(missing.size() - kMissingListed) + " more";
  throw MergeError(std::to_string(missing.size()) + " of the " + std::to_string(asked) + " rows of " + o.manifest +
                   " with an equate cell have their conversions in none of the conversion files: " + list);
}

// The command line's outputs against the kinds of files given: conversions are merged into
// --equate-out, a file, and --equate-out merges conversions; it overwrites no other output, nor
// the manifest, nor a file it merges.
void check_equate_out(const BatchOptions& o, bool has_equate) {
  if (has_equate && o.equate_out.empty())
    throw link::UsageError("some files to merge are conversions (a shard's --equate-out): give --equate-out FILE "
                           "for their merge");
  if (o.equate_out.empty()) return;
  if (o.equate_out == "-") throw link::UsageError("--equate-out needs a file name: standard output is for the results");
  if (!has_equate)
    throw link::UsageError("--equate-out " + o.equate_out +
                           ": none of the files to merge holds conversions (the --equate-out of a shard)");
}

// No merged file replaces the manifest, a file to merge, another merged file or standard output
// under another name (cli::check_targets, as a batch's own results). `csv_stdout`: the merged CSV
// goes to standard output.
void refuse_overwriting_inputs(const BatchOptions& o, bool csv_stdout) {
  std::vector<cli::InputFile> inputs = {{o.manifest, "the manifest"}};
  for (const std::string& f : o.merge) inputs.push_back({f, f + ", a file to merge"});
  cli::TargetRules rules;
  rules.standard_output_options = {"--out", "--json"};
  rules.table_on_standard_output = false;
  cli::check_targets({{"--json", o.json}, {"--equate-out", o.equate_out}, {"--out", csv_stdout ? "-" : o.out}}, inputs,
                     rules);
}

// The rows' groups of lines found in the files to merge, by kind of file: one slot per manifest row.
using Found = std::map<Kind, std::vector<std::optional<Group>>>;

// What a file to merge is, told by its first line, and where its lines start; throws MergeError
// for a file of an earlier version or of none of the kinds.
Kind kind_of(const std::string& file, const std::string& text, std::size_t& at, std::size_t& line) {
  const std::string header = csv_header(), equate_header = equate_out_header();
  at = 0;
  line = 1;
  if (text.starts_with(header)) {
    at = header.size();
    line = 2;
    return Kind::Csv;
  }
  if (text.starts_with(equate_header)) {
    at = equate_header.size();
    line = 2;
    return Kind::Equate;
  }
  if (text.front() == '{') return Kind::Json;
  if (const std::optional<std::string> lacks = earlier_csv_lacks(text))
    throw MergeError(earlier_version(file, *lacks, "run its shard again with this version, then merge"));
  throw MergeError(file + " is not a results file of vordex batch (neither its CSV header nor JSON lines)");
}

// The manifest a merge is checked against: its rows by id and its digest.
struct MergeManifest {
  const BatchOptions& o;
  const Manifest& manifest;
  std::string digest;
  std::map<std::string, std::size_t> position;  // id → manifest row
};

// Every group of lines of one file into its row's slot: the first line of a group tells how many
// lines the row has, and every line of the group says the same; each fault is a MergeError
// naming the file and line.
void read_groups(const MergeManifest& m, const std::string& file, const std::string& text, Found& found) {
  std::size_t at = 0, line = 1;
  const Kind kind = kind_of(file, text, at, line);
  if (text.back() != '\n')
    throw MergeError(file + " ends in a torn line (line " +
                     std::to_string(line + std::count(text.begin() + static_cast<long>(at), text.end(), '\n')) +
                     "): the batch that wrote it was cut off; finish it with --resume, then merge");
  auto& rows = found[kind];
  rows.resize(m.manifest.rows.size());
  const auto where = [&file](std::size_t n) { return fileio::at_line(file, n); };
  const bool equate = kind == Kind::Equate;
  const char* const noun = equate ? " conversion lines" : " result lines";
  while (at < text.size()) {
    const std::size_t first_line = line, start = at;
    std::size_t want = 1, taken = 0;
    Group g;
    g.file = &file;
    g.line = first_line;
    std::string id;
    for (; taken < want && at < text.size(); ++taken, ++line) {
      const std::size_t nl = text.find('\n', at);
      const std::string_view l(text.data() + at, nl + 1 - at);
      const std::optional<ResultLine> r =
          kind == Kind::Csv ? read_csv_line(l) : kind == Kind::Json ? read_json_line(l) : read_equate_line(l);
      if (!r)
        throw MergeError(where(line) + (equate ? ": not a conversion line" : ": not a result line"));
      if (!r->lacks.empty())
        throw MergeError(earlier_version(file, r->lacks, "run its shard again with this version, then merge"));
      if (r->digest != m.digest)
        throw MergeError(where(line) + (equate ? ": the conversions" : ": the results") +
                         " of another manifest (its digest is '" + r->digest + "', " + m.o.manifest + "'s is '" +
                         m.digest + "')");
      if (taken == 0) {
        const auto p = m.position.find(r->id);
        if (p == m.position.end())
          throw MergeError(where(line) + ": id '" + r->id + "' is not a row of " + m.o.manifest);
        id = r->id;
        g.failed = r->failed;
        want = r->lines;
        if (equate && !m.manifest.rows[p->second].equate)
          throw MergeError(where(line) + ": conversions of row '" + id + "', which has no "
                           "equate cell in " + m.o.manifest);
        // A row's conversions are as many as its scores: only its results have a bound.
        const std::size_t most = equate ? want : most_lines(*r, m.manifest.rows[p->second]);
        if (want > most)
          throw MergeError(where(line) + ": row '" + id + "' says it has " +
                           std::to_string(want) + " result lines, more than it can give (" + std::to_string(most) + ")");
      } else if (r->id != id) {
        break;
      } else if (r->lines != want) {
        throw MergeError(where(line) + ": row '" + id + "' says it has " +
                         std::to_string(r->lines) + noun + ", where line " + std::to_string(first_line) + " says " +
                         std::to_string(want));
      }
      g.not_converged = g.not_converged || r->not_converged;
      at = nl + 1;
    }
    if (taken < want)
      throw MergeError(where(first_line) + ": row '" + id + "' has " + std::to_string(taken) +
                       " of its " + std::to_string(want) + noun +
                       "; the batch that wrote it was cut off: finish it with --resume, then merge");
    g.lines = std::string_view(text.data() + start, at - start);
    std::optional<Group>& slot = rows[m.position.at(id)];
    if (slot)
      throw MergeError(std::string(equate ? "the conversions of row '" : "row '") + id + (equate ? "' are" : "' is") +
                       " there twice: " + fileio::at_line(*slot->file, slot->line) + " and " +
                       fileio::at_line(file, first_line));
    slot = g;
  }
}

// The kinds found against the outputs asked for, and every row of the manifest in every kind of
// results file.
void check_found(const BatchOptions& o, const Manifest& manifest, const Found& found) {
  const bool has_csv = found.contains(Kind::Csv), has_json = found.contains(Kind::Json),
             has_equate = found.contains(Kind::Equate);
  if (!has_csv && !has_json)
    throw MergeError(has_equate ? "the files to merge hold conversions but no results: give every shard's results "
                                  "beside its conversions"
                                : "the files to merge hold no results");
  if (!o.out.empty() && o.out != "-" && !has_csv)
    throw link::UsageError("--out " + o.out + ": none of the files to merge is a CSV results file");
  if (!o.json.empty() && o.json != "-" && !has_json)
    throw link::UsageError("--json " + o.json + ": none of the files to merge holds JSON lines");
  if (has_csv && has_json && o.json.empty())
    throw link::UsageError("some files to merge hold JSON lines: give --json FILE for their merge");
  if (o.out == "-" && o.json == "-") throw link::UsageError("--out and --json cannot both be standard output");
  check_equate_out(o, has_equate);
  refuse_overwriting_inputs(o, has_csv && (o.out.empty() || o.out == "-"));
  if (has_equate) check_conversions(o, manifest, found);
  for (const auto& [kind, rows] : found) {
    if (kind == Kind::Equate) continue;
    std::vector<std::string> missing;
    for (std::size_t p = 0; p < rows.size(); ++p)
      if (!rows[p]) missing.push_back(manifest.rows[p].id);
    if (missing.empty()) continue;
    std::string list;
    for (std::size_t i = 0; i < std::min(missing.size(), kMissingListed); ++i) list += (i ? ", " : "") + missing[i];
    if (missing.size() > kMissingListed) list += " and " + std::to_string(missing.size() - kMissingListed) + " more";
    throw MergeError(std::to_string(missing.size()) + " of the " + std::to_string(rows.size()) + " rows of " +
                     o.manifest + " are in none of the " + (kind == Kind::Csv ? "CSV" : "JSON lines") +
                     " files: " + list);
  }
}

// The merged files, each row's lines as its shard wrote them, and the rows that failed or did not
// converge: a row counts as failed when its results or its conversions record an error, and as not
// converged otherwise when either has a result that did not converge, as the batch counts it.
struct Merged {
  std::string csv, json, equate;
  std::size_t failed = 0, not_converged = 0;
};
Merged merged(const Manifest& manifest, Found& found) {
  const bool has_csv = found.contains(Kind::Csv), has_json = found.contains(Kind::Json),
             has_equate = found.contains(Kind::Equate);
  Merged out;
  if (has_csv) out.csv = csv_header();
  if (has_equate) out.equate = equate_out_header();
  const std::vector<std::optional<Group>>* counted = has_csv ? &found[Kind::Csv] : &found[Kind::Json];
  for (std::size_t p = 0; p < manifest.rows.size(); ++p) {
    if (has_csv) out.csv += found[Kind::Csv][p]->lines;
    if (has_json) out.json += found[Kind::Json][p]->lines;
    const Group& g = *(*counted)[p];
    bool row_failed = g.failed, row_not_converged = g.not_converged;
    if (has_equate && found[Kind::Equate][p]) {
      const Group& e = *found[Kind::Equate][p];
      out.equate += e.lines;
      row_failed = row_failed || e.failed;
      row_not_converged = !row_failed && (row_not_converged || e.not_converged);
    }
    out.failed += row_failed ? 1 : 0;
    out.not_converged += row_not_converged ? 1 : 0;
  }
  return out;
}

// Every file written or none (fileio::commit_outputs), standard output after them. A file that is
// there is locked first, so that a merge never replaces the results of a batch that runs.
void write_merged(const BatchOptions& o, const Found& found, const Merged& m, Console& console) {
  std::vector<fileio::OutputFile> files;
  std::vector<std::string_view> streamed;  // at most one: --out and --json are not both standard output
  const auto output = [&](const std::string& path, const char* option, const std::string& text) {
    if (path.empty() || path == "-")
      streamed.push_back(text);
    else
      files.push_back({path, text, std::string(option) + " " + path});
  };
  if (found.contains(Kind::Csv)) output(o.out, "--out", m.csv);
  if (found.contains(Kind::Json)) output(o.json, "--json", m.json);
  if (found.contains(Kind::Equate)) output(o.equate_out, "--equate-out", m.equate);
  std::vector<std::unique_ptr<Sink>> locks;
  for (const fileio::OutputFile& f : files) {
    struct stat st {};
    // Nothing there, or no regular file (a device, a pipe): nothing for a batch to hold.
    if (::stat(f.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    locks.push_back(std::make_unique<Sink>());
    locks.back()->open_locked(f.path.string());
  }
  try {
    fileio::commit_outputs(files);
  } catch (const fileio::IoError& e) {
    throw link::DataError(e.what());
  }
  for (const std::string_view text : streamed) {
    console.out.write(text.data(), static_cast<std::streamsize>(text.size()));
    console.out.flush();
    if (!console.out) throw link::DataError("cannot write the results to standard output");
  }
}

}  // namespace

int merge_results(const BatchOptions& o, Console& console) {
  if (o.resume) throw link::UsageError("--merge and --resume do not go together: resume each shard, then merge");
  if (o.shard.count != 1) throw link::UsageError("--merge takes the results of every shard; give no --shard");
  std::string manifest_text;
  const Manifest manifest = load_manifest(o.manifest, manifest_text);
  MergeManifest m{o, manifest, manifest_digest(manifest_text), {}};
  for (std::size_t p = 0; p < manifest.rows.size(); ++p) m.position.emplace(manifest.rows[p].id, p);

  // Every file read and checked before anything is written.
  std::vector<std::string> texts;
  texts.reserve(o.merge.size());
  Found found;
  for (const std::string& file : o.merge) {
    const std::string& text = texts.emplace_back(read_input(file));
    if (!text.empty()) read_groups(m, file, text, found);  // an empty file: a shard without rows, as JSON lines
  }
  check_found(o, manifest, found);
  const Merged out = merged(manifest, found);
  write_merged(o, found, out, console);
  console.err << batch_summary(out.failed, out.not_converged, manifest.rows.size()) << std::flush;
  return out.failed > 0 || out.not_converged > 0 ? 1 : 0;
}

}  // namespace vordex::batch
