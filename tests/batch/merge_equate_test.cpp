// `vordex batch --merge` of the shards' --equate-out conversions, run as a user runs it: merged
// files byte for byte those of one unsharded run, and every refusal naming the file and line.
#include <gtest/gtest.h>
#include <sys/file.h>

#include <algorithm>
#include <map>

#include "batch/digest.h"
#include "command.h"
#include "seconds.h"

namespace vordex::testing {
namespace {

const fs::path kData = fs::path(VORDEX_SOURCE_DIR) / "tests/equate/data";

// Five rows: true and observed scores with the book's population, a row without an equating, a
// given link on graded forms, an equating that fails on a population file that is not there (its
// link lines do not fail), and a true-score equating by Stocking-Lord. Three shards take {book,
// nopop}, {plain, sl} and {graded}; two take {book, graded, sl} and {plain, nopop}.
std::string manifest(const std::string& sl_d = "1.7") {
  const std::string kb = "kb04/from.csv,kb04/to.csv,3pl,\"3,6,9,12,15,18,21,24,30,33,36\"";
  return "id,from,to,model,anchors,method,equate,link_method,A,K,D,score,exclude_items,tse_low,pop1,pop2,synthetic\n"
         "book," + kb + ",ms,\"tse,ose\",ms,,,1.7,,,,kb04/pop-book.csv,kb04/pop-book.csv,\"1,0\"\n"
         "plain," + kb + ",\"mm,ms\",,,,,,,,,,,\n"
         "graded,graded/from.csv,graded/to.csv,graded,1-10,mm,ose,,1.1,-0.25,,,,,,\"normal:0.3,1.2\",\n"
         "nopop," + kb + ",ms,ose,ms,,,1.7,,,,missing.csv,,\n"
         "sl," + kb + ",sl,tse,sl,,," + sl_d + ",1,27,none,,,\n";
}

// The equate fixtures under study/ with the manifest; the program runs in the folder above, where
// the results go, so messages name files as the user typed them.
struct Study : StudyDir {
  Study() {
    fs::create_directories(dir);
    fs::copy(kData, dir, fs::copy_options::recursive);
    write_file(dir / "m.csv", manifest());
  }
  Outcome vordex(std::vector<std::string> args) {
    args.insert(args.begin(), {VORDEX_BINARY, "batch", "study/m.csv"});
    return run(args, scratch.path());
  }
  // Shard i of n into r{n}-{i}.csv, r{n}-{i}.jsonl and e{n}-{i}.csv.
  void shard(int i, int n, bool resume = false) {
    const std::string tag = std::to_string(n) + "-" + std::to_string(i);
    std::vector<std::string> args = {"--shard", std::to_string(i) + "/" + std::to_string(n), "--out",
                                     "r" + tag + ".csv", "--json", "r" + tag + ".jsonl", "--equate-out",
                                     "e" + tag + ".csv"};
    if (resume) args.push_back("--resume");
    const Outcome o = vordex(args);
    ASSERT_LE(o.status, 1) << o.err;
  }
  void put(const std::string& name, const std::string& text) { write_file(scratch / name, text); }
};

// The text with the n-th line (1-based) changed by f.
template <class F>
std::string with_line(std::string text, std::size_t n, F f) {
  std::size_t at = 0;
  for (std::size_t i = 1; i < n; ++i) at = text.find('\n', at) + 1;
  const std::size_t end = text.find('\n', at);
  return text.replace(at, end - at, f(text.substr(at, end - at)));
}

TEST(BatchMergeEquate, ShardsMergeIntoTheUnshardedRunsFilesByteForByte) {
  Study s;
  const Outcome whole = s.vordex({"--out", "whole.csv", "--json", "whole.jsonl", "--equate-out", "whole-e.csv"});
  ASSERT_EQ(whole.status, 1);  // nopop's equating fails, and only it
  ASSERT_EQ(whole.err, "vordex batch: 1 of 5 rows failed (see the error column)\n");
  const std::string whole_e = s.file("whole-e.csv");
  for (const int n : {2, 3}) {
    SCOPED_TRACE(std::to_string(n) + " shards");
    for (int i = 1; i <= n; ++i) s.shard(i, n);
    if (n == 3) {
      // Shard 2 cut off in sl's conversions, its results holding plain alone (the conversions of a
      // row are written before its results), then finished with --resume.
      const std::string e = s.file("e3-2.csv"), r = s.file("r3-2.csv"), j = s.file("r3-2.jsonl");
      s.put("e3-2.csv", e.substr(0, e.size() / 2));
      s.put("r3-2.csv", r.substr(0, r.find("\nsl,") + 1));
      s.put("r3-2.jsonl", j.substr(0, j.find("{\"id\":\"sl\"")));
      ASSERT_NE(s.file("r3-2.csv"), r);
      s.shard(2, 3, true);
      ASSERT_EQ(s.file("e3-2.csv"), e);
    }
    // Conversions and results in any order, the last shard first.
    std::vector<std::string> args = {"--merge"};
    for (int i = n; i >= 1; --i) {
      const std::string tag = std::to_string(n) + "-" + std::to_string(i);
      args.insert(args.end(), {"e" + tag + ".csv", "r" + tag + ".jsonl", "r" + tag + ".csv"});
    }
    std::vector<std::string> to_files = args;
    to_files.insert(to_files.end(), {"--out", "m.csv", "--json", "m.jsonl", "--equate-out", "m-e.csv"});
    const Outcome m = s.vordex(to_files);
    EXPECT_EQ(m.status, whole.status);
    EXPECT_EQ(m.err, whole.err);  // the row whose conversions alone failed counts as failed
    EXPECT_EQ(s.file("m-e.csv"), whole_e);
    EXPECT_EQ(csv_without_seconds(s.file("m.csv")), csv_without_seconds(s.file("whole.csv")));
    EXPECT_EQ(json_without_seconds(s.file("m.jsonl")), json_without_seconds(s.file("whole.jsonl")));
    // The results on standard output, the conversions in their file.
    fs::remove(s.scratch / "m-e.csv");
    std::vector<std::string> to_stdout;
    for (const std::string& a : args)
      if (!a.ends_with(".jsonl")) to_stdout.push_back(a);
    to_stdout.insert(to_stdout.end(), {"--equate-out", "m-e.csv"});
    const Outcome o = s.vordex(to_stdout);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(csv_without_seconds(o.out), csv_without_seconds(s.file("whole.csv")));
    EXPECT_EQ(s.file("m-e.csv"), whole_e);
  }
  // A row whose conversions alone say a link did not converge counts as not converged: graded's
  // second conversion line says so (its results, a given link, have nothing to converge).
  const std::string e = s.file("e3-3.csv");
  s.put("e3-3.csv", with_line(e, 3, [](std::string l) {
          const std::size_t cell = l.find(",TRUE,");  // link_converged, the first TRUE of the line
          return l.replace(cell, 6, ",FALSE,");
        }));
  const Outcome nc = s.vordex({"--merge", "r3-1.csv", "r3-2.csv", "r3-3.csv", "e3-1.csv", "e3-2.csv", "e3-3.csv",
                               "--out", "m.csv", "--equate-out", "m-e.csv"});
  EXPECT_EQ(nc.status, 1);
  EXPECT_EQ(nc.err, "vordex batch: 1 of 5 rows failed and 1 did not converge (see the error and converged columns)\n");
  // A row whose conversions failed counts as failed alone, as the batch counts it, even when its
  // results say a method did not converge (nopop's results line changed to say so).
  s.put("e3-3.csv", e);
  const std::string r1 = s.file("r3-1.csv");
  const std::size_t nopop = std::count(r1.begin(), r1.begin() + long(r1.find("\nnopop,") + 1), '\n') + 1;
  s.put("r3-1.csv", with_line(r1, nopop, [](std::string l) {
          std::size_t cell = 0;
          for (int i = 0; i < 8; ++i) cell = l.find(',', cell) + 1;  // converged, the ninth cell
          EXPECT_EQ(l.substr(cell, 5), "TRUE,");
          return l.replace(cell, 4, "FALSE");
        }));
  const Outcome failed = s.vordex({"--merge", "r3-1.csv", "r3-2.csv", "r3-3.csv", "e3-1.csv", "e3-2.csv", "e3-3.csv",
                                   "--out", "m.csv", "--equate-out", "m-e.csv"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err, "vordex batch: 1 of 5 rows failed (see the error column)\n");
}

// A resumed batch counts the rows it keeps as it counts those it links: nopop, whose conversions
// failed, is failed alone, even with its results changed to say its link did not converge.
TEST(BatchResumeEquate, AKeptRowWhoseConversionsFailedCountsAsFailedAlone) {
  Study s;
  const Outcome whole = s.vordex({"--out", "r.csv", "--equate-out", "e.csv"});
  ASSERT_EQ(whole.err, "vordex batch: 1 of 5 rows failed (see the error column)\n");
  const std::string r = s.file("r.csv");
  const std::size_t nopop = std::count(r.begin(), r.begin() + long(r.find("\nnopop,") + 1), '\n') + 1;
  s.put("r.csv", with_line(r, nopop, [](std::string l) {
          std::size_t cell = 0;
          for (int i = 0; i < 8; ++i) cell = l.find(',', cell) + 1;  // converged, the ninth cell
          EXPECT_EQ(l.substr(cell, 5), "TRUE,");
          return l.replace(cell, 4, "FALSE");
        }));
  const Outcome resumed = s.vordex({"--out", "r.csv", "--equate-out", "e.csv", "--resume"});
  EXPECT_EQ(resumed.status, 1);
  EXPECT_EQ(resumed.err, whole.err);
}

TEST(BatchMergeEquate, EachRefusalNamesTheFileAndLineAndWritesNothing) {
  Study s;
  for (int i = 1; i <= 3; ++i) s.shard(i, 3);
  ASSERT_EQ(s.vordex({"--out", "whole.csv", "--equate-out", "whole-e.csv"}).status, 1);
  // The conversions of another manifest: sl's D cell changed, which shard 1 (book, nopop) does not
  // even read.
  write_file(s.dir / "other.csv", manifest("1.8"));
  ASSERT_EQ(run({VORDEX_BINARY, "batch", "study/other.csv", "--shard", "1/3", "--out", "o.csv", "--equate-out",
                 "oe.csv"},
                s.scratch.path())
                .status,
            1);
  const std::string d = batch::manifest_digest(manifest()), od = batch::manifest_digest(manifest("1.8"));
  const std::string e1 = s.file("e3-1.csv"), e3 = s.file("e3-3.csv");  // e3: graded's 26 lines
  ASSERT_EQ(std::count(e3.begin(), e3.end(), '\n'), 27);
  s.put("torn.csv", e1.substr(0, e1.size() - 5));
  std::size_t ten = 0;
  for (int i = 0; i < 11; ++i) ten = e3.find('\n', ten) + 1;
  s.put("short.csv", e3.substr(0, ten));  // the header and 10 of graded's lines
  const auto last_cells = [](const std::string& to) {
    return [to](std::string line) {
      const std::size_t lines = line.rfind(',', line.rfind(',') - 1);
      return line.replace(lines + 1, line.rfind(',') - lines - 1, to);
    };
  };
  s.put("recount.csv", with_line(e3, 5, last_cells("25")));
  s.put("noequate.csv", with_line(e3, 2, [](std::string l) { return "plain" + l.substr(l.find(',')); }));
  s.put("stranger.csv", with_line(e3, 2, [](std::string l) { return "r9" + l.substr(l.find(',')); }));
  s.put("cells.csv", with_line(e3, 3, [](std::string l) { return l.substr(l.find(',') + 1); }));

  const std::vector<std::string> results = {"r3-1.csv", "r3-2.csv", "r3-3.csv"};
  const auto with = [&](std::vector<std::string> files, std::vector<std::string> base = {}) {
    base.insert(base.end(), files.begin(), files.end());
    return base;
  };
  const std::vector<std::string> outputs = {"--out", "merged.csv", "--equate-out", "merged-e.csv"};
  struct Case {
    const char* what;
    std::vector<std::string> files, options;
    int status;
    std::string err;
  };
  const std::string torn_line = std::to_string(std::count(e1.begin(), e1.end(), '\n'));
  const Case cases[] = {
      {"a shard's conversions missing", with({"e3-1.csv", "e3-2.csv"}, results), outputs, 1,
       "1 of the 4 rows of study/m.csv with an equate cell have their conversions in none of the conversion files: "
       "graded"},
      {"a file given twice", with({"e3-1.csv", "e3-2.csv", "e3-3.csv", "e3-1.csv"}, results), outputs, 1,
       "the conversions of row 'book' are there twice: e3-1.csv:2 and e3-1.csv:2"},
      {"the unsharded run's among the shards'", with({"e3-1.csv", "e3-2.csv", "e3-3.csv", "whole-e.csv"}, results),
       outputs, 1, "the conversions of row 'book' are there twice: e3-1.csv:2 and whole-e.csv:2"},
      {"another manifest's", with({"oe.csv", "e3-2.csv", "e3-3.csv"}, results), outputs, 1,
       "oe.csv:2: the conversions of another manifest (its digest is '" + od + "', study/m.csv's is '" + d +
           "')"},
      {"a torn last line", with({"torn.csv", "e3-2.csv", "e3-3.csv"}, results), outputs, 1,
       "torn.csv ends in a torn line (line " + torn_line +
           "): the batch that wrote it was cut off; finish it with --resume, then merge"},
      {"a row's lines cut short", with({"e3-1.csv", "e3-2.csv", "short.csv"}, results), outputs, 1,
       "short.csv:2: row 'graded' has 10 of its 26 conversion lines; the batch that wrote it was cut off: "
       "finish it with --resume, then merge"},
      {"a row's lines with other counts", with({"e3-1.csv", "e3-2.csv", "recount.csv"}, results), outputs, 1,
       "recount.csv:5: row 'graded' says it has 25 conversion lines, where line 2 says 26"},
      {"conversions of a row without an equate cell", with({"e3-1.csv", "e3-2.csv", "noequate.csv"}, results),
       outputs, 1, "noequate.csv:2: conversions of row 'plain', which has no equate cell in study/m.csv"},
      {"conversions of a row not in the manifest", with({"e3-1.csv", "e3-2.csv", "stranger.csv"}, results), outputs,
       1, "stranger.csv:2: id 'r9' is not a row of study/m.csv"},
      {"a line that is not a conversion", with({"e3-1.csv", "e3-2.csv", "cells.csv"}, results), outputs, 1,
       "cells.csv:3: not a conversion line"},
      {"conversions whose results are not given", {"r3-1.csv", "r3-2.csv", "e3-1.csv", "e3-2.csv", "e3-3.csv"},
       outputs, 1,
       "e3-3.csv:2: the conversions of row 'graded', whose results are in none of the CSV files: give every "
       "shard's results beside its conversions"},
      {"conversions alone", {"e3-1.csv", "e3-2.csv", "e3-3.csv"}, {"--equate-out", "merged-e.csv"}, 1,
       "the files to merge hold conversions but no results: give every shard's results beside its conversions"},
      {"conversions without --equate-out", with({"e3-1.csv", "e3-2.csv", "e3-3.csv"}, results),
       {"--out", "merged.csv"}, 2,
       "some files to merge are conversions (a shard's --equate-out): give --equate-out FILE for their merge"},
      {"--equate-out without conversions", results, outputs, 2,
       "--equate-out merged-e.csv: none of the files to merge holds conversions (the --equate-out of a shard)"},
      {"--equate-out on standard output", with({"e3-1.csv", "e3-2.csv", "e3-3.csv"}, results),
       {"--out", "merged.csv", "--equate-out", "-"}, 2,
       "--equate-out needs a file name: standard output is for the results"},
      {"--equate-out the results file", with({"e3-1.csv", "e3-2.csv", "e3-3.csv"}, results),
       {"--out", "merged.csv", "--equate-out", "./merged.csv"}, 2,
       "--out and --equate-out name the same file merged.csv"},
      {"--equate-out a shard's conversions", with({"e3-1.csv", "e3-2.csv", "e3-3.csv"}, results),
       {"--out", "merged.csv", "--equate-out", "e3-2.csv"}, 2,
       "--equate-out e3-2.csv would overwrite e3-2.csv, a file to merge"},
  };
  std::map<std::string, std::string> before;
  for (const auto& f : fs::directory_iterator(s.scratch.path()))
    if (f.is_regular_file() && !f.path().filename().string().starts_with("run."))
      before[f.path().filename()] = read_file(f.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = with(c.files, {"--merge"});
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome o = s.vordex(args);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.err, "vordex batch: " + c.err + "\n");
    EXPECT_EQ(o.out, "");
    EXPECT_FALSE(fs::exists(s.scratch / "merged.csv"));
    EXPECT_FALSE(fs::exists(s.scratch / "merged-e.csv"));
    for (const auto& [name, text] : before) EXPECT_EQ(s.file(name), text) << name;
  }
}

// The merged files are written together or not at all: conversions that cannot be written leave
// no merged results, and an --equate-out held by a running batch is left to it.
TEST(BatchMergeEquate, NoMergedFileIsWrittenUnlessAllAre) {
  Study s;
  for (int i = 1; i <= 2; ++i) s.shard(i, 2);
  const std::vector<std::string> merge = {"--merge", "r2-1.csv", "r2-2.csv", "e2-1.csv", "e2-2.csv",
                                          "--out",   "merged.csv"};
  if (fs::exists("/dev/full")) {
    std::vector<std::string> args = merge;
    args.insert(args.end(), {"--equate-out", "/dev/full"});
    const Outcome o = s.vordex(args);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "vordex batch: --equate-out /dev/full: cannot be written (No space left on device)\n");
    EXPECT_FALSE(fs::exists(s.scratch / "merged.csv"));
  }
  s.put("busy-e.csv", "a batch's own\n");
  const int fd = ::open((s.scratch / "busy-e.csv").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  std::vector<std::string> args = merge;
  args.insert(args.end(), {"--equate-out", "busy-e.csv"});
  const Outcome o = s.vordex(args);
  ::close(fd);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "vordex batch: busy-e.csv is in use by another batch (it holds the file's lock); wait for that "
                   "batch to end or write the results elsewhere\n");
  EXPECT_EQ(s.file("busy-e.csv"), "a batch's own\n");
  EXPECT_FALSE(fs::exists(s.scratch / "merged.csv"));
}

}  // namespace
}  // namespace vordex::testing
