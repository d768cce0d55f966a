// A manifest row does what the link command line does: anchors by name, pairs, D, files as R
// writes them, and a screen that fails shows its rounds in the row's error.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "in_process.h"

namespace vordex::testing {
namespace {

// The named forms and the R files beside the KB04 forms of the study.
struct NamedStudy : InProcessStudy {
  // The base constructor has already made forms/ and filled it, so the copies here have a folder
  // to go to. The prefix turns from.csv into forms/n-from.csv, the name the manifests use.
  NamedStudy() {
    const fs::path data = fs::path(VORDEX_SOURCE_DIR) / "tests/link/data";
    for (const char* f : {"from.csv", "to.csv", "to-renamed.csv", "pairs.csv", "long-from.csv", "long-to.csv"})
      fs::copy_file(data / "named" / f, dir / "forms" / (std::string("n-") + f));
    fs::copy_file(data / "rfiles/from-write.csv", dir / "forms/r-from.csv");
    fs::copy_file(data / "rfiles/to-write2.csv", dir / "forms/r-to2.csv");
    fs::copy_file(data / "rfiles/to-coef.csv", dir / "forms/r-coef.csv");
  }
};

// The JSON lines by id and method: A, K, anchors, warnings, error.
std::map<std::string, nlohmann::json> lines_by_row(const std::string& jsonl) {
  // A line without a method, as a row that failed before linking gives, is filed under the bare id
  // ("strict"), the others under id and method ("byname/SL"). A later line with the same key
  // replaces the earlier one, and a line that is not JSON throws.
  std::map<std::string, nlohmann::json> out;
  std::istringstream in(jsonl);
  for (std::string line; std::getline(in, line);) {
    nlohmann::json j = nlohmann::json::parse(line);
    out[j["id"].get<std::string>() + (j.contains("method") ? "/" + j["method"].get<std::string>() : "")] = j;
  }
  return out;
}

TEST(ManifestRows, NamesPairsDAndRFilesAsOnTheCommandLine) {
  NamedStudy s;
  // The rows are made to be compared with each other. byname and pairs must find the link that
  // bypos spells out as positions 1-10 against 11-20. wrong and strict leave out to_anchors, so
  // 1-10 is used on both sides and joins items of different names. The R files must give the
  // figures of plain.
  s.write("m.csv",
          "id,from,to,model,anchors,to_anchors,pairs,strict_names,D,from_D,method\n"
          "byname,forms/n-from.csv,forms/n-to.csv,2pl,,,,,,,sl\n"
          "bypos,forms/n-from.csv,forms/n-to.csv,2pl,1-10,11-20,,,,,sl\n"
          "pairs,forms/n-from.csv,forms/n-to-renamed.csv,2pl,,,forms/n-pairs.csv,,,,sl\n"
          "wrong,forms/n-from.csv,forms/n-to.csv,2pl,1-10,,,,,,sl\n"
          "strict,forms/n-from.csv,forms/n-to.csv,2pl,1-10,,,true,,,sl\n"
          "d17,forms/x.csv,forms/y.csv,3pl,\"3,6,9,12,15,18,21,24,27,30,33,36\",,,,1.7,,sl\n"
          "rfiles,forms/r-from.csv,forms/r-coef.csv,3pl,\"Q3,Q6,Q9,Q12,Q15,Q18,Q21,Q24,Q27,Q30,Q33,Q36\",,,,,,sl\n"
          "plain,forms/x.csv,forms/y.csv,3pl,\"3,6,9,12,15,18,21,24,27,30,33,36\",,,,,,sl\n"
          "rfiles2,forms/r-from.csv,forms/r-to2.csv,3pl,\"Q3,Q6,Q9,Q12,Q15,Q18,Q21,Q24,Q27,Q30,Q33,Q36\",,,,,,sl\n");
  // With --json - the lines come back in r.out; looking them up by key keeps the checks free of
  // the order in which two workers finish.
  const Called r = s.call({s.path("m.csv"), "--json", "-", "--jobs", "2"});
  EXPECT_EQ(r.status, 1) << r.err;  // the strict row fails
  auto rows = lines_by_row(r.out);
  EXPECT_EQ(rows["byname/SL"]["A"], rows["bypos/SL"]["A"]);
  EXPECT_EQ(rows["byname/SL"]["K"], rows["bypos/SL"]["K"]);
  EXPECT_EQ(rows["pairs/SL"]["A"], rows["bypos/SL"]["A"]);
  EXPECT_EQ(rows["byname/SL"]["anchors"],
            nlohmann::json({"I31", "I32", "I33", "I34", "I35", "I36", "I37", "I38", "I39", "I40"}));
  EXPECT_EQ(rows["byname/SL"]["anchors_used"], rows["byname/SL"]["anchors"]);
  // A pair whose names differ is shown as FROM=TO, while anchors of one shared name are listed
  // once, as byname shows.
  EXPECT_EQ(rows["pairs/SL"]["anchors"][0], "I31=T31");
  EXPECT_EQ(rows["pairs/SL"]["anchors"][1], "I32=T32");
  EXPECT_TRUE(rows["byname/SL"]["warnings"].empty());
  // One warning for each of the ten mismatched pairs; the row still links. The same pairs under
  // strict_names are an error instead, checked below under the bare id.
  EXPECT_EQ(rows["wrong/SL"]["warnings"].size(), 10u);
  EXPECT_NE(r.err.find("vordex batch: row wrong: warning: anchor pair 1 joins FROM item 1 (I31) with TO item 1 (G1)"),
            std::string::npos)
      << r.err;
  EXPECT_NE(rows["strict"]["error"].get<std::string>().find("--strict-names: 10 anchor pairs"), std::string::npos);
  EXPECT_NEAR(rows["d17/SL"]["A"].get<double>(), 1.101560756378, 1e-6);  // tools/link_reference.py
  EXPECT_EQ(rows["rfiles/SL"]["A"], rows["plain/SL"]["A"]);
  EXPECT_EQ(rows["rfiles/SL"]["K"], rows["plain/SL"]["K"]);
  EXPECT_EQ(rows["rfiles2/SL"]["A"], rows["plain/SL"]["A"]);
  // The ignored column of the file both R rows read is named once.
  const std::string note = "vordex batch: note: forms/r-from.csv: columns ignored, no parameters of the 3pl model: se_b\n";
  // The second search starts one character past the first hit, so it finds only a repeat of the
  // note. rfiles and rfiles2 both read this file, possibly on two workers at once.
  const std::size_t first = r.err.find(note);
  EXPECT_NE(first, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(note, first + 1), std::string::npos) << r.err;
}

// Each round flags three anchors and leaves 9, then 6, then 3 of the 12. Six dropped is exactly
// half and still allowed; the third round makes it nine, which is more than half, and the row
// fails with all three rounds in its message.
TEST(ManifestRows, AScreenThatWouldDropTooManyShowsEveryRoundInTheError) {
  NamedStudy s;
  s.write("m.csv",
          "id,from,to,model,anchors,method,screen\n"
          "cut,forms/n-long-from.csv,forms/n-long-to.csv,3pl,\"3,6,9,12,15,18,21,24,27,30,33,36\",mm,robust-z:1.2\n");
  const Called r = s.call({s.path("m.csv"), "--out", s.path("r.csv")});
  EXPECT_EQ(r.status, 1);
  const std::vector<link::CsvRecord> rows = link::parse_csv(s.file("r.csv"));
  ASSERT_EQ(rows.size(), 2u);
  // Record 0 is the header and field 26, counted from zero, holds the error. A column added before
  // it in the results moves this index, here and in the next test.
  EXPECT_EQ(rows[1].fields[26],
            "robust-z screening (cut 1.2) would drop 9 of the 12 anchor items, more than half: grade4.0_21, "
            "grade4.0_27, grade4.0_36, grade4.0_09, grade4.0_18, grade4.0_33, grade4.0_03, grade4.0_06, grade4.0_12. "
            "Rounds: 1 of 12 anchors flagged grade4.0_21, grade4.0_27, grade4.0_36; 2 of 9 anchors flagged "
            "grade4.0_09, grade4.0_18, grade4.0_33; 3 of 6 anchors flagged grade4.0_03, grade4.0_06, grade4.0_12. "
            "The way on: a larger cut (--screen robust-z:CUT with CUT above 1.2), or --anchors without the "
            "drifting items");
}

// The manifest lies in sub/ so that its folder differs from the one holding forms/: relative cells
// are taken from the manifest's folder.
TEST(ManifestRows, AFileThatCannotBeOpenedIsNamedAsResolved) {
  NamedStudy s;
  fs::create_directories(s.dir / "sub");
  s.write("sub/m.csv", "id,from,to,model,anchors\nmissing,../forms/none.csv,../forms/y.csv,3pl,1\n");
  const Called r = s.call({s.path("sub/m.csv"), "--out", s.path("r.csv")});
  EXPECT_EQ(r.status, 1);
  const std::vector<link::CsvRecord> rows = link::parse_csv(s.file("r.csv"));
  ASSERT_EQ(rows.size(), 2u);
  // The message gives the cell as written first, then the joined path with its ".." left in place,
  // not normalized.
  EXPECT_EQ(rows[1].fields[26], "../forms/none.csv: cannot be opened: the file does not exist (looked for as " +
                                    s.path("sub") + "/../forms/none.csv)");
}

// Status 2 stands for a manifest refused as a whole, unlike the 1 of a batch in which a row
// failed. All three bad cells must be reported in one go, not just the first.
TEST(ManifestRows, NewCellsAreCheckedBeforeAnyWork) {
  NamedStudy s;
  s.write("m.csv",
          "id,from,to,model,D,sep,decimal,anchors\n"
          "a,forms/x.csv,forms/y.csv,3pl,-1,,,1\n"
          "b,forms/x.csv,forms/y.csv,3pl,,|,,1\n"
          "c,forms/x.csv,forms/y.csv,3pl,,,;,1\n");
  const Called r = s.call({s.path("m.csv")});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find(":2: --D '-1': expected a positive number"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(":3: --sep '|': expected , or ; or tab"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(":4: --decimal ';': expected . or ,"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace vordex::testing
