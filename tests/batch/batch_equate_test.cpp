// `vordex batch --equate-out` as a user runs it: the conversions of rows with an equate cell against
// vordex equate's own for the same options, a resume from every kind of cut and after a kill giving
// the uninterrupted run's file, and the manifests and command lines it refuses.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include <regex>

#include "batch/equate_rows.h"
#include "batch/manifest.h"
#include "command.h"
#include "seconds.h"
#include "itemio/csv.h"

namespace vordex::testing {
namespace {

const fs::path kData = fs::path(VORDEX_SOURCE_DIR) / "tests/equate/data";
constexpr const char* kAnchors = "\"3,6,9,12,15,18,21,24,30,33,36\"";

// The equate fixtures under study/, the manifest beside them; the program runs from the folder
// above, so the manifest's relative paths (items and populations) are what is tested.
struct Study : StudyDir {
  explicit Study(const std::string& manifest) {
    fs::create_directories(dir);
    fs::copy(kData, dir, fs::copy_options::recursive);
    write_file(dir / "manifest.csv", manifest);
  }
  Outcome equate(std::vector<std::string> args) {
    args.insert(args.begin(), {VORDEX_BINARY, "equate"});
    args.insert(args.end(), {"--csv", "-"});
    return run(args, dir);
  }
};

const std::string kHeader =
    "id,from,to,model,anchors,method,equate,link_method,A,K,D,score,exclude_items,tse_low,pop1,pop2,synthetic,se,"
    "bootstrap,seed\n";

// The textbook's true and observed scores with the book's population, a true-score equating
// with Stocking-Lord on the anchors but item 27 (also the row's link line), one with a given link
// on graded forms, a row without an equating, a true-score bootstrap, and an equating that fails on
// a population file that is not there.
std::string manifest() {
  const std::string kb = std::string("kb04/from.csv,kb04/to.csv,3pl,") + kAnchors;
  return kHeader +
         "book," + kb + ",ms,\"tse,ose\",ms,,,1.7,,,,kb04/pop-book.csv,kb04/pop-book.csv,\"1,0\",,,\n" +
         "sl," + kb + ",sl,tse,sl,,,1.7,1,27,none,,,,,,\n" +
         "graded,graded/from.csv,graded/to.csv,graded,1-10,mm,ose,,1.1,-0.25,,,,,,\"normal:0.3,1.2\",,,,\n" +
         "plain," + kb + ",\"mm,ms\",,,,,,,,,,,,,,\n" +
         "boot," + kb + ",ms,tse,ms,,,1.7,,,,,,,bootstrap,30,5\n" +
         "nopop," + kb + ",ms,ose,ms,,,1.7,,,,missing.csv,,,,,\n";
}

using Rows = std::vector<std::vector<std::string>>;

Rows records(const std::string& csv) {
  Rows out;
  for (const link::CsvRecord& r : link::parse_csv(csv)) out.push_back(r.fields);
  return out;
}

// Lines of --equate-out for one id with the leading cells (id … link_converged) and the trailing
// ones (error, lines, manifest) taken off: what vordex equate --csv writes below its header.
std::string conversions(const Rows& rows, const std::string& id) {
  std::string out;
  for (const auto& r : rows) {
    if (r[0] != id) continue;
    std::string line;
    for (std::size_t c = 5; c + 3 < r.size(); ++c) line += (c > 5 ? "," : "") + r[c];
    out += line + "\n";
  }
  return out;
}

std::string body(const std::string& csv) { return csv.substr(csv.find('\n') + 1); }

TEST(BatchEquate, EachRowsConversionsAreThoseOfVordexEquateInManifestOrder) {
  Study s(manifest());
  const Outcome o = s.batch({"--jobs", "3", "--out", "r.csv", "--equate-out", "e.csv"});
  EXPECT_EQ(o.status, 1) << o.err;  // the row without its population failed, and only it
  EXPECT_EQ(o.err, "vordex batch: 1 of 6 rows failed (see the error column)\n");
  const Rows e = records(s.file("e.csv"));
  ASSERT_GT(e.size(), 1u);
  EXPECT_EQ(e[0], (std::vector<std::string>{"id", "link_method", "A", "K", "link_converged", "method", "score", "theta",
                                            "equivalent", "interpolated", "converged", "from_freq", "to_freq", "eap",
                                            "eap_sd", "se", "error", "lines", "manifest"}));
  // Rows in manifest order, each row's lines together and counted; the row without an equate
  // cell has none.
  std::vector<std::string> order;
  for (std::size_t i = 1; i < e.size(); ++i)
    if (order.empty() || order.back() != e[i][0]) order.push_back(e[i][0]);
  EXPECT_EQ(order, (std::vector<std::string>{"book", "sl", "graded", "boot", "nopop"}));
  const std::string digest = e[1].back();
  EXPECT_EQ(digest.size(), 16u);
  for (std::size_t i = 1; i < e.size(); ++i) {
    ASSERT_EQ(e[i].size(), e[0].size()) << "line " << i + 1;
    EXPECT_EQ(e[i].back(), digest);
    std::size_t n = 0;
    for (const auto& r : e) n += r[0] == e[i][0] ? 1 : 0;
    EXPECT_EQ(e[i][17], std::to_string(n)) << e[i][0];
  }

  const std::string kb = "kb04/from.csv kb04/to.csv --model 3pl --D 1.7 --anchors 3,6,9,12,15,18,21,24,30,33,36";
  auto words = [](const std::string& line) {
    std::vector<std::string> w;
    std::istringstream in(line);
    for (std::string x; in >> x;) w.push_back(x);
    return w;
  };
  struct Case {
    const char* id;
    std::string args;
  } cases[] = {
      {"book", kb + " --link-method ms --pop1 kb04/pop-book.csv --pop2 kb04/pop-book.csv --synthetic 1,0"},
      {"sl", kb + " --link-method sl --method tse --score 1 --exclude-items 27 --tse-low none"},
      {"graded", "graded/from.csv graded/to.csv --model graded --A 1.1 --K -0.25 --method ose --pop2 normal:0.3,1.2"},
      {"boot", kb + " --link-method ms --method tse --se bootstrap --bootstrap 30 --seed 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const Outcome eq = s.equate(words(c.args));
    ASSERT_EQ(eq.status, 0) << eq.err;
    EXPECT_EQ(conversions(e, c.id), body(eq.out));
  }
  // The link cells: given, or the method and its coefficients, which the row's own link line
  // shares when it computes the same method (the D cell scales both).
  const Rows r = records(s.file("r.csv"));
  for (const auto& line : e) {
    if (line[0] == "graded") {
      EXPECT_EQ((std::vector<std::string>{line[1], line[2], line[3]}), (std::vector<std::string>{"given", "1.1", "-0.25"}));
    }
    if (line[0] != "sl") continue;
    EXPECT_EQ(line[1], "sl");
    for (const auto& res : r) {
      if (res[0] == "sl") {
        EXPECT_EQ((std::vector<std::string>{res[3], res[4]}), (std::vector<std::string>{line[2], line[3]}));
      }
    }
  }
  // The failed equating: one line with its message, and the row's link results are still written.
  EXPECT_EQ(conversions(e, "nopop"), ",,,,,,,,,,\n");
  for (const auto& line : e) {
    if (line[0] == "nopop") {
        EXPECT_EQ(line[16], "equate: missing.csv: cannot be opened (No such file or directory)");
      }
  }
  for (const auto& res : r) {
    if (res[0] == "nopop") {
        EXPECT_EQ(res[18], "");
      }
  }
}

// Every way a run can leave --equate-out (torn mid-line, cut between rows, its header torn, only the
// header, deleted, and the results lagging behind it) resumes to the uninterrupted run's bytes.
TEST(BatchEquate, AResumeFromAnyCutGivesTheUninterruptedFile) {
  Study s(manifest());
  ASSERT_EQ(s.batch({"--out", "whole.csv", "--equate-out", "whole-e.csv"}).status, 1);
  const std::string whole = s.file("whole.csv"), whole_e = s.file("whole-e.csv");
  const std::size_t graded = whole_e.find("\ngraded,") + 1, boot = whole_e.find("\nboot,") + 1;
  const std::size_t results_graded = whole.find("\ngraded,") + 1;
  struct Cut {
    const char* what;
    std::size_t equate_bytes;  // npos: the file is deleted
    std::size_t results_bytes;
  } cuts[] = {
      {"torn in the middle of a line", graded + 40, whole.size()},
      {"between two rows", boot, whole.size()},
      {"in the header", 10, whole.size()},
      {"only the header", whole_e.find('\n') + 1, whole.size()},
      {"deleted", std::string::npos, whole.size()},
      {"the results behind the equatings", whole_e.size(), results_graded},
      {"in the middle of a row's lines", graded + (boot - graded) / 2, whole.size()},
  };
  for (const Cut& c : cuts) {
    SCOPED_TRACE(c.what);
    write_file(s.scratch / "cut.csv", whole.substr(0, c.results_bytes));
    fs::remove(s.scratch / "cut-e.csv");
    if (c.equate_bytes != std::string::npos) write_file(s.scratch / "cut-e.csv", whole_e.substr(0, c.equate_bytes));
    const Outcome o = s.batch({"--out", "cut.csv", "--equate-out", "cut-e.csv", "--resume"});
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_EQ(o.err, "vordex batch: 1 of 6 rows failed (see the error column)\n");
    EXPECT_EQ(s.file("cut-e.csv"), whole_e);
    EXPECT_EQ(csv_without_seconds(s.file("cut.csv")), csv_without_seconds(whole));
  }
  // A finished run resumed keeps both files as they are; the failed row is kept as failed.
  const std::string finished = s.file("cut.csv");
  EXPECT_EQ(s.batch({"--out", "cut.csv", "--equate-out", "cut-e.csv", "--resume"}).status, 1);
  EXPECT_EQ(s.file("cut.csv"), finished);
  EXPECT_EQ(s.file("cut-e.csv"), whole_e);
}

// A batch of bootstrapped equatings killed (SIGKILL) while it writes, then resumed.
TEST(BatchEquate, ResumeAfterAKillGivesTheUninterruptedFile) {
  constexpr int kRows = 12;
  std::string m = kHeader;
  for (int i = 1; i <= kRows; ++i)
    m += "row" + std::to_string(i) + ",kb04/from.csv,kb04/to.csv,3pl," + kAnchors + ",sl," +
         (i % 3 == 0 ? "ose" : "\"tse,ose\"") + ",sl,,,1.7,,,,,,,bootstrap,60," + std::to_string(i) + "\n";
  Study s(m);
  ASSERT_EQ(s.batch({"--jobs", "2", "--out", "whole.csv", "--equate-out", "whole-e.csv"}).status, 0);
  const std::string whole_e = s.file("whole-e.csv");
  const unsigned seed = static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
  std::mt19937 random(seed);
  SCOPED_TRACE("random seed " + std::to_string(seed));
  const std::vector<std::string> args = {VORDEX_BINARY, "batch", "study/manifest.csv", "--jobs", "2", "--out",
                                         "cut.csv", "--equate-out", "cut-e.csv", "--resume"};
  const std::size_t target = 1 + random() % (kRows / 2);  // rows with equatings written before the kill
  const pid_t pid = start(args, s.scratch.path(), "cut");
  for (int waited = 0; waited < 60000; ++waited) {
    if (read_file(s.scratch / "cut-e.csv").find("\nrow" + std::to_string(target) + ",") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  kill(pid, SIGKILL);
  finish(pid, s.scratch.path(), "cut");
  EXPECT_LT(s.file("cut-e.csv").size(), whole_e.size()) << "the batch was never cut short";
  const Outcome resumed = run(args, s.scratch.path());
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_EQ(s.file("cut-e.csv"), whole_e);
  EXPECT_EQ(csv_without_seconds(s.file("cut.csv")), csv_without_seconds(s.file("whole.csv")));
}

// A batch stopped by the file size limit in the middle of a row's equatings (SIGXFSZ, as a full
// disk or a quota stops it): every row in the results has its equatings whole, and a resume ends
// with the uninterrupted run's files.
TEST(BatchEquate, ARunStoppedInARowsEquatingsLeavesNoResultsOfThatRow) {
  Study s(manifest());
  ASSERT_EQ(s.batch({"--jobs", "1", "--out", "whole.csv", "--equate-out", "whole-e.csv"}).status, 1);
  const std::string whole_e = s.file("whole-e.csv");
  ASSERT_GT(whole_e.size(), 3 * 4096u);
  // 8 blocks of 512 bytes: the limit falls inside the first rows' equatings.
  const Outcome cut = run({"/bin/sh", "-c",
                           std::string("ulimit -f 8; exec ") + VORDEX_BINARY +
                               " batch study/manifest.csv --jobs 1 --out cut.csv --equate-out cut-e.csv"},
                          s.scratch.path());
  EXPECT_NE(cut.status, 0);
  const std::string e = s.file("cut-e.csv");
  ASSERT_LT(e.size(), whole_e.size());
  for (const auto& r : records(s.file("cut.csv"))) {
    if (r[0] == "id" || r[0] == "plain") continue;
    const std::size_t at = whole_e.find("\n" + r[0] + ",");
    const std::size_t end = whole_e.find_first_of('\n', whole_e.rfind("\n" + r[0] + ",") + 1);
    ASSERT_NE(at, std::string::npos);
    EXPECT_GE(e.size(), end + 1) << "row " << r[0] << " has results but not all its equatings";
  }
  const Outcome resumed = s.batch({"--jobs", "1", "--out", "cut.csv", "--equate-out", "cut-e.csv", "--resume"});
  EXPECT_EQ(resumed.status, 1) << resumed.err;
  EXPECT_EQ(s.file("cut-e.csv"), whole_e);
  EXPECT_EQ(csv_without_seconds(s.file("cut.csv")), csv_without_seconds(s.file("whole.csv")));
}

// Every option of vordex equate but its outputs (and the picture's and page's looks), --method (the equate cell) and --se (the row's
// own) is a manifest column.
TEST(BatchEquate, EveryEquateOptionIsAManifestColumn) {
  ScratchDir dir;
  const Outcome help = run({VORDEX_BINARY, "equate", "--help"}, dir.path());
  ASSERT_EQ(help.status, 0);
  const std::regex option("--([A-Za-z][A-Za-z0-9-]*)");
  const auto& link_columns = batch::manifest_columns();
  std::size_t seen = 0;
  for (auto it = std::sregex_iterator(help.out.begin(), help.out.end(), option); it != std::sregex_iterator(); ++it) {
    std::string name = (*it)[1];
    for (char& c : name) c = c == '-' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == "help" || name == "version" || name == "json" || name == "csv" || name == "plot" || name == "plot_size" ||
        name == "label_from" || name == "label_to" || name == "report" || name == "method" || name == "se")
      continue;
    EXPECT_TRUE(std::find(link_columns.begin(), link_columns.end(), name) != link_columns.end() ||
                batch::is_equate_column(name))
        << name;
    ++seen;
  }
  EXPECT_GT(seen, 30u);
  EXPECT_TRUE(batch::is_equate_column("equate"));
}

TEST(BatchEquate, RefusesWhatItCannotDoBeforeAnyWork) {
  const std::string kb = std::string("a,kb04/from.csv,kb04/to.csv,3pl,") + kAnchors + ",ms,";
  struct Case {
    const char* what;
    std::string row;                // the cells after method: equate … seed (13)
    std::vector<std::string> args;  // beyond the manifest
    std::string message;            // in standard error
  } cases[] = {
      {"equate cells without an equate cell", ",ms,,,,1,,,,,,,,", {"--out", "r.csv", "--equate-out", "e.csv"},
       ":2: the equating's cells (link_method, score) need an equate cell (tse, ose or tse,ose)"},
      {"an equate cell that is not an equating", "tse;ose,,,,,,,,,,,,,", {"--out", "r.csv", "--equate-out", "e.csv"},
       ":2: equate 'tse;ose': expected tse, ose or tse,ose"},
      {"A without K", "tse,,1.1,,,,,,,,,,,", {"--out", "r.csv", "--equate-out", "e.csv"},
       ":2: --A and --K give the linking together: one of them is missing"},
      {"a bad score", "tse,,,,,2,,,,,,,,", {"--out", "r.csv", "--equate-out", "e.csv"},
       ":2: --score '2': expected 0 (categories 0 ... k-1) or 1 (1 ... k)"},
      {"no --equate-out", "tse,,,,,,,,,,,,,", {"--out", "r.csv"},
       "the manifest asks for equatings (row a): give --equate-out FILE for their conversions"},
      {"--equate-out on standard output", "tse,,,,,,,,,,,,,", {"--out", "r.csv", "--equate-out", "-"},
       "--equate-out needs a file name: standard output is for the results"},
      {"--equate-out the results file", "tse,,,,,,,,,,,,,", {"--out", "r.csv", "--equate-out", "r.csv"},
       "--out and --equate-out name the same file r.csv"},
      {"--equate-out an item file", "tse,,,,,,,,,,,,,", {"--out", "r.csv", "--equate-out", "study/kb04/to.csv"},
       "--equate-out study/kb04/to.csv would overwrite an item file of row a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Study s(kHeader + kb + c.row + "\n");
    const Outcome o = s.batch(c.args);
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists(s.scratch / "e.csv"));
    EXPECT_FALSE(fs::exists(s.scratch / "r.csv"));
  }
  // The equatings of another manifest are not overwritten by a resume.
  Study s(kHeader + kb + "tse,,,,1.7,,,,,,,,,\n");
  ASSERT_EQ(s.batch({"--out", "r.csv", "--equate-out", "e.csv"}).status, 0);
  const std::string before = s.file("e.csv");
  write_file(s.dir / "manifest.csv", kHeader + kb + "tse,,,,1.8,,,,,,,,,\n");
  fs::remove(s.scratch / "r.csv");  // the results start afresh; the equatings are another manifest's
  const Outcome o = s.batch({"--out", "r.csv", "--equate-out", "e.csv", "--resume"});
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("the equatings of another manifest"), std::string::npos) << o.err;
  EXPECT_EQ(s.file("e.csv"), before);
}

}  // namespace
}  // namespace vordex::testing
