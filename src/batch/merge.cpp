// Joining the results files of a batch's shards into the whole manifest's results, in manifest
// order, each row checked to be there once, whole, and of this manifest.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <ostream>

#include "batch/batch.h"
#include "batch/digest.h"
#include "batch/results.h"
#include "batch/resume.h"
#include "batch/sink.h"

namespace vordex::batch {

namespace {

constexpr std::size_t kMissingListed = 10;  // ids of missing rows named before the rest are counted

enum class Kind { Csv, Json };

// Where a row's lines are, in which file, and what they say.
struct Group {
  std::string_view lines;
  const std::string* file = nullptr;
  std::size_t line = 0;
  bool failed = false, not_converged = false;
};

std::string read_input(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw MergeError("cannot read the results file " + path);
  std::string text;
  bool whole = false;
  try {
    whole = read_at_most(fd, kMaxResultsBytes, text);
  } catch (const std::runtime_error& e) {
    ::close(fd);
    throw MergeError("cannot read the results file " + path + ": " + e.what());
  }
  ::close(fd);
  if (!whole)
    throw MergeError(path + " is larger than the " + std::to_string(kMaxResultsBytes >> 20) +
                     " MiB a results file read back may have");
  return text;
}

}  // namespace

int merge_results(const BatchOptions& o, Console& console) {
  if (o.resume) throw link::UsageError("--merge and --resume do not go together: resume each shard, then merge");
  if (o.shard.count != 1) throw link::UsageError("--merge takes the results of every shard; give no --shard");
  std::string manifest_text;
  const Manifest manifest = load_manifest(o.manifest, manifest_text);
  const std::string digest = manifest_digest(manifest_text);
  std::map<std::string, std::size_t> position;  // id → manifest row
  for (std::size_t p = 0; p < manifest.rows.size(); ++p) position.emplace(manifest.rows[p].id, p);

  // Every file read and checked before anything is written.
  std::vector<std::string> texts;
  texts.reserve(o.merge.size());
  std::map<Kind, std::vector<std::optional<Group>>> found;
  const std::string header = csv_header();
  for (const std::string& file : o.merge) {
    const std::string& text = texts.emplace_back(read_input(file));
    if (text.empty()) continue;  // a shard without rows, as JSON lines
    Kind kind;
    std::size_t at = 0, line = 1;
    if (text.starts_with(header)) {
      kind = Kind::Csv;
      at = header.size();
      line = 2;
    } else if (text.front() == '{') {
      kind = Kind::Json;
    } else if (text.starts_with(csv_header_without_digest()) || text.starts_with(csv_header_without_lines()) ||
               text.starts_with(csv_header_without_anchors())) {
      throw MergeError(earlier_version(file,
                                       text.starts_with(csv_header_without_digest())  ? "the manifest digest"
                                       : text.starts_with(csv_header_without_lines()) ? "the line count of each row"
                                                                                      : "the anchor pairs of each row",
                                       "run its shard again with this version, then merge"));
    } else {
      throw MergeError(file + " is not a results file of vordex batch (neither its CSV header nor JSON lines)");
    }
    if (text.back() != '\n')
      throw MergeError(file + " ends in a torn line (line " +
                       std::to_string(line + std::count(text.begin() + static_cast<long>(at), text.end(), '\n')) +
                       "): the batch that wrote it was cut off; finish it with --resume, then merge");
    auto& rows = found[kind];
    rows.resize(manifest.rows.size());
    const std::string where_prefix = file + " line ";
    // The groups of lines, one per row: the first line tells how many lines the row has, and
    // every line of the group says the same.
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
        const std::optional<ResultLine> r = kind == Kind::Csv ? read_csv_line(l) : read_json_line(l);
        if (!r) throw MergeError(where_prefix + std::to_string(line) + " is not a result line");
        if (!r->lacks.empty())
          throw MergeError(earlier_version(file, r->lacks, "run its shard again with this version, then merge"));
        if (r->digest != digest)
          throw MergeError(where_prefix + std::to_string(line) + ": the results of another manifest (its digest is '" +
                           r->digest + "', " + o.manifest + "'s is '" + digest + "')");
        if (taken == 0) {
          const auto p = position.find(r->id);
          if (p == position.end())
            throw MergeError(where_prefix + std::to_string(line) + ": id '" + r->id + "' is not a row of " + o.manifest);
          id = r->id;
          g.failed = r->failed;
          want = r->lines;
          const std::size_t most = most_lines(*r, manifest.rows[p->second]);
          if (want > most)
            throw MergeError(where_prefix + std::to_string(line) + ": row '" + id + "' says it has " +
                             std::to_string(want) + " result lines, more than it can give (" + std::to_string(most) +
                             ")");
        } else if (r->id != id) {
          break;
        } else if (r->lines != want) {
          throw MergeError(where_prefix + std::to_string(line) + ": row '" + id + "' says it has " +
                           std::to_string(r->lines) + " result lines, where line " + std::to_string(first_line) +
                           " says " + std::to_string(want));
        }
        g.not_converged = g.not_converged || r->not_converged;
        at = nl + 1;
      }
      if (taken < want)
        throw MergeError(where_prefix + std::to_string(first_line) + ": row '" + id + "' has " + std::to_string(taken) +
                         " of its " + std::to_string(want) +
                         " result lines; the batch that wrote it was cut off: finish it with --resume, then merge");
      g.lines = std::string_view(text.data() + start, at - start);
      std::optional<Group>& slot = rows[position.at(id)];
      if (slot)
        throw MergeError("row '" + id + "' is there twice: " + *slot->file + " line " + std::to_string(slot->line) +
                         " and " + file + " line " + std::to_string(first_line));
      slot = g;
    }
  }

  const bool has_csv = found.contains(Kind::Csv), has_json = found.contains(Kind::Json);
  if (!has_csv && !has_json) throw MergeError("the files to merge hold no results");
  if (!o.out.empty() && o.out != "-" && !has_csv)
    throw link::UsageError("--out " + o.out + ": none of the files to merge is a CSV results file");
  if (!o.json.empty() && o.json != "-" && !has_json)
    throw link::UsageError("--json " + o.json + ": none of the files to merge holds JSON lines");
  if (has_csv && has_json && o.json.empty())
    throw link::UsageError("some files to merge hold JSON lines: give --json FILE for their merge");
  if (o.out == "-" && o.json == "-") throw link::UsageError("--out and --json cannot both be standard output");
  for (const auto& [kind, rows] : found) {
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

  Sink csv, json;
  if (has_csv) {
    if (o.out.empty() || o.out == "-")
      csv.open_stream(console.out, "standard output");
    else {
      csv.open_locked(o.out);
      csv.keep(0);
    }
  }
  if (has_json) {
    if (o.json.empty() || o.json == "-")
      json.open_stream(console.out, "standard output");
    else {
      json.open_locked(o.json);
      json.keep(0);
    }
  }
  std::size_t failed = 0, not_converged = 0;
  if (has_csv) {
    std::string all = header;
    for (const std::optional<Group>& g : found[Kind::Csv]) {
      all += g->lines;
      failed += g->failed ? 1 : 0;
      not_converged += g->not_converged ? 1 : 0;
    }
    csv.write(all);
  }
  if (has_json) {
    std::string all;
    std::size_t f = 0, nc = 0;
    for (const std::optional<Group>& g : found[Kind::Json]) {
      all += g->lines;
      f += g->failed ? 1 : 0;
      nc += g->not_converged ? 1 : 0;
    }
    json.write(all);
    if (!has_csv) failed = f, not_converged = nc;
  }
  console.err << batch_summary(failed, not_converged, manifest.rows.size()) << std::flush;
  return failed > 0 || not_converged > 0 ? 1 : 0;
}

}  // namespace vordex::batch
