// Result rows and what a resumed batch keeps of a results file cut off anywhere.
#include <gtest/gtest.h>

#include <filesystem>

#include "batch/results.h"
#include "batch/resume.h"
#include "batch/sink.h"
#include "support/scratch.h"

namespace vordex::batch {
namespace {

// Four manifest rows, each asking for the default methods: two linkings of four methods, one that
// failed, and one whose anchors left two methods out (a mixed test's nominal anchors give only mean/mean
// and Haebara), so that its lines are fewer than its request lists.
struct Fixture {
  std::vector<ManifestRow> rows;
  std::vector<RowOutcome> outcomes;
  // Points into rows, so rows must not grow, nor the fixture be copied, while these are in use.
  std::vector<const ManifestRow*> row_ptrs;

  Fixture() {
    for (const char* id : {"r1", "with, comma", "nominal anchors", "r4"}) {
      ManifestRow row;
      row.id = id;
      rows.push_back(row);
      RowOutcome o;
      o.id = id;
      o.seconds = 0.25;
      if (rows.size() == 2) {
        o.error = "cannot read \"x.csv\", no such file";
      } else {
        const std::vector<link::Method> all = {link::Method::MeanMean, link::Method::MeanSigma,
                                               link::Method::Haebara, link::Method::StockingLord};
        const std::vector<link::Method> some = {link::Method::MeanMean, link::Method::Haebara};
        for (link::Method m : rows.size() == 3 ? some : all) {
          link::MethodResult r;
          r.method = m;
          r.A = 1.0 / 3 + rows.size();
          r.K = -0.125;
          o.analysis.results.push_back(r);
        }
      }
      outcomes.push_back(o);
    }
    for (const ManifestRow& r : rows) row_ptrs.push_back(&r);
  }
};

TEST(Results, CsvRowsHaveTheColumnsAndRoundTripReals) {
  Fixture f;
  EXPECT_EQ(csv_header(),
            "id,method,symmetric,A,K,criterion,iterations,gradient_norm,converged,se_A,se_K,cov_AK,replicates,"
            "replicates_failed,ci_A_low,ci_A_high,ci_K_low,ci_K_high,basic_A_low,basic_A_high,basic_K_low,basic_K_high,"
            "flagged,anchors,anchors_used,seconds,error,lines,manifest\n");
  const std::string first = csv_lines(f.outcomes[0], "d");
  EXPECT_EQ(first.substr(0, first.find('\n')),
            "r1,MM,FALSE,1.3333333333333333,-0.125,,0,,TRUE,,,,,,,,,,,,,,,,,0.250,,4,d");
  EXPECT_EQ(csv_lines(f.outcomes[1], "d"),
            "\"with, comma\",,,,,,,,,,,,,,,,,,,,,,,,,0.250,\"cannot read \"\"x.csv\"\", no such file\",1,d\n");
  // Every line of a row carries the row's count, which is the number of its lines.
  EXPECT_EQ(csv_lines(f.outcomes[2], "d"),
            "nominal anchors,MM,FALSE,3.3333333333333335,-0.125,,0,,TRUE,,,,,,,,,,,,,,,,,0.250,,2,d\n"
            "nominal anchors,HB,FALSE,3.3333333333333335,-0.125,0,0,0,TRUE,,,,,,,,,,,,,,,,,0.250,,2,d\n");
  const std::string json = json_lines(f.outcomes[2], "d");
  EXPECT_NE(json.find(",\"lines\":2,\"manifest\":\"d\"}\n{"), std::string::npos) << json;
  EXPECT_EQ(json_lines(f.outcomes[1], "d"),
            "{\"schema_version\":1,\"id\":\"with, comma\",\"seconds\":0.25,\"error\":\"cannot read \\\"x.csv\\\", no such "
            "file\",\"lines\":1,\"manifest\":\"d\"}\n");
  // Without timing, the seconds are an empty cell and a null: the only cells that differ from run to run.
  RowOutcome untimed = f.outcomes[1];
  untimed.timing = false;
  EXPECT_EQ(csv_lines(untimed, "d"),
            "\"with, comma\",,,,,,,,,,,,,,,,,,,,,,,,,,\"cannot read \"\"x.csv\"\", no such file\",1,d\n");
  EXPECT_NE(json_lines(untimed, "d").find("\"seconds\":null,"), std::string::npos);
}

// Every cut of an uninterrupted results file, at any byte: the resume keeps exactly the groups
// of lines that are whole, never a torn line or a row's group cut short.
TEST(Results, ResumeKeepsTheWholeGroupsOfAFileCutAnywhere) {
  Fixture f;
  for (bool json : {false, true}) {
    SCOPED_TRACE(json ? "json" : "csv");
    std::string text = json ? "" : csv_header();
    std::vector<std::size_t> ends{text.size()};
    for (const RowOutcome& o : f.outcomes) {
      text += json ? json_lines(o, "d") : csv_lines(o, "d");
      ends.push_back(text.size());
    }
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      const KeptPrefix k = json ? kept_json(text.substr(0, cut), f.row_ptrs, "results", "d")
                                : kept_csv(text.substr(0, cut), f.row_ptrs, "results", "d");
      std::size_t groups = 0;
      while (groups + 1 < ends.size() && ends[groups + 1] <= cut) ++groups;
      ASSERT_EQ(k.rows(), cut < ends[0] ? 0 : groups) << "cut at " << cut;
      EXPECT_EQ(k.ends.back(), cut < ends[0] ? 0 : ends[groups]);
      if (k.rows() >= 2) {
        EXPECT_TRUE(k.failed[1]);
      }
      for (std::size_t r = 0; r < k.rows(); ++r) EXPECT_EQ(k.failed[r], r == 1);
    }
  }
}

// The resume reads its files in pieces: with pieces smaller than a line, every line straddles
// them, and what it keeps of a file cut anywhere, and what it refuses, is what a whole read gives.
TEST(Results, ResumeReadInPiecesKeepsWhatAWholeReadKeeps) {
  Fixture f;
  test_support::ScratchDir dir;
  const std::string path = (dir / "results").string();
  for (bool json : {false, true}) {
    SCOPED_TRACE(json ? "json" : "csv");
    std::string text = json ? "" : csv_header();
    for (const RowOutcome& o : f.outcomes) text += json ? json_lines(o, "d") : csv_lines(o, "d");
    // The file cut around each line feed and every 13 bytes; then lines of another digest and past
    // the rows, refused.
    std::vector<std::string> files;
    for (std::size_t cut = 0; cut <= text.size(); ++cut)
      if (cut % 13 == 0 || text.substr(cut > 0 ? cut - 1 : 0, 3).find('\n') != std::string::npos)
        files.push_back(text.substr(0, cut));
    const std::size_t last = text.rfind(json ? "\"d\"}" : ",d\n");
    files.push_back(text.substr(0, last) + (json ? "\"e\"}\n" : ",e\n"));
    files.push_back(text + text.substr(text.rfind('\n', text.size() - 2) + 1));
    for (const std::string& file : files) {
      std::string whole_refusal;
      std::optional<KeptPrefix> whole;
      try {
        whole = json ? kept_json(file, f.row_ptrs, path, "d") : kept_csv(file, f.row_ptrs, path, "d");
      } catch (const link::UsageError& e) {
        whole_refusal = e.what();
      }
      test_support::write_file(path, file);
      for (std::size_t chunk : {1, 2, 3, 7, 64, 1 << 16}) {
        SCOPED_TRACE("file of " + std::to_string(file.size()) + " bytes, pieces of " + std::to_string(chunk));
        Sink sink;
        sink.open_locked(path);
        try {
          const Resumed r = resume_from(json ? nullptr : &sink, json ? &sink : nullptr, nullptr, f.row_ptrs, "d", chunk);
          ASSERT_TRUE(whole) << "kept where a whole read refuses: " << whole_refusal;
          ASSERT_EQ(r.rows, whole->rows());
          // A CSV file without its whole header is started afresh.
          const std::optional<std::size_t> end =
              json || whole->ends[0] > 0 ? std::optional(whole->ends[r.rows]) : std::nullopt;
          EXPECT_EQ(json ? r.json_end : r.csv_end, end);
          EXPECT_EQ(r.failed, r.rows >= 2 ? 1u : 0u);
        } catch (const link::UsageError& e) {
          EXPECT_EQ(e.what(), whole_refusal);
        }
      }
    }
  }
}

// Every refusal of a resume, word for word: the file is not the results of these rows, or an
// earlier version of vordex wrote it, or a row's lines disagree with their count.
TEST(Results, ResumeRefusesWhatItCannotKeep) {
  Fixture f;
  std::string whole = csv_header();
  for (const RowOutcome& o : f.outcomes) whole += csv_lines(o, "d");
  // The file's lines from the first: the header, r1's four, the failed row's one, two, four.
  std::vector<std::string> line;
  for (std::size_t at = 0, nl; (nl = whole.find('\n', at)) != std::string::npos; at = nl + 1)
    line.push_back(whole.substr(at, nl + 1 - at));
  const auto lines = [&](std::vector<std::size_t> numbers) {
    std::string out;
    for (std::size_t n : numbers) out += line[n - 1];
    return out;
  };
  const auto edited = [&](std::size_t n, const std::string& from, const std::string& to) {
    std::vector<std::string> l = line;
    l[n - 1].replace(l[n - 1].rfind(from), from.size(), to);
    std::string out;
    for (const std::string& x : l) out += x;
    return out;
  };
  const std::string old_line = line[1].substr(0, line[1].rfind(",4,d")) + ",d\n";
  const std::string five = line[1].substr(0, line[1].rfind(",4,d")) + ",5,d\n";
  const std::string again = "--resume cannot go on with it: start the run afresh (without --resume) or give another ";
  struct Case {
    const char* what;
    bool json;
    std::string text;
    std::vector<std::size_t> rows;
    std::string message;
  };
  const Case cases[] = {
      {"rows of another manifest", false, lines({1, 2, 3, 4, 5, 6}), {0, 2},
       "results:6: id 'with, comma' where 'nominal anchors' comes next; the file holds the results of another "
       "manifest or shard, and --resume would lose them"},
      {"more rows than the shard", false, lines({1, 2, 3, 4, 5, 6}), {0},
       "results:6: more results than the manifest's rows; the file belongs to another manifest"},
      {"another header", false, "id,other\n", {0, 1, 2, 3},
       "results does not start with the results header; --resume would lose it"},
      {"no JSON", true, "{\"id\":\"r1\"\n", {0, 1, 2, 3}, "results:1: not a result line"},
      {"a lines cell that is no count", false, edited(2, ",4,d", ",4.0,d"), {0, 1, 2, 3},
       "results:2: not a result row"},
      {"a lines cell of none", false, edited(2, ",4,d", ",0,d"), {0, 1, 2, 3}, "results:2: not a result row"},
      {"a JSON lines field of none", true, "{\"id\":\"r1\",\"error\":null,\"lines\":0,\"manifest\":\"d\"}\n",
       {0, 1, 2, 3}, "results:1: not a result line"},
      {"a group cut short before the next row", false, lines({1, 2, 3, 4, 6}), {0, 1, 2, 3},
       "results:5: row 'with, comma' begins after 3 of the 4 result lines of row 'r1'; the file was not written "
       "by a batch of this manifest, and --resume would lose it"},
      {"a line of a group with another count", false, edited(3, ",4,d", ",3,d"), {0, 1, 2, 3},
       "results:3: row 'r1' says it has 3 result lines, where line 2 says 4; --resume would lose them"},
      {"a failed row of two lines", false, edited(6, ",1,d", ",2,d"), {0, 1, 2, 3},
       "results:6: row 'with, comma' says it has 2 result lines, more than it can give (1); --resume would "
       "lose them"},
      {"more lines than the methods", false, line[0] + five + five + five + five + five, {0, 1, 2, 3},
       "results:2: row 'r1' says it has 5 result lines, more than it can give (4); --resume would lose them"},
      {"before the digest", false, csv_header_without_digest() + "r1,MM,false,1,0,,0,,true,,,,,,,,0.250,\n",
       {0, 1, 2, 3},
       "results was written by an earlier version of vordex, without the manifest digest; " + again +
           "--out; the file is left as it is"},
      {"before the line count", false, csv_header_without_lines() + old_line, {0, 1, 2, 3},
       "results was written by an earlier version of vordex, without the line count of each row; " + again +
           "--out; the file is left as it is"},
      {"before the anchor pairs", false,
       csv_header_without_anchors() + "r1,MM,false,1,0,,0,,true,,,,,,,,0.250,,4,d\n", {0, 1, 2, 3},
       "results was written by an earlier version of vordex, without the anchor pairs of each row; " + again +
           "--out; the file is left as it is"},
      {"before the replicate counts", false,
       csv_header_without_replicates() + "r1,MM,false,1,0,,0,,true,,,,,,,,3;6,0.250,,4,d\n", {0, 1, 2, 3},
       "results was written by an earlier version of vordex, without the replicate counts, basic intervals and "
       "anchors used of each result; " + again + "--out; the file is left as it is"},
      {"JSON before the digest", true, "{\"id\":\"r1\",\"converged\":true,\"error\":null}\n", {0, 1, 2, 3},
       "results was written by an earlier version of vordex, without the manifest digest; " + again +
           "--json; the file is left as it is"},
      {"JSON before the line count", true, "{\"id\":\"r1\",\"error\":null,\"manifest\":\"d\"}\n", {0, 1, 2, 3},
       "results was written by an earlier version of vordex, without the line count of each row; " + again +
           "--json; the file is left as it is"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<const ManifestRow*> rows;
    for (std::size_t r : c.rows) rows.push_back(f.row_ptrs[r]);
    try {
      if (c.json)
        kept_json(c.text, rows, "results", "d");
      else
        kept_csv(c.text, rows, "results", "d");
      ADD_FAILURE() << "kept";
    } catch (const link::UsageError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

// A resume tells a row's group complete by its number of lines: it must be what the linking gives.
TEST(Results, ResultCountIsTheNumberOfResultsOfTheLinking) {
  const std::filesystem::path data = std::filesystem::path(VORDEX_SOURCE_DIR) / "tests/link/data";
  struct Case {
    const char *model, *from, *to, *anchors, *method, *symmetric;
  };
  const Case cases[] = {
      {"3pl", "kb04-3pl/from.csv", "kb04-3pl/to.csv", "3,6,9,12", "", ""},
      {"3pl", "kb04-3pl/from.csv", "kb04-3pl/to.csv", "3,6,9,12", "", "true"},
      {"3pl", "kb04-3pl/from.csv", "kb04-3pl/to.csv", "3,6,9,12", "sl,mm", "true"},
      {"3pl", "kb04-3pl/from.csv", "kb04-3pl/to.csv", "3,6,9,12", "ms", "false"},
      {"nominal", "act-nominal/from.csv", "act-nominal/to.csv", "1-3", "", "true"},
      {"nominal", "act-nominal/from.csv", "act-nominal/to.csv", "1-3", "hb", ""},
  };
  for (const Case& c : cases) {
    link::Request r;
    // Empty entries are never passed to set_option, so those cases test the count with the option
    // left unset.
    for (auto [name, value] : {std::pair{"model", c.model}, {"from", c.from}, {"to", c.to}, {"anchors", c.anchors},
                               {"method", c.method}, {"symmetric", c.symmetric}})
      if (*value) link::set_option(r, name, value);
    SCOPED_TRACE(std::string(c.model) + " " + c.method + " " + c.symmetric);
    // result_count has only the request to go by, while the right side loads the forms and solves
    // the linking.
    EXPECT_EQ(result_count(r), link::solve(link::load(r, data)).size());
  }
}

}  // namespace
}  // namespace vordex::batch
