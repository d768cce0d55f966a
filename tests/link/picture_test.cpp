// The pictures and report pages of link, equate and chain as a reader of a report meets them:
// rendered to PNG by librsvg at their stated sizes, and the pages opened in headless Chromium with
// their tables read back from what the browser built.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <unistd.h>
#include <sys/wait.h>
#include <string>
#include <vector>

#include "e2e/e2e_util.h"
#include "support/scratch.h"

namespace vordex::link {
namespace {

namespace fs = std::filesystem;
using e2e::RunResult;

fs::path source(const std::string& rel) { return fs::path(VORDEX_SOURCE_DIR) / "tests" / rel; }
const std::string kKbAnchors = "3,6,9,12,15,18,21,24,27,30,33,36";

RunResult vordex(const std::vector<std::string>& args,
                 const std::vector<std::pair<std::string, fs::path>>& files = {}) {
  return e2e::run_vordex("", files, 120, VORDEX_BINARY, args);
}

// The Kolen & Brennan forms named by their full paths, as a user in another folder names them.
std::vector<std::string> kb04(std::vector<std::string> more) {
  std::vector<std::string> args = {"link", source("link/data/kb04-3pl/from.csv").string(),
                                   source("link/data/kb04-3pl/to.csv").string(), "--model", "3pl", "--anchors",
                                   kKbAnchors};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

std::size_t count(const std::string& s, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = s.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

// A command's standard output and its status, run in `dir`.
std::pair<int, std::string> shell(const std::string& command, const fs::path& dir) {
  const std::string line = "cd '" + dir.string() + "' && " + command + " 2>&1";
  std::string out;
  FILE* p = popen(line.c_str(), "r");
  if (!p) return {-1, "cannot start: " + command};
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int status = pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

double attribute(const std::string& svg, const std::string& name) {
  std::smatch m;
  const std::regex re("<svg [^>]*" + name + "=\"([0-9.]+)\"");
  return std::regex_search(svg, m, re) ? std::stod(m[1]) : -1;
}

// The width and height a PNG file's header gives.
std::pair<unsigned, unsigned> png_size(const fs::path& file) {
  const std::string b = e2e::read_file(file);
  if (b.size() < 24 || b.compare(1, 3, "PNG") != 0) return {0, 0};
  auto be = [&](std::size_t at) {
    return unsigned((unsigned char)b[at]) << 24 | unsigned((unsigned char)b[at + 1]) << 16 |
           unsigned((unsigned char)b[at + 2]) << 8 | unsigned((unsigned char)b[at + 3]);
  };
  return {be(16), be(20)};
}

TEST(Pictures, LinkPanelsShareOneLegendInColoursLineTypesAndShapesOfTheirOwn) {
  RunResult r = vordex(kb04({"--symmetric", "--plot", "p.svg"}));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string svg = r.file("p.svg");
  // The files by their base names, not the folders they sit in.
  EXPECT_NE(svg.find(">Linking from.csv (FROM) onto to.csv (TO)</text>"), std::string::npos);
  EXPECT_EQ(svg.find(VORDEX_SOURCE_DIR), std::string::npos);
  for (const char* heading : {"Anchor characteristic curves (TO scale)", "FROM curve minus TO curve",
                              "Anchor difficulties", "Anchor slopes"})
    EXPECT_EQ(count(svg, std::string(">") + heading + "</text>"), 1u) << heading;
  // One legend: every entry once, however many panels draw it.
  for (const char* entry : {"TO", "FROM before", "FROM after MM", "FROM after MS", "FROM after HB", "FROM after SL",
                            "FROM after HB symmetric", "FROM after SL symmetric", "identity"})
    EXPECT_EQ(count(svg, std::string(">") + entry + "</text>"), 1u) << entry;
  // Okabe-Ito colours, and a line type of each method's own (colour alone does not tell HB from
  // SL under deuteranopia).
  for (const char* colour : {"#0072B2", "#E69F00", "#009E73", "#D55E00"})
    EXPECT_NE(svg.find(std::string("stroke=\"") + colour + "\""), std::string::npos) << colour;
  for (const char* old : {"#2ca02c", "#d62728", "#1f77b4", "#ff7f0e"}) EXPECT_EQ(svg.find(old), std::string::npos);
  const std::regex dashed("<polyline [^>]*stroke=\"(#[0-9A-F]+)\"[^>]*stroke-dasharray=\"([0-9,]+)\"");
  std::set<std::string> styles;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), dashed); it != std::sregex_iterator(); ++it)
    styles.insert((*it)[1].str() + " " + (*it)[2].str());
  EXPECT_TRUE(styles.count("#0072B2 9,3") && styles.count("#D55E00 12,3,3,3") && styles.count("#D55E00 3,2"))
      << styles.size();
  EXPECT_NE(svg.find("<polyline points=\"") , std::string::npos);

  // Names given for the picture replace the files' names.
  RunResult named = vordex(kb04({"--plot", "p.svg", "--label-from", "Form X", "--label-to", "Form Y & Z"}));
  ASSERT_EQ(named.status, 0) << named.err;
  EXPECT_NE(named.file("p.svg").find(">Linking Form X (FROM) onto Form Y &amp; Z (TO)</text>"), std::string::npos);
}

TEST(Pictures, LinkDifferencePanelIsTheFromCurveMinusTheToCurve) {
  // One anchor, a 1PL line of known shape: after MM (A = 1, K = b_TO - b_FROM) the curves agree,
  // so the difference panel's MM line lies on zero while FROM before is the 1PL difference.
  test_support::ScratchDir dir;
  std::ofstream(dir.path() / "from.csv") << "item,b\nI1,0.0\n";
  std::ofstream(dir.path() / "to.csv") << "item,b\nI1,1.0\n";
  RunResult run = vordex({"link", (dir.path() / "from.csv").string(), (dir.path() / "to.csv").string(), "--model",
                          "1pl", "--method", "mm", "--plot", "p.svg", "--range", "-2:2"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string svg = run.file("p.svg");
  // MM's two lines: the curve, and its difference, whose points all lie at the zero line's height.
  const std::regex mm("<polyline points=\"([^\"]+)\" fill=\"none\" stroke=\"#0072B2\"");
  std::vector<std::string> lines;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), mm); it != std::sregex_iterator(); ++it)
    lines.push_back((*it)[1]);
  ASSERT_EQ(lines.size(), 2u);
  std::set<std::string> heights;
  std::istringstream pts(lines[1]);
  for (std::string p; pts >> p;) heights.insert(p.substr(p.find(',') + 1));
  EXPECT_EQ(heights.size(), 1u) << lines[1].substr(0, 200);
  // FROM before is not on it: its difference runs up and down.
  const std::regex before("<polyline points=\"([^\"]+)\" fill=\"none\" stroke=\"#999999\"");
  std::vector<std::string> grey;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), before); it != std::sregex_iterator(); ++it)
    grey.push_back((*it)[1]);
  ASSERT_EQ(grey.size(), 2u);
  std::set<std::string> moving;
  std::istringstream gp(grey[1]);
  for (std::string p; gp >> p;) moving.insert(p.substr(p.find(',') + 1));
  EXPECT_GT(moving.size(), 10u);
}

TEST(Pictures, MultipleChoiceAnchorsShowTheirCategoryCurvesAndSayWhatIsLeftOut) {
  // The multiple-choice items of the all-models forms, on their own.
  test_support::ScratchDir dir;
  for (const char* side : {"from", "to"}) {
    std::ifstream in(source(std::string("link/data/mixed/all-models/") + side + ".csv"));
    std::ofstream out(dir.path() / (std::string(side) + ".csv"));
    std::string line;
    for (bool first = true; std::getline(in, line); first = false)
      if (first || line.find(",mcm,") != std::string::npos) out << line << "\n";
  }
  RunResult r = vordex({"link", (dir.path() / "from.csv").string(), (dir.path() / "to.csv").string(), "--method",
                        "hb", "--plot", "p.svg"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string svg = r.file("p.svg");
  EXPECT_EQ(svg.find("expected anchor score"), std::string::npos);
  EXPECT_NE(svg.find(">Anchor category curves on the grid</text>"), std::string::npos);
  EXPECT_NE(svg.find(">No location panel: the nominal and multiple-choice anchors have no locations to compare"),
            std::string::npos);
  EXPECT_NE(svg.find(">No slope panel:"), std::string::npos);
  // Every category of every anchor at 21 points, before and after: 6 anchors of 3 to 6 categories.
  EXPECT_GT(count(svg, "<polygon"), 21u * 6 * 3);
}

TEST(Pictures, EquateShowsStandardErrorBandsAndKolensRegion) {
  const fs::path kb = source("equate/data/kb04");
  const std::vector<std::string> args = {"equate", (kb / "from.csv").string(), (kb / "to.csv").string(),
                                         "--model", "3pl", "--D", "1.7", "--link-method", "ms", "--anchors",
                                         "3,6,9,12,15,18,21,24,30,33,36", "--pop1", (kb / "pop-book.csv").string(),
                                         "--synthetic", "1,0", "--plot", "e.svg"};
  RunResult plain = vordex(args);
  ASSERT_EQ(plain.status, 0) << plain.err;
  const std::string without = plain.file("e.svg");
  EXPECT_EQ(without.find("fill-opacity"), std::string::npos);  // no SE, no band
  EXPECT_NE(without.find(">Kolen&apos;s interpolation</text>"), std::string::npos);
  EXPECT_NE(without.find(">Equating from.csv onto to.csv</text>"), std::string::npos);

  std::vector<std::string> se = args;
  se.insert(se.end(), {"--se", "bootstrap", "--bootstrap", "20", "--csv", "e.csv"});
  RunResult r = vordex(se);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string svg = r.file("e.svg");
  // Both methods' bands, in the conversion and the difference panel; one legend entry each.
  EXPECT_EQ(count(svg, "fill-opacity=\"0.22\" stroke=\"none\"/>"), 4u + 2u);  // four bands, two legend swatches
  EXPECT_EQ(count(svg, ">true score ± 1 SE</text>"), 1u);
  EXPECT_EQ(count(svg, ">observed score ± 1 SE</text>"), 1u);

  // The true-score band of the conversion panel spans the equivalent ± 1 SE of the CSV: its height
  // at each score, in the panel's units (read off the conversion line itself), is 2 SE.
  std::vector<std::pair<double, double>> tse;  // equivalent, se by score
  std::istringstream csv(r.file("e.csv"));
  for (std::string line; std::getline(csv, line);) {
    if (line.rfind("tse,", 0) != 0) continue;
    std::vector<std::string> c;
    std::stringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) c.push_back(cell);
    tse.push_back({std::stod(c[3]), c.size() > 10 && !c[10].empty() ? std::stod(c[10]) : -1});
  }
  auto points = [](const std::string& text) {
    std::vector<std::pair<double, double>> p;
    std::istringstream in(text);
    for (std::string xy; in >> xy;) p.push_back({std::stod(xy), std::stod(xy.substr(xy.find(',') + 1))});
    return p;
  };
  std::smatch m;
  ASSERT_TRUE(std::regex_search(svg, m, std::regex("<polyline points=\"([^\"]+)\" fill=\"none\" stroke=\"#0072B2\"")));
  const auto line = points(m[1]);
  ASSERT_TRUE(std::regex_search(svg, m, std::regex("<polygon points=\"([^\"]+)\" fill=\"#0072B2\" fill-opacity")));
  const auto band = points(m[1]);
  ASSERT_EQ(line.size(), tse.size());
  ASSERT_EQ(band.size(), 2 * tse.size());  // every score has a standard error here
  const double per_unit = (line.front().second - line.back().second) / (tse.back().first - tse.front().first);
  for (std::size_t k = 0; k < tse.size(); ++k) {
    const double low = band[k].second, high = band[band.size() - 1 - k].second;
    EXPECT_NEAR((low - high) / per_unit, 2 * tse[k].second, 0.03) << "score " << k;
    EXPECT_NEAR((low + high) / 2, line[k].second, 0.02) << "score " << k;
  }
}

TEST(Pictures, ChainShowsEachFormsConstantsWithTheirIntervals) {
  const fs::path plan = source("chain/data/six-forms-3pl/plan.csv");
  RunResult r = vordex({"chain", plan.string(), "--model", "3pl", "--method", "mm,sl", "--se", "bootstrap",
                        "--bootstrap", "30", "--plot", "c.svg", "--json", "c.json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string svg = r.file("c.svg");
  const nlohmann::json doc = nlohmann::json::parse(r.file("c.json"));
  EXPECT_NE(svg.find(">Slope A onto the base</text>"), std::string::npos);
  EXPECT_NE(svg.find(">Intercept K onto the base</text>"), std::string::npos);
  // Each form by each method, in both panels, its tip giving its constants.
  EXPECT_EQ(count(svg, "<title>G5, MM: A "), 2u);
  EXPECT_EQ(count(svg, "<title>G8, SL: A "), 2u);
  // The G5 tip gives the JSON's constants.
  int found = 0;
  for (const auto& row : doc["forms"]) {
    if (row["form"] != "G5" || row["method"] != "MM") continue;
    ++found;
    char tip[96];
    std::snprintf(tip, sizeof tip, "<title>G5, MM: A %.4f, K %.4f</title>", row["A"].get<double>(),
                  row["K"].get<double>());
    EXPECT_EQ(count(svg, tip), 2u) << tip;
  }
  EXPECT_EQ(found, 1);
  for (const char* form : {"G3", "G4", "G5", "G6", "G7", "G8"})
    EXPECT_EQ(count(svg, std::string(">") + form + "</text>"), 2u) << form;  // along both x axes
  // Intervals: three lines (the bar and its two ends) for every form but the base, per method and panel.
  EXPECT_GE(count(svg, "<line "), 3u * 5 * 2 * 2);
}

TEST(Pictures, EveryPictureRendersAtItsStatedSize) {
  const fs::path plan = source("chain/data/six-forms-3pl/plan.csv");
  const fs::path kb = source("equate/data/kb04");
  struct Case {
    std::vector<std::string> args;
    double width, height;  // 0: any height
  } cases[] = {
      {kb04({"--plot", "p.svg"}), 960, 0},
      {kb04({"--plot", "p.svg", "--plot-size", "slide"}), 1600, 900},
      {{"equate", (kb / "from.csv").string(), (kb / "to.csv").string(), "--model", "3pl", "--anchors", "3,6,9",
        "--plot", "p.svg", "--plot-size", "slide"},
       1600, 900},
      {{"chain", plan.string(), "--model", "3pl", "--method", "mm", "--plot", "p.svg"}, 960, 0},
  };
  for (const Case& c : cases) {
    RunResult r = vordex(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string svg = r.file("p.svg");
    EXPECT_EQ(attribute(svg, "width"), c.width) << c.args[0];
    if (c.height > 0) EXPECT_EQ(attribute(svg, "height"), c.height) << c.args[0];
    const auto [status, out] = shell("rsvg-convert p.svg -o p.png", r.dir);
    ASSERT_EQ(status, 0) << "rsvg-convert (Debian's librsvg2-bin, installed by make test): " << out;
    const auto [w, h] = png_size(r.dir / "p.png");
    EXPECT_EQ(double(w), attribute(svg, "width")) << c.args[0];
    EXPECT_EQ(double(h), attribute(svg, "height")) << c.args[0];
    EXPECT_GT(fs::file_size(r.dir / "p.png"), 20'000u) << c.args[0];  // drawn, not blank
  }
}

// Chromium's rendering of a page, as its DOM after loading; the browser's own log beside it.
std::pair<std::string, std::string> browse(const fs::path& page, const fs::path& dir) {
  std::string flags =
      "--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking "
      "--disable-component-update --disable-sync --enable-logging=stderr --v=0 --user-data-dir=" +
      (dir / "profile").string();
  if (geteuid() == 0) flags += " --no-sandbox";  // the browser refuses to start as root without it
  const auto [status, log] = shell("chromium " + flags + " --dump-dom 'file://" + page.string() +
                                       "' > dom.html 2> browser.log; echo status $?",
                                   dir);
  (void)status;
  return {e2e::read_file(dir / "dom.html"), e2e::read_file(dir / "browser.log") + log};
}

std::vector<std::vector<std::string>> table_rows(const std::string& dom, std::size_t table) {
  std::vector<std::vector<std::string>> rows;
  std::size_t at = 0;
  for (std::size_t t = 0; t <= table; ++t) at = dom.find("<table>", at + 1);
  if (at == std::string::npos) return rows;
  const std::string body = dom.substr(at, dom.find("</table>", at) - at);
  const std::regex row("<tr>(.*?)</tr>"), cell("<t[hd][^>]*>(.*?)</t[hd]>");
  for (auto it = std::sregex_iterator(body.begin(), body.end(), row); it != std::sregex_iterator(); ++it) {
    const std::string r = (*it)[1];
    std::vector<std::string> cells;
    for (auto c = std::sregex_iterator(r.begin(), r.end(), cell); c != std::sregex_iterator(); ++c)
      cells.push_back((*c)[1]);
    rows.push_back(cells);
  }
  return rows;
}

TEST(ReportPage, OpensInChromiumWithItsTablesDigestsAndPicture) {
  RunResult r = vordex(kb04({"--report", "r.html", "--csv", "r.csv", "--se", "jackknife"}));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string html = r.file("r.html");
  // Self-contained: no script, nothing fetched.
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("http"), html.find("http://www.w3.org/2000/svg"));
  const auto [dom, log] = browse(r.dir / "r.html", r.dir);
  ASSERT_NE(dom.find("<h1>Linking from.csv onto to.csv</h1>"), std::string::npos) << log;
  EXPECT_EQ(log.find("CONSOLE"), std::string::npos) << log;
  EXPECT_EQ(log.find("Failed to load"), std::string::npos) << log;
  EXPECT_NE(dom.find("<svg"), std::string::npos);

  // The inputs' digests, as sha256sum gives them.
  const auto inputs = table_rows(dom, 0);
  ASSERT_EQ(inputs.size(), 3u);
  const auto [status, sum] = shell("sha256sum '" + source("link/data/kb04-3pl/from.csv").string() + "'", r.dir);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(inputs[1][0], "FROM items");
  EXPECT_EQ(inputs[1][3], "<code>" + sum.substr(0, 64) + "</code>");

  // The results table, as the browser built it, holds the CSV's cells.
  const auto results = table_rows(dom, 2);
  std::istringstream csv(r.file("r.csv"));
  std::vector<std::string> lines;
  for (std::string l; std::getline(csv, l);) lines.push_back(l);
  ASSERT_EQ(results.size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string first = lines[i].substr(0, lines[i].find(','));
    const std::size_t c2 = lines[i].find(',', lines[i].find(',', lines[i].find(',') + 1) + 1);
    const std::string A = lines[i].substr(lines[i].find(',', lines[i].find(',') + 1) + 1,
                                          c2 - lines[i].find(',', lines[i].find(',') + 1) - 1);
    EXPECT_EQ(results[i][0], first);
    EXPECT_EQ(results[i][2], A) << i;
  }
}

TEST(ReportPage, EquateAndChainPagesHoldTheirTables) {
  const fs::path kb = source("equate/data/kb04");
  RunResult e = vordex({"equate", (kb / "from.csv").string(), (kb / "to.csv").string(), "--model", "3pl",
                        "--anchors", "3,6,9,12,15,18,21,24,30,33,36", "--pop1", (kb / "pop-book.csv").string(),
                        "--report", "e.html"});
  ASSERT_EQ(e.status, 0) << e.err;
  const auto [edom, elog] = browse(e.dir / "e.html", e.dir);
  const auto inputs = table_rows(edom, 0);
  ASSERT_EQ(inputs.size(), 4u) << elog;  // header, FROM, TO, the population file
  EXPECT_EQ(inputs[3][0], "population 1");
  EXPECT_EQ(table_rows(edom, 2).size(), 1u + 2 * 37);  // header, then tse and ose for scores 0 ... 36

  const fs::path plan = source("chain/data/six-forms-3pl/plan.csv");
  RunResult c = vordex({"chain", plan.string(), "--model", "3pl", "--method", "mm", "--report", "c.html"});
  ASSERT_EQ(c.status, 0) << c.err;
  const auto [cdom, clog] = browse(c.dir / "c.html", c.dir);
  EXPECT_EQ(table_rows(cdom, 0).size(), 1u + 1 + 6) << clog;  // header, the plan, six forms' files
  EXPECT_EQ(table_rows(cdom, 2).size(), 1u + 6);               // header, a row per form
}

}  // namespace
}  // namespace vordex::link
