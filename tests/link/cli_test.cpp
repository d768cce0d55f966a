// `vordex link` and the top-level command line as a user runs them: whole outputs compared with
// expected files, machine output alone on standard output, errors with their exit status and
// nothing written, and files that other commands must leave alone.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/version.h"
#include "e2e/e2e_util.h"

namespace vordex::link {
namespace {

namespace fs = std::filesystem;
using e2e::read_file;
using e2e::RunResult;

// Fixture paths start from the source directory compiled in as VORDEX_SOURCE_DIR, so the tests
// find them from whatever directory the test binary is started in.
fs::path data(const std::string& rel) { return fs::path(VORDEX_SOURCE_DIR) / "tests" / "link" / "data" / rel; }
fs::path expected(const std::string& rel) {
  return fs::path(VORDEX_SOURCE_DIR) / "tests" / "link" / "expected" / rel;
}

// Each pair is the name a file gets in the run's own directory and the fixture it comes from.
// Command lines below therefore say plain from.csv and to.csv, and those names appear as such in
// the pinned messages.
const std::vector<std::pair<std::string, fs::path>> kKb04 = {{"from.csv", data("kb04-3pl/from.csv")},
                                                            {"to.csv", data("kb04-3pl/to.csv")}};
// Every third item of the 36, twelve in all. The anchor counts below (12 JSON entries, 12 points
// per series in the picture) and the anchors column of the CSV row rest on this list.
const std::string kKbAnchors = "3,6,9,12,15,18,21,24,27,30,33,36";

// Runs the built binary through the shared end-to-end runner. With no second argument the two
// kKb04 files are there; a test that passes {} starts in an empty directory, which lets it show
// that a message was given without an input being read.
RunResult vordex(const std::vector<std::string>& args,
                 const std::vector<std::pair<std::string, fs::path>>& files = kKb04) {
  return e2e::run_vordex("", files, 60, VORDEX_BINARY, args);
}

// The valid base line most link tests share. Extra options go at the end, after --model and
// --anchors, so a test spells out just what it varies.
std::vector<std::string> kb04(std::vector<std::string> more) {
  std::vector<std::string> args = {"link", "from.csv", "to.csv", "--model", "3pl", "--anchors", kKbAnchors};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// A small well-formedness check: every element closed in order, attributes quoted, no stray '<' or '&'.
bool well_formed_xml(const std::string& s) {
  // The names of the elements still open, innermost last.
  std::vector<std::string> open;
  // The scan starts at the first <svg, since the XML declaration before it is no element and would
  // be pushed as one that is left open. A text without the declaration at its very start, or
  // without an svg element, is refused.
  std::size_t i = s.find("<svg");
  if (s.rfind("<?xml", 0) != 0 || i == std::string::npos) return false;
  while (i < s.size()) {
    if (s[i] == '&') {
      // When no ';' follows, semi is npos and the substring runs to the end of the text. That
      // matches none of the five names, so the function returns before i = semi + 1 could wrap
      // round to 0 and start the scan again.
      std::size_t semi = s.find(';', i);
      std::string ent = s.substr(i, semi - i + 1);
      // Just the five entities XML predefines pass; a numeric reference such as &#39; counts as a
      // failure here.
      if (ent != "&amp;" && ent != "&lt;" && ent != "&gt;" && ent != "&quot;" && ent != "&apos;") return false;
      i = semi + 1;
      continue;
    }
    // Plain text between tags is stepped over one character at a time.
    if (s[i] != '<') {
      ++i;
      continue;
    }
    // Finds the '>' that ends the tag. An odd count of quotes means the position is inside an
    // attribute value, so in <a t="x>y"> the first '>' is passed over and the second one ends the
    // tag.
    std::size_t end = i + 1, quotes = 0;
    while (end < s.size() && (s[end] != '>' || quotes % 2)) {
      if (s[end] == '"') ++quotes;
      // A '<' outside quotes before the tag has ended means the tag was not closed.
      if (s[end] == '<' && quotes % 2 == 0) return false;
      ++end;
    }
    // The text ran out inside a tag or inside a quoted value.
    if (end == s.size()) return false;
    std::string tag = s.substr(i + 1, end - i - 1);
    if (tag[0] == '/') {
      // A closing tag must name the innermost open element, which makes overlapping elements such
      // as <g><text></g></text> fail at the first closing tag.
      if (open.empty() || open.back() != tag.substr(1)) return false;
      open.pop_back();
    } else if (tag.back() != '/') {
      // The name ends at the first blank or line break; a tag without attributes has neither, and
      // substr then takes it whole. Self-closing tags do not get here, as they leave nothing open.
      open.push_back(tag.substr(0, tag.find_first_of(" \n")));
    }
    i = end + 1;
  }
  // Elements left open at the end of the text are a failure too.
  return open.empty();
}

TEST(LinkCommand, TheTableShowsEveryMethodGridAndConvergence) {
  // No --method is given, so this pins the default set of methods together with the symmetric
  // fits. The whole table is compared, and a change in spacing or in one printed digit fails it.
  RunResult r = vordex(kb04({"--symmetric"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, read_file(expected("kb04-3pl-table.txt")));
  // The points and weights are listed only when asked for.
  RunResult normal =
      vordex(kb04({"--points", "5", "--range", "-2:2", "--weights", "normal", "--method", "mm", "--verbose"}));
  // The weights are the normal density divided by its sum over the grid. The densities 0.053991,
  // 0.241971, 0.398942, 0.241971 and 0.053991 add up to 0.990866, and 0.398942 / 0.990866 =
  // 0.40262 in the middle.
  EXPECT_NE(normal.out.find("Grid: 5 points from -2 to 2, normal density weights summing to 1\n"
                            "  points  -2 -1 0 1 2\n"
                            "  weights 0.0544887 0.244201 0.40262 0.244201 0.0544887\n"),
            std::string::npos)
      << normal.out;
  RunResult brief = vordex(kb04({"--points", "5", "--range", "-2:2", "--weights", "normal", "--method", "mm"}));
  // The blank line and the table's header must follow the grid line at once, which leaves no room
  // for the points and weights lines that --verbose adds.
  EXPECT_NE(brief.out.find("Grid: 5 points from -2 to 2, normal density weights summing to 1\n\nmethod"),
            std::string::npos)
      << brief.out;
  RunResult help = vordex({"link", "--help"});
  EXPECT_EQ(help.status, 0);
  // Besides the options, the help must state the response functions as text, since they tell a
  // reader how D enters each model and that the nominal form has none.
  for (const char* option : {"--model", "--anchors", "--to-anchors", "--method", "--symmetric", "--points",
                             "--range", "--weights", "--from-metric", "--json", "--csv", "--out", "--plot", "--D VALUE",
                             "--from-D", "--to-D", "--pairs", "--strict-names", "--verbose", "--sep", "--decimal",
                             "P(theta) = c + (1 - c) / (1 + exp(-D a (theta - b)))",
                             "P(X >= k) = 1 / (1 + exp(-D a (theta - b_k)))",
                             "P(X = k) ~ exp(sum_{v<=k} D a (theta - b_v))   (pcm: a = 1)",
                             "P(X = k) = exp(a_k theta + c_k) / sum_h exp(a_h theta + c_h)   (no D)",
                             "P(X = k) = [exp(a_k theta + c_k) + d_k exp(a_0 theta + c_0)] / sum_h exp(a_h theta + c_h)"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

// The command registers only the options a line names: -h must still be help, and an option written
// --name=value must still be found and taken.
TEST(LinkCommand, DashHAndNameEqualsValueAreTakenAsTheLongForms) {
  RunResult help = vordex({"link", "--help"});
  RunResult h = vordex({"link", "-h"});
  EXPECT_EQ(h.status, 0);
  // Compared with the output of --help itself, not with a stored text, so the help can be reworded
  // without touching this test.
  EXPECT_EQ(h.out, help.out);
  // The same four options in both spellings. The value "-" is included because --json=- must still
  // mean standard output when it is joined to its name.
  RunResult split = vordex(kb04({"--method", "mm,hb", "--points", "5", "--weights", "normal", "--json", "-"}));
  RunResult joined = vordex(kb04({"--method=mm,hb", "--points=5", "--weights=normal", "--json=-"}));
  // The split form is the reference for the comparisons below, so the test stops here if that run
  // failed; two equal failures would otherwise look like agreement.
  ASSERT_EQ(split.status, 0) << split.err;
  EXPECT_EQ(joined.status, 0) << joined.err;
  EXPECT_EQ(joined.out, split.out);
  EXPECT_EQ(joined.err, split.err);
}

TEST(LinkCommand, MachineOutputAloneOnStandardOutput) {
  RunResult j = vordex(kb04({"--symmetric", "--weights", "normal", "--json", "-"}));
  ASSERT_EQ(j.status, 0) << j.err;
  nlohmann::json doc = nlohmann::json::parse(j.out);  // nothing but the document
  // The grid when neither --points nor --range is given: 41 points, which puts theta = 0 at index
  // 20.
  EXPECT_EQ(doc["grid"]["points"].size(), 41u);
  // The raw value 0.2 * 0.3989423 is 0.0797885; dividing by the sum of the weights, a little under
  // 1 because the grid stops short of the tails, gives 0.0797917. The tolerance of 1e-7 is tight
  // enough to tell the two apart.
  EXPECT_NEAR(doc["grid"]["weights"][20].get<double>(), 0.0797917, 1e-7);  // 0.2 phi(0)
  // The sizes are asserted before any indexing, so a short array ends the test here and not in an
  // access past its end.
  ASSERT_EQ(doc["anchors"].size(), 12u);
  // The second anchor of the list. Item identifiers are strings in the JSON even when they look
  // like numbers.
  EXPECT_EQ(doc["anchors"][1]["from"], "6");
  // The results are found by position: mean/mean comes first, the plain Stocking-Lord fit is at
  // index 3, and index 5 must hold a symmetric fit.
  ASSERT_EQ(doc["results"].size(), 6u);
  const auto& sl = doc["results"][3];
  EXPECT_EQ(sl["method"], "SL");
  EXPECT_EQ(sl["symmetric"], false);
  EXPECT_TRUE(sl["converged"].get<bool>());
  EXPECT_GT(sl["iterations"].get<int>(), 0);
  EXPECT_TRUE(doc["results"][0]["criterion"].is_null());  // mean/mean minimizes nothing
  EXPECT_EQ(doc["results"][5]["symmetric"], true);

  // The methods are asked for as sl,mm, and the rows must come in that order, not in the order of
  // the default set, where mean/mean is first.
  RunResult c = vordex(kb04({"--method", "sl,mm", "--csv", "-"}));
  ASSERT_EQ(c.status, 0) << c.err;
  std::vector<std::string> lines;
  // Cuts at each line break, with p at the start of a line and e at its end. Text after the last
  // break would not be collected, so the count of three (header and two methods) also needs the
  // last row to end with a line break.
  for (std::size_t p = 0, e; (e = c.out.find('\n', p)) != std::string::npos; p = e + 1)
    lines.push_back(c.out.substr(p, e - p));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0],
            "method,symmetric,A,K,criterion,iterations,gradient_norm,converged,se_A,se_K,cov_AK,replicates,"
            "replicates_failed,ci_A_low,ci_A_high,ci_K_low,ci_K_high,basic_A_low,basic_A_high,basic_K_low,basic_K_high,"
            "flagged,anchors,anchors_used");
  // Stocking-Lord comes out of an iterative minimisation, so its A is pinned to eight significant
  // digits and the rest of the row is left open. Mean/mean is plain arithmetic and is pinned whole
  // below.
  EXPECT_EQ(lines[1].rfind("SL,FALSE,1.1192494", 0), 0u) << lines[1];
  // Cells with nothing to report are empty, not 0 or NA: the criterion, the gradient norm and
  // everything from se_A to flagged. The iteration count is a true 0. Anchor lists are joined by
  // ';' so that they stay one cell in a comma-separated row.
  EXPECT_EQ(lines[2], "MM,FALSE,1.2172657185471505,-0.5571557360705561,,0,,TRUE,,,,,,,,,,,,,,,"
                      "3;6;9;12;15;18;21;24;27;30;33;36,3;6;9;12;15;18;21;24;27;30;33;36");
}

// 1PL items at slope 1 linked onto 1PL items that share the slope 0.8: A = 1 / 0.8 and, by mean/mean,
// K = mean TO b - A mean FROM b = 0.725 - 1.25 * 0.125. The FROM file has no slope column, so --out
// appends one: without it the items would read back at slope 1, off the TO scale.
TEST(LinkCommand, OutKeepsTheSlopeOfOneParameterItemsMovedOffOne) {
  RunResult r = vordex({"link", "from.csv", "to.csv", "--model", "1pl", "--method", "mm", "--out", "o.csv"},
                       {{"from.csv", data("onepl-shared/from.csv")}, {"to.csv", data("onepl-shared/to.csv")}});
  ASSERT_EQ(r.status, 0) << r.err;
  // K is 0.56875 and A is 1.25, so a FROM item at b = -1 moves to 1.25 * -1 + 0.56875 = -0.68125
  // and one at 0 moves to 0.56875. The slope becomes 1 / 1.25 = 0.8 for each item, and the new
  // column goes after the existing ones.
  EXPECT_EQ(r.file("o.csv"), "item,b,a\ni1,-0.68125,0.8\ni2,0.56875,0.8\ni3,1.81875,0.8\ni4,1.19375,0.8\n");
  // Onto itself nothing moves, and nothing is added.
  RunResult same = vordex({"link", "from.csv", "from.csv", "--model", "1pl", "--out", "same.csv"},
                          {{"from.csv", data("onepl-shared/from.csv")}});
  ASSERT_EQ(same.status, 0) << same.err;
  // The comparison is of text, so a number written back in another form, though equal in value,
  // would fail as well.
  EXPECT_EQ(same.file("same.csv"), read_file(data("onepl-shared/from.csv")));
}

TEST(LinkCommand, FilesOutTransformedItemsAndAPicture) {
  // All four outputs are asked for in one run, and none of them is "-", so the table must still go
  // to standard output. The FROM file is read on the logistic metric while --to-metric sets the
  // metric the slopes are written on.
  RunResult r = vordex(kb04({"--method", "mm,hb", "--to-metric", "normal", "--json", "r.json", "--csv", "r.csv",
                             "--out", "x-on-y.csv", "--plot", "p.svg"}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("HB "), std::string::npos);  // the table still on standard output
  nlohmann::json doc = nlohmann::json::parse(r.file("r.json"));
  // The results follow the order of --method, so index 1 is HB.
  double A = doc["results"][1]["A"], K = doc["results"][1]["K"];  // --out applies HB
  std::string out = r.file("x-on-y.csv");
  // The second line of the file, the first item: from just past the first line break up to the
  // next one.
  std::string first = out.substr(out.find('\n') + 1, out.find('\n', out.find('\n') + 1) - out.find('\n') - 1);
  // Item 1 of Form X is 0.54960,-1.79600,0.17510 on the logistic metric: slope a/A written on the
  // TO test's normal metric, b = A b + K, the lower asymptote unchanged, as read.
  std::size_t c1 = first.find(','), c2 = first.find(',', c1 + 1), c3 = first.find(',', c2 + 1);
  EXPECT_EQ(first.substr(0, c1), "1");
  // Two divisions: by A to move the slope onto the TO scale, and by 1.702 to go from the logistic
  // to the normal metric. The 1e-12 tolerance also needs the JSON and the item file to carry A and
  // K at nearly full double precision; values rounded for display would fail.
  EXPECT_NEAR(std::stod(first.substr(c1 + 1, c2 - c1 - 1)), 0.54960 / A / 1.702, 1e-12);
  EXPECT_NEAR(std::stod(first.substr(c2 + 1, c3 - c2 - 1)), A * -1.79600 + K, 1e-12);
  // Compared as text: the closing zero of 0.17510 would be lost if the value were parsed and
  // printed again.
  EXPECT_EQ(first.substr(c3 + 1), "0.17510");
  // All 36 items are transformed, not just the 12 anchors.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 37);  // header and every item
  std::string svg = r.file("p.svg");
  EXPECT_TRUE(well_formed_xml(svg));
  for (const char* label : {"theta (TO scale)", "expected anchor score", "TO difficulty b", "FROM slope a",
                            "FROM after HB", "FROM before"})
    EXPECT_NE(svg.find(label), std::string::npos) << label;
  // A visible title with both files and each method's A and K; legends on a background; a tip on
  // every anchor point (12 anchors, before and after each of two methods, in two panels).
  EXPECT_NE(svg.find(">Linking from.csv (FROM) onto to.csv (TO)</text>"), std::string::npos);
  char coefficients[128];
  // The expected title is built from the JSON of the same run, so the picture and the JSON must
  // agree on both methods' coefficients to four decimals.
  std::snprintf(coefficients, sizeof coefficients, ">MM A %.4f K %.4f;  HB A %.4f K %.4f</text>",
                doc["results"][0]["A"].get<double>(), doc["results"][0]["K"].get<double>(), A, K);
  EXPECT_NE(svg.find(coefficients), std::string::npos) << coefficients;
  EXPECT_NE(svg.find("fill=\"#f7f7f7\""), std::string::npos);
  std::size_t tips = 0;
  // Stepping one past each hit keeps find from returning the same one for ever.
  for (std::size_t at = 0; (at = svg.find("<title>anchor ", at)) != std::string::npos; ++at) ++tips;
  // Three series in each panel: before, after MM and after HB. The points before linking are drawn
  // once and not once per method, hence 12 * 3 * 2 = 72 and not 96.
  EXPECT_EQ(tips, 12u * 3 * 2);
  // The tip carries the item's own name: 27 is the ninth anchor of the list.
  EXPECT_NE(svg.find("<title>anchor 27, after HB: TO "), std::string::npos);
  // Mean/mean's points are squares: visible where they lie on another method's.
  EXPECT_NE(svg.find("<rect x=\""), std::string::npos);
  // The title must follow the attributes directly, which ties the colour to this marker and not to
  // a legend entry or a line of the same colour.
  EXPECT_NE(svg.find("fill=\"#0072B2\" stroke=\"none\"><title>anchor 3, after MM"), std::string::npos);
  // Each method's own shape: the element that carries a point's tip (a triangle has three corners).
  const auto marker_of = [&svg](const std::string& tip) {
    // The tip is a child of its marker, so the marker's opening tag ends right where the tip
    // begins. Searching back for '<' from there gives the start of that tag, and the text between
    // holds its name and attributes. The first panel's marker is the one found, as find stops at
    // the first hit.
    const std::size_t at = svg.find("><title>" + tip);
    if (at == std::string::npos) return std::string("no point ") + tip;
    const std::size_t start = svg.rfind('<', at);
    return svg.substr(start, at - start);
  };
  // rfind with position 0 can match at the very start and nowhere else, so a result of 0 means
  // "begins with".
  EXPECT_EQ(marker_of("anchor 3, after MM").rfind("<rect ", 0), 0u) << marker_of("anchor 3, after MM");
  const std::string hb = marker_of("anchor 3, after HB");
  // Asserted, because the corner list below is cut out at a fixed offset that makes sense just for
  // a polygon.
  ASSERT_EQ(hb.rfind("<polygon points=\"", 0), 0u) << hb;
  const std::size_t points = std::string("<polygon points=\"").size();
  const std::string corners = hb.substr(points, hb.find('"', points) - points);
  // Corners are separated by single blanks, so a triangle's three have two blanks between them.
  EXPECT_EQ(std::count(corners.begin(), corners.end(), ' '), 2) << hb;
  EXPECT_EQ(r.file("r.csv").substr(0, 7), "method,");
}

TEST(LinkCommand, AMethodWithoutAResultIsShownWrittenAndFailsTheStatus) {
  // One anchor: its difficulty has no spread, so mean/sigma has no slope; Haebara still fits.
  RunResult r = vordex({"link", "from.csv", "to.csv", "--model", "2pl", "--anchors", "5", "--method", "ms,hb",
                        "--json", "r.json"},
                       {{"from.csv", data("kb04-2pl/from.csv")}, {"to.csv", data("kb04-2pl/to.csv")}});
  // One method without a result is enough for exit status 1, even though Haebara converged. It is
  // not 2, the status of a wrong command line.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vordex link: warning: MS did not converge (the anchors do not determine it)\n");
  // The failed method keeps its row, with nan for both coefficients and NO under convergence, so a
  // reader of the table sees that it was tried.
  EXPECT_NE(r.out.find("MS                    nan          nan  -                      -  -              NO\n"),
            std::string::npos)
      << r.out;
  nlohmann::json doc = nlohmann::json::parse(r.file("r.json"));
  // JSON has no NaN, so what the table shows as nan must be null here.
  EXPECT_TRUE(doc["results"][0]["A"].is_null());
  EXPECT_FALSE(doc["results"][0]["converged"].get<bool>());
  // The failure of the first method must not stop or spoil the one after it.
  EXPECT_TRUE(doc["results"][1]["converged"].get<bool>());
}

// Every message pinned word for word (a message ending in "*" only up to there: it names a
// scratch path), with its exit status; nothing is written.
TEST(LinkCommand, WrongCommandLinesAndDataExitWithTheirStatusAndWriteNothing) {
  // The message is stored without the "vordex link: " in front, which the loop adds. Status 2 is
  // for a wrong command line, including what shows only against the items read, such as item 37 of
  // 36; status 1 is for files that cannot be opened, read or written.
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  } cases[] = {
      {{"link", "from.csv", "to.csv", "--anchors", "1-3"}, 2,
       "--model is required (or a model column in both item files): 1pl, 2pl, 3pl, graded, nominal, gpcm, pcm or mcm"},
      {{"link", "from.csv", "to.csv", "--model", "4pl", "--anchors", "1"}, 2,
       "--model '4pl': expected 1pl, 2pl, 3pl, graded, nominal, gpcm, pcm or mcm"},
      {{"link", "from.csv", "to.csv", "--model", "3pl", "--to-anchors", "1-3"}, 2,
       "--to-anchors pairs with --anchors, which is not given"},
      {{"link", "from.csv", "to.csv", "--model", "3pl", "--anchors", "30-40"}, 2,
       "--anchors: item 37 is beyond the 36 items of from.csv"},
      {{"link", "from.csv", "to.csv", "--model", "3pl", "--anchors", "1-5", "--to-anchors", "1-4"}, 2,
       "--anchors lists 5 items and --to-anchors 4: they pair in order, so the counts must agree"},
      {{"link", "from.csv", "to.csv", "--model", "3pl", "--anchors", "1,,2"}, 2,
       "--anchors '1,,2': an empty entry; expected numbers and ranges such as 1-12,15, or item names"},
      {{"link", "from.csv", "to.csv", "--model", "3pl", "--anchors", "5-2"}, 2, "--anchors '5-2': the range 5-2 runs downwards"},
      // An item listed twice: a repeat, a range ending where the next begins, overlapping ranges,
      // a number inside a later range; on either side.
      {{"link", "from.csv", "to.csv", "--model", "3pl", "--anchors", "3,3"}, 2, "--anchors '3,3': item 3 is listed twice"},
      {{"link", "from.csv", "to.csv", "--model", "3pl", "--anchors", "1-3,3"}, 2, "--anchors '1-3,3': item 3 is listed twice"},
      {{"link", "from.csv", "to.csv", "--model", "3pl", "--anchors", "1-5,2-4"}, 2,
       "--anchors '1-5,2-4': item 2 is listed twice"},
      {{"link", "from.csv", "to.csv", "--model", "3pl", "--anchors", "5,1-5"}, 2, "--anchors '5,1-5': item 5 is listed twice"},
      {{"link", "from.csv", "to.csv", "--model", "3pl", "--anchors", "1-4", "--to-anchors", "4-6,6"}, 2,
       "--to-anchors '4-6,6': item 6 is listed twice"},
      {{"link", "from.csv", "to.csv", "--model", "3pl", "--anchors", "1", "--bogus"}, 2,
       "--bogus is not an option\nRun 'vordex link --help' for the options."},
      {{"link", "from.csv", "to.csv", "--model", "3pl", "--anchors", "1", "--points", "1"}, 2,
       "--points '1': expected a whole number of ability points from 2 to 10000"},
      {{"link", "from.csv", "to.csv", "--model", "3pl", "--anchors", "1", "--range", "4:-4"}, 2,
       "--range '4:-4': LO must be below HI"},
      {{"link", "from.csv", "to.csv", "--model", "3pl", "--anchors", "1", "--method", "mm,xx"}, 2,
       "--method 'mm,xx': expected a list of mm, ms, hb, sl, mgm (such as mm,sl); 'xx' is none of them"},
      {{"link", "from.csv", "to.csv", "--model", "3pl", "--anchors", "1", "--method", "hb,mm,hb"}, 2,
       "--method 'hb,mm,hb': 'hb' is listed twice"},
      {{"link", "from.csv", "to.csv", "--model", "nominal", "--anchors", "1", "--method", "hb,sl"}, 2,
       "--method sl: Stocking-Lord compares expected scores, and nominal categories have no scores (use hb)"},
      {{"link", "from.csv", "to.csv", "--model", "nominal", "--anchors", "1", "--method", "ms"}, 2,
       "--method ms: mean/sigma is not defined for nominal items, whose categories have no difficulties to pool "
       "(use mm or hb)"},
      {{"link", "from.csv", "to.csv", "--model", "3pl", "--anchors", "1", "--method", "mm", "--symmetric"}, 2,
       "--symmetric applies to hb and sl, and --method lists neither"},
      {{"link", "from.csv", "to.csv", "--model", "3pl", "--anchors", "1", "--screen", "mad"}, 2,
       "--screen 'mad': expected robust-z or robust-z:CUT with a positive CUT, such as robust-z:2.5"},
      {{"link", "from.csv", "to.csv", "--model", "3pl", "--anchors", "1", "--se", "x"}, 2,
       "--se 'x': expected jackknife, bootstrap or delta"},
      {{"link", "from.csv", "to.csv", "--model", "3pl", "--anchors", "1", "--bootstrap", "1"}, 2,
       "--bootstrap '1': expected a whole number of bootstrap samples from 2 to 100000"},
      {{"link", "from.csv", "to.csv", "--model", "3pl", "--anchors", "1", "--json", "-", "--csv", "-"}, 2,
       "--json - and --csv - both ask for standard output"},
      {{"link", "from.csv", "to.csv", "--model", "3pl", "--anchors", "1", "--out", "from.csv"}, 2,
       "--out from.csv would overwrite an item file"},
      {{"link", "from.csv", "to.csv", "--model", "3pl", "--anchors", "1", "--from-format", "(3F10.5"}, 2,
       "--from-format '(3F10.5': The format ends before its closing right parenthesis (or inside a quoted text). "
       "(error 2529)"},
      {{"link", "from.csv", "to.csv", "--model", "nominal", "--anchors", "1", "--to-format", "(2F10.5)"}, 2,
       "--categories is needed: the category counts of nominal items read with a format"},
      {{"link", "from.csv", "to.csv", "--model", "nominal", "--anchors", "1", "--to-format", "(2F10.5)",
        "--categories", "to.csv"}, 2,
       "--to-form is needed for nominal items read with a format: lumdar (one record per category) or multilog "
       "(contrasts, one record per item)"},
      {{"link", "from.csv", "to.csv", "--model", "graded", "--anchors", "1", "--categories", "c.csv"}, 2,
       "--categories applies to graded and nominal items read with --from-format or --to-format"},
      {{"link", "from.csv", "to.csv", "--model", "3pl", "--anchors", "1", "--from-format", "(3F10.5)"}, 1,
       "from.csv: reading with (3F10.5) failed: invalid character in a numeric field: record 1 of '*"},
      {{"link", "missing.csv", "to.csv", "--model", "3pl", "--anchors", "1"}, 1,
       "missing.csv: cannot be opened: the file does not exist"},
      {{"link", "from.csv", "to.csv", "--model", "graded", "--anchors", "1"}, 1,
       "from.csv:1: the header has no column b1; expected columns item,a,b1,...,bk (the lines were split at ','; "
       "--sep and --decimal set the separator and decimal mark)"},
      {{"link", "from.csv", "to.csv", "--model", "3pl", "--anchors", "1", "--json", "no/such/dir/r.json"}, 1,
       "--json no/such/dir/r.json: cannot be written: no temporary file beside it (No such file or directory)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args = c.args;
    bool to_stdout = false;
    // A line that already sends something to standard output is run as it stands: a second --csv
    // would change what the --json - and --csv - case tests.
    for (const std::string& a : args) to_stdout = to_stdout || a == "-";
    // The others also ask for csv.out and plot.out (opt + 2 skips the two dashes). Without these
    // requests, finding nothing written would prove little. In the case of the unwritable --json
    // path, it shows that one failed output leaves none of the others behind.
    if (!to_stdout)
      for (const char* opt : {"--csv", "--plot"}) args.insert(args.end(), {opt, std::string(opt + 2) + ".out"});
    RunResult r = vordex(args);
    EXPECT_EQ(r.status, c.status);
    const std::string message = "vordex link: " + std::string(c.message);
    // The '*' itself is left out of the comparison, and so is whatever standard error holds from
    // that position on.
    if (message.back() == '*')
      EXPECT_EQ(r.err.substr(0, message.size() - 1), message.substr(0, message.size() - 1));
    else
      EXPECT_EQ(r.err, message + "\n");
    EXPECT_EQ(r.out, "");
    // Looks at what is really in the run's directory, so a leftover temporary file is caught as
    // well as a finished output.
    for (const auto& entry : fs::directory_iterator(r.dir)) {
      std::string name = entry.path().filename();
      EXPECT_TRUE(name == "from.csv" || name == "to.csv") << "written: " << name;
    }
  }
}

TEST(TopLevel, HelpVersionAndWrongArgumentsTouchNoFile) {
  const std::string listing = "a listing of an earlier run\r\n";
  // The process number keeps test processes running at the same time out of each other's
  // directory.
  const fs::path dir = fs::temp_directory_path() / ("vordex-top-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // Stands for the result of an earlier run. Its bytes, carriage return included, are compared
  // again after each command.
  e2e::write_file(dir / "VORDEXNP.OUT", listing);
  // Here out and err are looked for inside the output, not compared whole, so a case needs to give
  // just the telling part of a long help text.
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* out;
    const char* err;
  } cases[] = {
      {{"--help"}, 0, "vordex < answers.txt", ""},
      {{"--version"}, 0, "vordex " VORDEX_VERSION "\n", ""},
      {{"link", "--help"}, 0, "vordex link", ""},
      {{"--bogus"}, 2, "", "vordex: unknown argument '--bogus'"},
      {{"batch"}, 2, "", "vordex batch: MANIFEST is required"},
      {{"batch", "--help"}, 0, "vordex batch", ""},
      {{"help"}, 0, "vordex < answers.txt", ""},
      {{"link", "--version"}, 0, "vordex " VORDEX_VERSION "\n", ""},
      {{"batch", "--version"}, 0, "vordex " VORDEX_VERSION "\n", ""},
      {{"equate", "--version"}, 0, "vordex " VORDEX_VERSION "\n", ""},
      {{"chain", "--version"}, 0, "vordex " VORDEX_VERSION "\n", ""},
      {{"convert", "--version"}, 0, "vordex " VORDEX_VERSION "\n", ""},
      // Command-line errors in the house wording; an unknown option names the nearest known one.
      {{"link", "from.csv", "to.csv", "--weigths", "normal"}, 2, "",
       "vordex link: --weigths is not an option; did you mean --weights?\n"},
      {{"link", "from.csv", "to.csv", "--strict-name"}, 2, "",
       "vordex link: --strict-name is not an option; did you mean --strict-names?\n"},
      {{"link", "from.csv", "to.csv", "--zzzzzz"}, 2, "", "vordex link: --zzzzzz is not an option\n"},
      {{"link", "from.csv", "to.csv", "extra.csv"}, 2, "",
       "vordex link: more arguments than the command takes: 'extra.csv'\n"},
      {{"batch", "m.csv", "--jobs", "abc"}, 2, "", "vordex batch: --jobs: 'abc' is not a whole number\n"},
      {{"batch", "m.csv", "--resum"}, 2, "", "vordex batch: --resum is not an option; did you mean --resume?\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    // The old listing is the sole file provided. from.csv and m.csv do not exist, so the expected
    // messages can appear only if the command line is judged before any file is opened.
    RunResult r = vordex(c.args, {{"VORDEXNP.OUT", dir / "VORDEXNP.OUT"}});
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.file("VORDEXNP.OUT"), listing);
    // Together with the content check above: the listing is neither changed nor joined by a new
    // file.
    EXPECT_EQ(std::distance(fs::directory_iterator(r.dir), fs::directory_iterator()), 1);
  }
  // The loop uses EXPECT and not ASSERT, so a failing case does not return from the test before
  // this cleanup.
  fs::remove_all(dir);
}

// `vordex equate` and `vordex chain` answer a misspelt option as link does: the nearest of the
// command's own options (equate's among all of them, though it registers only the ones a line
// names), the whole message on standard error, exit 2, nothing read or written.
TEST(CommandLines, EquateAndChainNameTheNearestOfTheirOwnOptions) {
  // Stores the middle of the message; the loop adds the command's name in front and the pointer to
  // its help behind. A joined argument is quoted whole, value included, yet the suggestion goes by
  // its name: --plto=p.svg leads to --plot.
  struct Case {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"equate", "from.csv", "to.csv", "--methd", "tse"}, "--methd is not an option; did you mean --method?"},
      {{"equate", "from.csv", "to.csv", "--link-metod", "sl"}, "--link-metod is not an option; did you mean --link-method?"},
      {{"equate", "from.csv", "to.csv", "--model", "3pl", "--anchor", "1-3"},
       "--anchor is not an option; did you mean --anchors?"},
      {{"equate", "from.csv", "to.csv", "--plto=p.svg"}, "--plto=p.svg is not an option; did you mean --plot?"},
      {{"equate", "from.csv", "to.csv", "--zzzzzz"}, "--zzzzzz is not an option"},
      {{"equate", "from.csv", "to.csv", "--paths", "average"}, "--paths is not an option"},  // chain's, not equate's
      {{"equate", "from.csv", "to.csv", "more.csv"}, "more arguments than the command takes: 'more.csv'"},
      {{"chain", "plan.csv", "--bse", "X"}, "--bse is not an option; did you mean --base?"},
      {{"chain", "plan.csv", "--path", "average"}, "--path is not an option; did you mean --paths?"},
      {{"chain", "plan.csv", "--symetric"}, "--symetric is not an option; did you mean --symmetric?"},
      {{"chain", "plan.csv", "--wieghts", "normal"}, "--wieghts is not an option; did you mean --weights?"},
      {{"chain", "plan.csv", "--link-method", "sl"}, "--link-method is not an option"},  // equate's, not chain's
      {{"chain", "plan.csv", "more.csv"}, "more arguments than the command takes: 'more.csv'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    // The empty list replaces the default files. The inputs named on these lines are absent, so an
    // attempt to read one would give a different message.
    RunResult r = vordex(c.args, {});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "vordex " + c.args[0] + ": " + c.err + "\nRun 'vordex " + c.args[0] + " --help' for the options.\n");
    // Nothing was provided, so an empty directory means nothing was written.
    EXPECT_EQ(std::distance(fs::directory_iterator(r.dir), fs::directory_iterator()), 0);
  }
}

// The conventions a run takes that are not vordex's own are named in the table and the JSON: the
// whole profile of --compat, less what an option given overrides; none, and no key, by default.
TEST(LinkCommand, TheTableAndTheJsonNameTheConventionsTaken) {
  // An overridden entry leaves the list: with plink, --points 41 and --moment-categories leave-out
  // remove "points 40" and "moment-categories pool" and keep the other four. Gauss-Hermite weights
  // are named when a profile brings them, but not when asked for directly, while --sl-categories
  // position is named even on its own.
  struct Case {
    std::vector<std::string> options;
    const char* json;   // the conventions key, "" for none
    const char* table;  // the table's line, "" for none
  } cases[] = {
      {{}, "", ""},
      {{"--compat", "plink"},
       R"("conventions":["compat plink","points 40","moment-categories pool","sl-categories position","mcm-latent include","mcm-shares as-given"])",
       "Conventions: compat plink, points 40, moment-categories pool, sl-categories position, mcm-latent include, "
       "mcm-shares as-given\n"},
      {{"--compat", "plink", "--points", "41", "--moment-categories", "leave-out"},
       R"("conventions":["compat plink","sl-categories position","mcm-latent include","mcm-shares as-given"])", ""},
      {{"--compat", "equateirt"}, R"("conventions":["compat equateirt","weights gauss-hermite","points 30"])",
       "Grid: 30 points from -9.70624 to 9.70624, the Gauss-Hermite nodes and weights of the standard normal\n"
       "Conventions: compat equateirt, weights gauss-hermite, points 30\n"},
      {{"--sl-categories", "position"}, R"("conventions":["sl-categories position"])", ""},
      {{"--weights", "gauss-hermite", "--points", "12"}, "", "Grid: 12 points from"},
  };
  // Each set of options runs twice, first for the table and then with --json - added to the same
  // arguments.
  for (const Case& c : cases) {
    std::vector<std::string> args = kb04({"--method", "mm"});
    args.insert(args.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(args.back());
    RunResult table = vordex(args);
    EXPECT_EQ(table.status, 0) << table.err;
    // The table must have a Conventions line exactly when the JSON has the key, so this is checked
    // even in the cases that give no table text to look for.
    EXPECT_EQ(table.out.find("Conventions:") != std::string::npos, *c.json != 0) << table.out;
    if (*c.table) EXPECT_NE(table.out.find(c.table), std::string::npos) << table.out;
    args.insert(args.end(), {"--json", "-"});
    RunResult json = vordex(args);
    EXPECT_EQ(json.status, 0) << json.err;
    // The key is matched as raw text, which pins the order of the entries as well as their
    // wording.
    if (*c.json) EXPECT_NE(json.out.find(c.json), std::string::npos) << json.out;
    else EXPECT_EQ(json.out.find("conventions"), std::string::npos) << json.out;
  }
  // Gauss-Hermite has no range.
  RunResult r = vordex(kb04({"--weights", "gauss-hermite", "--range", "-3:3"}));
  // The nodes follow from the number of points alone, 30 of them reaching 9.70624 either way, so a
  // range given beside them is refused as a wrong command line and not silently dropped.
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--range does not apply to --weights gauss-hermite"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace vordex::link
