// `vordex chain` as a user runs it: the built binary on the reference networks in a scratch
// folder, its JSON against tools/chain_reference.py, its item files by the invariance of their
// category probabilities, and its plan errors word for word.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>

#include "chain/fixtures.h"
#include "engine/uncertainty.h"
#include "itemio/format_items.h"
#include "itemio/item_table.h"
#include "itemio/mixed_table.h"

namespace vordex::testing {
namespace {

using nlohmann::json;
constexpr double kTol = 1e-8;

// A reference network copied into a scratch folder. The 3PL-only networks' files have no model
// column and take --model 3pl; the mixed ones name each item's model.
struct Net {
  ScratchDir scratch;
  bool mixed;
  explicit Net(const std::string& name) : mixed(name.find("-3pl") == std::string::npos) {
    for (const auto& e : fs::directory_iterator(kChainData / name)) fs::copy_file(e.path(), scratch / e.path().filename());
  }
  Outcome chain(std::vector<std::string> extra) {
    std::vector<std::string> args = {VORDEX_BINARY, "chain", "plan.csv"};
    if (!mixed) args.insert(args.end(), {"--model", "3pl"});
    args.insert(args.end(), extra.begin(), extra.end());
    return run(args, scratch.path());
  }
  json chain_json(std::vector<std::string> extra) {
    extra.insert(extra.end(), {"--json", "-"});
    const Outcome o = chain(extra);
    EXPECT_EQ(o.status, 0) << o.err;
    return json::parse(o.out);
  }
};

const json& form_entry(const json& j, const std::string& form, const std::string& method, bool symmetric) {
  for (const json& f : j["forms"])
    if (f["form"] == form && f["method"] == method && f["symmetric"] == symmetric) return f;
  throw std::runtime_error("no form " + form + " " + method);
}

struct NetworkCase {
  const char* name;
  std::vector<std::string> bases;
};
const NetworkCase kNetworks[] = {{"triangle-3pl", {"Z", "X", "Y"}},
                                 {"six-forms-3pl", {"G3", "G5", "G8"}},
                                 {"triangle", {"Z", "X"}},  // 3PL and GPCM items
                                 {"six-forms", {"G3", "G5", "G8"}}};  // 3PL on the normal metric and GPCM

const json& fit_entry(const json& j, const std::string& method) {
  for (const json& s : j["simultaneous"])
    if (s["method"] == method) return s;
  throw std::runtime_error("no simultaneous fit " + method);
}

// The command's JSON on a network against every reference file of its folder: each link by every
// method (and, estimating backward links, each one some path takes backward with its files
// swapped), each form's composed constants and every path of it, both simultaneous fits with their
// passes and every residual, onto the base given, by the path rule and backward rule given (no
// --backward given for estimate, the default).
void expect_agrees_with_reference(Net& net, const std::string& base, const char* rule,
                                  const std::string& backward = "estimate") {
  const std::vector<Row> forward_links = csv_rows(net.scratch / "links.csv");
  const std::vector<Row> reverse_links = csv_rows(net.scratch / "reverse_links.csv");
  const std::vector<Row> all_forms = csv_rows(net.scratch / "forms.csv");
  const std::vector<Row> fits = csv_rows(net.scratch / "haberman.csv");
  const std::vector<Row> all_paths = csv_rows(net.scratch / "paths.csv");
  const std::vector<Row> residuals = csv_rows(net.scratch / "haberman_residuals.csv");
  std::vector<Row> forms, paths;
  for (const Row& r : all_forms)
    if (r.at("backward") == backward) forms.push_back(r);
  for (const Row& r : all_paths)
    if (r.at("backward") == backward) paths.push_back(r);
  std::vector<std::string> args = {"--symmetric", "--base", base, "--paths", rule};
  if (backward != "estimate") args.insert(args.end(), {"--backward", backward});
  const json j = net.chain_json(args);
  EXPECT_EQ(j["base"], base);
  EXPECT_EQ(j["backward"], backward);
  // The rows some path onto this base takes backward: their swapped links are in the JSON too.
  std::set<std::string> backward_rows;
  for (const Row& r : paths)
    if (r.at("base") == base)
      for (std::size_t at = r.at("rows").find('-'); at != std::string::npos; at = r.at("rows").find('-', at + 1)) {
        const std::size_t from = r.at("rows").find_last_of(";", at);
        backward_rows.insert(r.at("rows").substr(from == std::string::npos ? 0 : from + 1, at - (from == std::string::npos ? 0 : from + 1)));
      }
  std::vector<Row> links;  // each row's links, then its swapped ones
  for (std::size_t k = 0; k < forward_links.size(); ++k) {
    const Row& r = forward_links[k];
    links.push_back(r);
    links.back()["swapped"] = "false";
    const bool last = k + 1 == forward_links.size() || forward_links[k + 1].at("row") != r.at("row");
    if (last && backward == "estimate" && backward_rows.count(r.at("row")))
      for (const Row& s : reverse_links)
        if (s.at("row") == r.at("row")) {
          links.push_back(s);
          links.back()["swapped"] = "true";
        }
  }
  ASSERT_EQ(j["links"].size(), links.size());
  for (std::size_t k = 0; k < links.size(); ++k) {
    const json& l = j["links"][k];
    EXPECT_EQ(l["swapped"], links[k].at("swapped") == "true") << k;
    EXPECT_EQ(l["from"], links[k].at("from")) << k;
    EXPECT_EQ(l["row"], std::stoi(links[k].at("row")));
    EXPECT_EQ(l["method"], links[k].at("method"));
    EXPECT_EQ(l["symmetric"], links[k].at("symmetric") == "true");
    EXPECT_EQ(l["anchors"], std::stoi(links[k].at("anchors_used"))) << k;
    EXPECT_NEAR(l["A"].get<double>(), num(links[k], "A"), kTol) << k;
    EXPECT_NEAR(l["K"].get<double>(), num(links[k], "K"), kTol) << k;
    if (!links[k].at("criterion").empty()) {
      EXPECT_NEAR(l["criterion"].get<double>(), num(links[k], "criterion"), kTol) << k;
    }
  }
  std::size_t seen = 0;
  for (const Row& r : forms) {
    if (r.at("base") != base) continue;
    const json& f = form_entry(j, r.at("form"), r.at("method"), r.at("symmetric") == "true");
    const std::string which = std::string(rule) + "_";
    EXPECT_NEAR(f["A"].get<double>(), num(r, which + "A"), kTol) << r.at("form") << r.at("method");
    EXPECT_NEAR(f["K"].get<double>(), num(r, which + "K"), kTol) << r.at("form") << r.at("method");
    EXPECT_NEAR(f["spread_A"].get<double>(), num(r, "spread_A"), kTol);
    EXPECT_NEAR(f["spread_K"].get<double>(), num(r, "spread_K"), kTol);
    std::string path;
    for (const json& p : f["path"]) path += (path.empty() ? "" : ">") + p.get<std::string>();
    EXPECT_EQ(path, r.at("shortest_path"));
    EXPECT_EQ(f["all_paths"].size(), std::stoul(r.at("paths")));
    ++seen;
  }
  EXPECT_GT(seen, 0u);
  // Every path of every form, by its plan rows, with its composed constants.
  std::size_t path_count = 0;
  for (const Row& r : paths) {
    if (r.at("base") != base) continue;
    const json& f = form_entry(j, r.at("form"), r.at("method"), r.at("symmetric") == "true");
    const json* hit = nullptr;
    for (const json& p : f["all_paths"])
      if (p["rows"] == r.at("rows")) hit = &p;
    ASSERT_NE(hit, nullptr) << r.at("form") << " " << r.at("rows");
    std::string forms_on;
    for (const json& p : (*hit)["path"]) forms_on += (forms_on.empty() ? "" : ">") + p.get<std::string>();
    EXPECT_EQ(forms_on, r.at("path"));
    // Each link of the path: estimated in its row's direction; against it estimated with the files
    // swapped (HB and SL under estimate) or inverted.
    const bool curve = r.at("method") == "HB" || r.at("method") == "SL";
    std::vector<std::string> how;
    for (char c : r.at("rows"))
      if (c == '+' || c == '-') how.push_back(c == '+' || (curve && backward == "estimate") ? "estimated" : "inverted");
    EXPECT_EQ((*hit)["links"].get<std::vector<std::string>>(), how) << r.at("form") << " " << r.at("rows");
    EXPECT_NEAR((*hit)["A"].get<double>(), num(r, "A"), kTol) << r.at("form") << " " << r.at("rows");
    EXPECT_NEAR((*hit)["K"].get<double>(), num(r, "K"), kTol) << r.at("form") << " " << r.at("rows");
    ++path_count;
  }
  std::size_t listed = 0;
  for (const json& f : j["forms"])
    if (f.contains("all_paths")) listed += f["all_paths"].size();
  EXPECT_EQ(listed, path_count);
  for (const Row& r : fits) {
    if (r.at("base") != base) continue;
    const json& f = form_entry(j, r.at("form"), r.at("method"), false);
    EXPECT_NEAR(f["A"].get<double>(), num(r, "A"), kTol) << r.at("form") << r.at("method");
    EXPECT_NEAR(f["K"].get<double>(), num(r, "K"), kTol) << r.at("form") << r.at("method");
    const json& s = fit_entry(j, r.at("method"));
    EXPECT_EQ(s["passes_slope"], std::stoi(r.at("passes_slope")));
    EXPECT_EQ(s["passes_location"], std::stoi(r.at("passes_location")));
    EXPECT_NEAR(s["scale_slope"].get<double>(), num(r, "scale_slope"), kTol);
    EXPECT_NEAR(s["scale_location"].get<double>(), num(r, "scale_location"), kTol);
  }
  // Every residual of both fits, each (step, form, item, parameter) once.
  for (const char* method : {"haberman", "haberman-robust"}) {
    SCOPED_TRACE(method);
    const json& got = fit_entry(j, method)["residuals"];
    std::vector<const Row*> want;
    for (const Row& r : residuals)
      if (r.at("base") == base && r.at("method") == method) want.push_back(&r);
    ASSERT_EQ(got.size(), want.size());
    std::map<std::string, const json*> by_key;
    for (const json& e : got)
      by_key[e["step"].get<std::string>() + "/" + e["form"].get<std::string>() + "/" +
             e["item"].get<std::string>() + "/" + e["parameter"].get<std::string>()] = &e;
    ASSERT_EQ(by_key.size(), got.size());
    for (const Row* r : want) {
      const std::string key = r->at("step") + "/" + r->at("form") + "/" + r->at("item") + "/" + r->at("parameter");
      ASSERT_TRUE(by_key.contains(key)) << key;
      const json& e = *by_key[key];
      EXPECT_EQ(e["unit"], r->at("unit")) << key;
      for (const char* col : {"observed", "fitted", "residual", "weight", "z"})
        EXPECT_NEAR(e[col].get<double>(), num(*r, col), kTol) << key << " " << col;
    }
  }
}

TEST(ChainCommand, LinksFormsAndSimultaneousFitsAgreeWithTheReference) {
  for (const NetworkCase& nc : kNetworks) {
    Net net(nc.name);
    for (const std::string& base : nc.bases) {
      SCOPED_TRACE(std::string(nc.name) + " base " + base);
      expect_agrees_with_reference(net, base, "shortest");
      expect_agrees_with_reference(net, base, "average", "invert");
      expect_agrees_with_reference(net, base, "bisector");
    }
  }
}

// --compat on the command line holds for every row: the JSON and the table name its conventions,
// and each link is linked on its grid (plink's 40 points: HB differs from the default's).
TEST(ChainCommand, ACompatProfileHoldsForEveryRowAndIsNamed) {
  Net net("triangle-3pl");
  const json plain = net.chain_json({"--method", "hb"});
  const json plink = net.chain_json({"--method", "hb", "--compat", "plink"});
  EXPECT_FALSE(plain.contains("conventions"));
  ASSERT_TRUE(plink.contains("conventions"));
  EXPECT_EQ(plink["conventions"][0], "compat plink");
  EXPECT_EQ(plink["conventions"][1], "points 40");
  ASSERT_EQ(plain["links"].size(), plink["links"].size());
  for (std::size_t k = 0; k < plain["links"].size(); ++k)
    EXPECT_NE(plain["links"][k]["A"].get<double>(), plink["links"][k]["A"].get<double>()) << k;
  const Outcome table = net.chain({"--method", "hb", "--compat", "plink"});
  EXPECT_NE(table.out.find("\nConventions: compat plink, points 40, "), std::string::npos) << table.out;
}

TEST(ChainCommand, TheTrianglesPathsRecoverTheirConstantsAndTheAverageSitsBetween) {
  Net net("triangle-3pl");
  const json j = net.chain_json({"--paths", "average", "--method", "hb,sl"});
  for (const Row& t : csv_rows(net.scratch / "truth.csv")) {
    for (const char* method : {"HB", "SL"}) {
      const json& f = form_entry(j, t.at("form"), method, false);
      SCOPED_TRACE(t.at("form") + " " + method);
      if (t.at("form") == "Z") continue;
      ASSERT_EQ(f["all_paths"].size(), 2u);  // directly and through the third form
      double lo_A = 1e9, hi_A = -1e9, lo_K = 1e9, hi_K = -1e9;
      for (const json& p : f["all_paths"]) {
        // Each path recovers the generating constants within the noise of 0.05 per parameter.
        EXPECT_NEAR(p["A"].get<double>(), num(t, "true_A"), 0.06);
        EXPECT_NEAR(p["K"].get<double>(), num(t, "true_K"), 0.06);
        lo_A = std::min(lo_A, p["A"].get<double>()), hi_A = std::max(hi_A, p["A"].get<double>());
        lo_K = std::min(lo_K, p["K"].get<double>()), hi_K = std::max(hi_K, p["K"].get<double>());
      }
      EXPECT_GT(f["A"].get<double>(), lo_A);
      EXPECT_LT(f["A"].get<double>(), hi_A);
      EXPECT_GT(f["K"].get<double>(), lo_K);
      EXPECT_LT(f["K"].get<double>(), hi_K);
      EXPECT_DOUBLE_EQ(f["spread_A"].get<double>(), hi_A - lo_A);
      EXPECT_DOUBLE_EQ(f["spread_K"].get<double>(), hi_K - lo_K);
      EXPECT_GT(f["spread_A"].get<double>(), 0);
    }
  }
}

// A form's item file as the command reads it: a mixed file (a model column) with each item's own
// D applied, or a 3PL table; and its header line.
struct ReadForm {
  std::vector<link::Item> items;
  std::vector<std::string> header;
};
ReadForm read_form(const fs::path& path) {
  std::string text = read_file(path);
  if (link::has_model_column(text)) {
    const link::MixedTable t = link::read_mixed_table(text, path.string(), 1.0);
    ReadForm r{{}, t.header};
    for (const link::Item& it : t.items) r.items.push_back(link::with_scaling(it, it.scaling));
    return r;
  }
  link::ItemTable t = link::read_item_table(std::move(text), path.string(), link::Model::ThreePL);
  return {t.items, t.header};
}

// Every item of the written file against its form's item, at abilities of the form's scale:
// P_k(theta) of the form's item equals P_k(A theta + K) of the carried one, every category of a
// GPCM item. Returns how many GPCM items it checked.
std::size_t expect_invariant(const fs::path& original, const fs::path& written, double A, double K) {
  const ReadForm from = read_form(original);
  const ReadForm to = read_form(written);
  EXPECT_EQ(from.items.size(), to.items.size()) << written;
  if (from.items.size() != to.items.size()) return 0;
  EXPECT_EQ(from.header, to.header);
  std::size_t gpcm = 0;
  double p[link::kMaxCategories], dp[link::kMaxCategories], q[link::kMaxCategories], dq[link::kMaxCategories];
  for (std::size_t i = 0; i < from.items.size(); ++i) {
    EXPECT_EQ(from.items[i].id, to.items[i].id);
    EXPECT_EQ(from.items[i].model, to.items[i].model) << written << " item " << i;
    if (from.items[i].model == link::Model::Gpcm) ++gpcm;
    for (double theta = -3; theta <= 3; theta += 0.5) {
      const std::size_t n = link::face(from.items[i]).curves(from.items[i], theta, p, dp);
      EXPECT_EQ(link::face(to.items[i]).curves(to.items[i], A * theta + K, q, dq), n) << written << " item " << i;
      for (std::size_t k = 0; k < n; ++k) EXPECT_NEAR(p[k], q[k], 1e-12) << written << " item " << i << " at " << theta;
    }
  }
  return gpcm;
}

TEST(ChainCommand, EveryFormsItemsOnTheBaseKeepTheirCategoryProbabilities) {
  for (const NetworkCase& nc : kNetworks)
    for (const std::string& base : nc.bases)
      for (const char* method : {"sl", "hb-symmetric", "haberman-robust"}) {
        SCOPED_TRACE(std::string(nc.name) + " base " + base + " " + method);
        Net net(nc.name);
        const Outcome o = net.chain({"--symmetric", "--base", base, "--out-dir", "onbase", "--out-method", method,
                                     "--json", "r.json"});
        ASSERT_EQ(o.status, 0) << o.err;
        const json j = json::parse(read_file(net.scratch / "r.json"));
        std::string code = method == std::string("sl") ? "SL" : method == std::string("hb-symmetric") ? "HB" : method;
        bool symmetric = method == std::string("hb-symmetric");
        std::size_t files = 0, gpcm = 0;
        for (const json& f : j["forms"]) {
          if (f["method"] != code || f["symmetric"] != symmetric) continue;
          std::string form = f["form"];
          std::string lower = form;
          for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
          gpcm += expect_invariant(net.scratch / (lower + ".csv"), net.scratch / "onbase" / (form + ".csv"), f["A"],
                                   f["K"]);
          ++files;
        }
        if (net.mixed) {
          EXPECT_GT(gpcm, 10u);
        }
        EXPECT_EQ(files, std::distance(fs::directory_iterator(net.scratch / "onbase"), fs::directory_iterator{}));
        EXPECT_GE(files, 3u);
      }
}

// Six grade forms in the fixed-column layout of published estimates (tools/chain_fixtures_tk07.py):
// grades 3 and 4 are the real forms of shared/data/cases/tk07_g4_onto_g3, grades 5 to 8 are
// generated in the same layout; every file is read with (3F10.5) on the normal metric (the plan's
// columns), every anchor by position.
const char* const kGrades = "tk07-grades";
const std::string kGradeBases[] = {"G3", "G5", "G8"};  // each end and the middle

std::vector<link::Item> read_grade(const fs::path& path) {
  const link::FormatLayout layout{"(3F10.5)", link::NominalForm::Lumdar, true, {}};
  return link::read_format_items(path, path.string(), link::Model::ThreePL, layout,
                                 link::count_records(path, path.string()));
}

TEST(ChainCommand, RealGradeFormsReadWithAFormatAgreeWithTheReferenceOnEachBase) {
  // The fixture's grades 3 and 4 are the published files byte for byte (the project's data folder
  // lies beside the repository, or beside the folder of its worktrees).
  for (const char* up : {"..", "../.."}) {
    const fs::path real = fs::path(VORDEX_SOURCE_DIR) / up / "shared/data/cases/tk07_g4_onto_g3";
    if (!fs::exists(real)) continue;
    EXPECT_EQ(read_file(kChainData / kGrades / "g3.dat"), read_file(real / "to.dat"));
    EXPECT_EQ(read_file(kChainData / kGrades / "g4.dat"), read_file(real / "from.dat"));
  }
  Net net(kGrades);
  for (const std::string& base : kGradeBases) {
    SCOPED_TRACE(base);
    expect_agrees_with_reference(net, base, "shortest");
  }
}

// --out-dir writes each grade as it was read: (3F10.5) records ending CR LF, the slopes back on the
// normal metric. Read back with the same format, every item's probability at theta equals the
// original's at A theta + K within what five decimals allow (each value off by up to 5e-6 moves a
// 3PL probability by about 1e-5 at most); the base form comes back byte for byte.
TEST(ChainCommand, RealGradeFormsOnTheBaseAreWrittenInTheirLayoutAndKeepTheirProbabilities) {
  const std::regex record(R"(( {0,3}-?\d{1,4}\.\d{5}){3}\r)");
  for (const std::string& base : kGradeBases)
    for (const char* method : {"sl", "hb-symmetric", "haberman-robust"}) {
      SCOPED_TRACE(base + " " + method);
      Net net(kGrades);
      const Outcome o = net.chain({"--symmetric", "--base", base, "--out-dir", "onbase", "--out-method", method,
                                   "--json", "r.json"});
      ASSERT_EQ(o.status, 0) << o.err;
      const json j = json::parse(read_file(net.scratch / "r.json"));
      const std::string code = method == std::string("sl") ? "SL" : method == std::string("hb-symmetric") ? "HB" : method;
      const bool symmetric = method == std::string("hb-symmetric");
      std::size_t files = 0;
      double p[link::kMaxCategories], dp[link::kMaxCategories], q[link::kMaxCategories], dq[link::kMaxCategories];
      for (const json& f : j["forms"]) {
        if (f["method"] != code || f["symmetric"] != symmetric) continue;
        const std::string form = f["form"];
        std::string lower = form;
        for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        const fs::path original = net.scratch / (lower + ".dat"), written = net.scratch / "onbase" / (form + ".dat");
        const std::string text = read_file(written);
        std::size_t records = 0;
        for (std::size_t at = 0; at < text.size(); ++records) {
          const std::size_t end = text.find('\n', at);
          ASSERT_NE(end, std::string::npos) << written << " ends without a line end";
          EXPECT_EQ(end - at, 31u) << written << " record " << records + 1;  // three fields of 10, CR
          EXPECT_TRUE(std::regex_match(text.substr(at, end - at), record)) << written << " record " << records + 1;
          at = end + 1;
        }
        const std::vector<link::Item> from = read_grade(original), to = read_grade(written);
        ASSERT_EQ(records, from.size()) << written;
        ASSERT_EQ(to.size(), from.size()) << written;
        const double A = f["A"], K = f["K"];
        if (form == base) {
          EXPECT_EQ(A, 1.0);
          EXPECT_EQ(K, 0.0);
          EXPECT_EQ(text, read_file(original));
        }
        for (std::size_t i = 0; i < from.size(); ++i)
          for (double theta = -3; theta <= 3; theta += 0.5) {
            ASSERT_EQ(link::face(from[i]).curves(from[i], theta, p, dp), 1u);  // P(right)
            ASSERT_EQ(link::face(to[i]).curves(to[i], A * theta + K, q, dq), 1u);
            EXPECT_NEAR(p[0], q[0], 1.5e-5) << written << " item " << i + 1 << " at " << theta;
          }
        ++files;
      }
      EXPECT_EQ(files, 6u);
      EXPECT_EQ(files, std::distance(fs::directory_iterator(net.scratch / "onbase"), fs::directory_iterator{}));
    }
}

TEST(ChainCommand, OutDirIsWrittenWholeOrNotAtAll) {
  Net net("triangle-3pl");
  fs::create_directories(net.scratch / "onbase" / "Y.csv");  // a folder where one form's file would go
  const Outcome o = net.chain({"--out-dir", "onbase", "--csv", "r.csv"});
  EXPECT_EQ(o.status, 2) << o.err;
  EXPECT_EQ(o.err, "vordex chain: --out-dir onbase/Y.csv is a folder, not a file name\n");
  EXPECT_FALSE(fs::exists(net.scratch / "r.csv"));
  EXPECT_FALSE(fs::exists(net.scratch / "onbase" / "X.csv"));
  // An output that cannot be written (a full disk) leaves no folder --out-dir made for nothing.
  const Outcome full = net.chain({"--out-dir", "new/onbase", "--csv", "/dev/full"});
  EXPECT_EQ(full.status, 1) << full.err;
  EXPECT_EQ(full.err, "vordex chain: --csv /dev/full: cannot be written (No space left on device)\n");
  EXPECT_FALSE(fs::exists(net.scratch / "new"));
  // An output onto an input file is refused before anything is linked.
  const Outcome over = net.chain({"--csv", "x.csv"});
  EXPECT_EQ(over.status, 2);
  EXPECT_EQ(over.err, "vordex chain: --csv x.csv would overwrite an item file of plan row 2\n");
}

TEST(ChainCommand, StandardErrorsOfAOneLinkPathAreTheLinksOwn) {
  // Y reaches Z by plan row 1 alone, X reaches Y by row 2 alone (base Y, shortest): the composed
  // standard errors are those vordex link gives the row's linking, the bootstrap with the row's seed.
  Net net("triangle-3pl");
  const std::vector<Row> plan = csv_rows(net.scratch / "plan.csv");
  const Row& r1 = plan[0];
  auto link_se = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = {VORDEX_BINARY, "link", "y.csv", "z.csv", "--model", "3pl", "--anchors",
                                     r1.at("anchors"), "--to-anchors", r1.at("to_anchors"), "--method", "mm,hb",
                                     "--json", "-"};
    args.insert(args.end(), extra.begin(), extra.end());
    const Outcome o = run(args, net.scratch.path());
    EXPECT_EQ(o.status, 0) << o.err;
    return json::parse(o.out)["results"];
  };
  link::SplitMix64 mix(7);
  const std::uint64_t row1_seed = mix.next();
  for (const char* se : {"jackknife", "bootstrap"}) {
    SCOPED_TRACE(se);
    const json j = net.chain_json({"--method", "mm,hb", "--se", se, "--bootstrap", "200", "--seed", "7"});
    const json ref = link_se({"--se", se, "--bootstrap", "200", "--seed", std::to_string(row1_seed)});
    for (std::size_t m = 0; m < 2; ++m) {
      const json& f = form_entry(j, "Y", m == 0 ? "MM" : "HB", false);
      EXPECT_NEAR(f["se_A"].get<double>(), ref[m]["se_A"].get<double>(), 1e-12);
      EXPECT_NEAR(f["se_K"].get<double>(), ref[m]["se_K"].get<double>(), 1e-12);
      EXPECT_EQ(form_entry(j, "Z", m == 0 ? "MM" : "HB", false)["se_A"], 0.0);  // the base
    }
  }
}

// The standard errors of constants composed along paths of up to five links against the
// reference's (tools/chain_se_reference.py: composed_se.csv, mean/mean and mean/sigma, the same
// samples of every row drawn by its own generator, and the grouped jackknife), on every base.
TEST(ChainCommand, ComposedStandardErrorsAgreeWithTheReference) {
  for (const char* name : {"triangle-3pl", "six-forms-3pl"}) {
    Net net(name);
    const std::vector<Row> want = csv_rows(net.scratch / "composed_se.csv");
    std::set<std::string> runs;
    std::size_t checked = 0;
    for (const Row& r : want) {
      const std::string run = r.at("base") + "|" + r.at("se");
      if (!runs.insert(run).second) continue;
      SCOPED_TRACE(std::string(name) + " " + run);
      std::vector<std::string> args = {"--method", "mm,ms", "--base", r.at("base"), "--se", r.at("se"), "--json", "-"};
      if (r.at("se") == "bootstrap") args.insert(args.end(), {"--bootstrap", r.at("samples"), "--seed", r.at("seed")});
      const Outcome o = net.chain(args);
      ASSERT_EQ(o.status, 0) << o.err;
      const json j = json::parse(o.out);
      for (const Row& w : want) {
        if (w.at("base") + "|" + w.at("se") != run) continue;
        SCOPED_TRACE(w.at("method") + " " + w.at("form"));
        const json& f = form_entry(j, w.at("form"), w.at("method"), false);
        EXPECT_NEAR(f["se_A"].get<double>(), num(w, "se_A"), 1e-10);
        EXPECT_NEAR(f["se_K"].get<double>(), num(w, "se_K"), 1e-10);
        if (!w.at("replicates").empty()) {
          EXPECT_EQ(f["replicates"], std::stoi(w.at("replicates")));
        }
        ++checked;
      }
    }
    EXPECT_GE(checked, 24u);
  }
}

// The simultaneous fits' standard errors against the reference's (haberman_se.csv: the fits made
// again on the same bootstrap samples of every link, drawn by its own generator, or without each
// anchor pair of each link), on every base it lists: the values, null where there are none, the
// refits used and failed, the base 0. The bridge's second link joins its form by one 3PL item
// beside two 1PL ones, so samples without it fail, and so does the fit that leaves it out.
TEST(ChainCommand, SimultaneousStandardErrorsAgreeWithTheReference) {
  std::size_t failed_seen = 0;
  for (const char* name : {"triangle", "six-forms", "triangle-3pl", "six-forms-3pl", "bridge", "tk07-grades"}) {
    Net net(name);
    const std::vector<Row> want = csv_rows(net.scratch / "haberman_se.csv");
    std::set<std::string> runs;
    for (const Row& r : want) {
      const std::string run = r.at("base") + "|" + r.at("se");
      if (!runs.insert(run).second) continue;
      SCOPED_TRACE(std::string(name) + " " + run);
      std::vector<std::string> args = {"--method", "haberman,haberman-robust", "--base", r.at("base"), "--se",
                                       r.at("se"), "--json", "-"};
      if (r.at("se") == "bootstrap") args.insert(args.end(), {"--bootstrap", r.at("samples"), "--seed", r.at("seed")});
      const Outcome o = net.chain(args);
      ASSERT_EQ(o.status, 0) << o.err;
      const json j = json::parse(o.out);
      std::size_t checked = 0;
      for (const Row& w : want) {
        if (w.at("base") + "|" + w.at("se") != run) continue;
        SCOPED_TRACE(w.at("method") + " " + w.at("form"));
        const json& f = form_entry(j, w.at("form"), w.at("method"), false);
        for (const char* col : {"se_A", "se_K"}) {
          if (w.at(col).empty()) {
            EXPECT_TRUE(f[col].is_null()) << col;
          } else if (w.at("form") == w.at("base")) {
            EXPECT_EQ(f[col], 0.0) << col;
          } else {
            EXPECT_NEAR(f[col].get<double>(), num(w, col), kTol) << col;
          }
        }
        EXPECT_EQ(f["replicates"], std::stoi(w.at("replicates")));
        EXPECT_EQ(f["replicates_failed"], std::stoi(w.at("failed")));
        failed_seen += std::stoul(w.at("failed"));
        ++checked;
      }
      EXPECT_EQ(checked, j["forms"].size());
      // A jackknife with a failed refit has no standard errors, and says so.
      const bool none = std::any_of(want.begin(), want.end(), [&](const Row& w) {
        return w.at("base") + "|" + w.at("se") == run && w.at("se_A").empty();
      });
      EXPECT_EQ(o.err.empty(), !none) << o.err;
    }
  }
  EXPECT_GT(failed_seen, 0u);
}

// The same standard errors in the CSV rows and the table, and the warning of a jackknife that has
// none (the bridge's fit without its one 3PL common item of row 2 fails).
TEST(ChainCommand, SimultaneousStandardErrorsInTheCsvAndTheTable) {
  Net net("bridge");
  std::map<std::string, const Row*> fit, se;  // form; se|form for haberman
  const std::vector<Row> fits = csv_rows(net.scratch / "haberman.csv"), ses = csv_rows(net.scratch / "haberman_se.csv");
  for (const Row& r : fits)
    if (r.at("method") == "haberman") fit[r.at("form")] = &r;
  for (const Row& r : ses)
    if (r.at("method") == "haberman") se[r.at("se") + "|" + r.at("form")] = &r;
  for (const char* kind : {"jackknife", "bootstrap"}) {
    SCOPED_TRACE(kind);
    const Outcome o = net.chain({"--method", "haberman", "--se", kind, "--bootstrap", "50", "--seed", "11", "--csv", "-"});
    EXPECT_EQ(o.status, 0);
    const std::vector<link::CsvRecord> rows = link::parse_csv(o.out);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].fields, (std::vector<std::string>{"base", "form", "method", "symmetric", "A", "K", "path", "links",
                                                        "paths", "spread_A", "spread_K", "se_A", "se_K", "replicates",
                                                        "replicates_failed"}));
    for (std::size_t k = 1; k < rows.size(); ++k) {
      const std::vector<std::string>& c = rows[k].fields;
      SCOPED_TRACE(c[1]);
      ASSERT_EQ(c.size(), 15u);
      EXPECT_EQ(c[3], "FALSE");
      // The replicates the standard errors came from: the JSON's counts, as whole numbers.
      EXPECT_FALSE(c[13].empty());
      EXPECT_EQ(c[13].find_first_not_of("0123456789"), std::string::npos) << c[13];
      EXPECT_EQ(c[2], "haberman");
      EXPECT_NEAR(std::stod(c[4]), num(*fit.at(c[1]), "A"), kTol);
      EXPECT_NEAR(std::stod(c[5]), num(*fit.at(c[1]), "K"), kTol);
      const Row& w = *se.at(std::string(kind) + "|" + c[1]);
      for (std::size_t col : {11u, 12u}) {
        const std::string& want = w.at(col == 11 ? "se_A" : "se_K");
        if (want.empty() || c[1] == "P") {
          EXPECT_EQ(c[col], want);  // empty where there is none, 0 for the base
        } else {
          EXPECT_NEAR(std::stod(c[col]), std::stod(want), kTol);
        }
      }
    }
    if (std::string(kind) == "jackknife") {
      EXPECT_EQ(o.err,
                "vordex chain: warning: haberman: no jackknife standard errors: 1 of 15 refits failed; the first: the "
                "fit without anchor pair 1 of plan.csv:3: row 2: the simultaneous linking: no chain of common "
                "items joins R to the base P\n");
    } else {
      EXPECT_EQ(o.err, "");
    }
  }
  // The table: each form's A, K and standard errors, and the refits they came from.
  const Outcome table = net.chain({"--method", "haberman", "--se", "bootstrap", "--bootstrap", "50", "--seed", "11"});
  EXPECT_EQ(table.status, 0);
  auto f6 = [](double x) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%-11.6f", x);
    return std::string(buf);
  };
  std::string block = "  form  A            K            se(A)      se(K)\n";
  for (const char* form : {"Q", "P", "R"}) {
    const Row& w = *se.at(std::string("bootstrap|") + form);
    block += std::string("  ") + form + "     " + f6(num(*fit.at(form), "A")) + "  " + f6(num(*fit.at(form), "K")) +
             "  " + f6(num(w, "se_A")).substr(0, 9) + "  " + f6(num(w, "se_K")).substr(0, 8) + "\n";
  }
  block += "  standard errors from " + se.at("bootstrap|Q")->at("replicates") + " of 50 bootstrap samples refitted (" +
           se.at("bootstrap|Q")->at("failed") + " failed)\n";
  EXPECT_NE(table.out.find(block), std::string::npos) << block << "\n" << table.out;
}

// The table's path column: each form's path onto the base, and which of its links were taken
// against their rows, estimated with the files swapped or inverted, in the order of the path.
TEST(ChainCommand, TheTablesPathsNameTheLinksTakenBackward) {
  struct Case {
    const char* plan;  // of the bridge's files; none: the bridge's own plan
    std::vector<std::string> extra;
    std::vector<std::string> paths;  // every form's path, method by method
  };
  const Case cases[] = {
      {nullptr, {"--method", "mm,sl", "--base", "R"},
       {"Q > R  (row 2 inverted)", "P > Q > R  (row 1 inverted, row 2 inverted)", "R",
        "Q > R  (row 2 estimated backward)", "P > Q > R  (row 1 estimated backward, row 2 estimated backward)", "R"}},
      {nullptr, {"--method", "sl", "--base", "R", "--backward", "invert"},
       {"Q > R  (row 2 inverted)", "P > Q > R  (row 1 inverted, row 2 inverted)", "R"}},
      {nullptr, {"--method", "sl", "--base", "P"}, {"Q > P", "P", "R > Q > P"}},
      {"from,to,from_file,to_file\nQ,P,q.csv,p.csv\nQ,R,q.csv,r.csv\n", {"--method", "sl", "--base", "R"},
       {"Q > R", "P > Q > R  (row 1 estimated backward)", "R"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plan ? c.plan : "the bridge");
    Net net("bridge");
    if (c.plan) write_file(net.scratch / "plan.csv", c.plan);
    const Outcome o = net.chain(c.extra);
    ASSERT_EQ(o.status, 0) << o.err;
    std::vector<std::string> paths;
    std::size_t column = std::string::npos;  // where the path column of the current section starts
    std::istringstream lines(o.out);
    for (std::string line; std::getline(lines, line);) {
      if (line.empty()) column = std::string::npos;
      else if (line.starts_with("  form ")) column = line.rfind("path");
      else if (column != std::string::npos) paths.push_back(line.substr(column));
    }
    EXPECT_EQ(paths, c.paths) << o.out;
  }
}

TEST(ChainCommand, ThePlansFaultsAreNamedWithTheirRows) {
  struct Case {
    const char* plan;
    std::vector<std::string> extra;
    const char* err;
  };
  const Case cases[] = {
      {"from,to,from_file,to_file\nY,Z,y.csv,z.csv\nX,X,x.csv,x.csv\n", {},
       "vordex chain: the plan has 1 problem; nothing was run:\n  plan.csv:3: row 2: links form X to itself\n"},
      {"from,to,from_file,to_file\nY,Z,y.csv,z.csv\nX,Y,x.csv,z.csv\n", {},
       "vordex chain: the plan has 2 problems; nothing was run:\n"
       "  plan.csv: form Y is named with two files, y.csv (row 1) and z.csv (row 2)\n"
       "  plan.csv: the file z.csv is named for two forms, Y and Z (rows 1, 2)\n"},
      {"from,to,from_file,to_file\nY,Z,y.csv,z.csv\nX,W,x.csv,w.csv\n", {},
       "vordex chain: the plan has 2 problems; nothing was run:\n"
       "  plan.csv: form X (row 2) cannot reach the base Z: no chain of links joins them\n"
       "  plan.csv: form W (row 2) cannot reach the base Z: no chain of links joins them\n"},
      {"from,to,from_file,to_file,method,colour\nY,Z,y.csv,z.csv,mm,red\n", {},
       "vordex chain: the plan has 2 problems; nothing was run:\n"
       "  plan.csv:1: column 'method' holds for every link of a chain: give --method on the command line\n"
       "  plan.csv:1: unknown column 'colour'\n"},
      {"from,to,from_file,to_file,points\nY,Z,y.csv,,1\n", {},
       "vordex chain: the plan has 2 problems; nothing was run:\n"
       "  plan.csv:2: row 1: --points '1': expected a whole number of ability points from 2 to 10000\n"
       "  plan.csv:2: row 1: the 'to_file' cell is empty\n"},
      // A row with its forms missing is named for them alone, not also as a link of a form to itself.
      {"from,to,from_file,to_file\nY,Z,y.csv,z.csv\n,,x.csv,x.csv\n", {},
       "vordex chain: the plan has 2 problems; nothing was run:\n"
       "  plan.csv:3: row 2: the 'from' cell is empty\n"
       "  plan.csv:3: row 2: the 'to' cell is empty\n"},
      {"from,to,from_file,to_file\nY,Z,y.csv,z.csv\n", {"--base", "Q"},
       "vordex chain: --base 'Q': no row of plan.csv names that form\n"},
      {"from,to,from_file,to_file,anchors\nY,Z,y.csv,z.csv,\"B01,NOPE\"\n", {},
       "vordex chain: plan.csv:2: row 1: --anchors: no item named 'NOPE' in y.csv\n"},
      {"from,to,from_file,to_file\nY,Z,y.csv,z.csv\n", {"--method", "mm,haberman,haberman"},
       "vordex chain: --method 'mm,haberman,haberman': 'haberman' is listed twice\n"},
      {"from,to,from_file,to_file\nY,Z,y.csv,z.csv\n", {"--paths", "longest"},
       "vordex chain: --paths 'longest': expected shortest, average, bisector or weighted-bisector\n"},
      // A form read two ways in two rows: each option that differs, its values with their rows.
      {"from,to,from_file,to_file,to_metric,model\nY,Z,y.csv,z.csv,normal,\nX,Y,x.csv,y.csv,,2pl\n"
       "X,Z,x.csv,z.csv,,3pl\nX,Z,x.csv,./z.csv,,3pl\n",
       {},
       "vordex chain: the plan has 3 problems; nothing was run:\n"
       "  plan.csv: form Y is read with different models (model): 3pl (row 1) and 2pl (row 2)\n"
       "  plan.csv: form Z is read with different metrics (from_metric, to_metric): normal (row 1) and logistic "
       "(rows 3, 4)\n"
       "  plan.csv: form X is read with different models (model): 2pl (row 2) and 3pl (rows 3, 4)\n"},
      // The command line's --from-metric for every FROM file: Y is a FROM and a TO form.
      {"from,to,from_file,to_file\nY,Z,y.csv,z.csv\nX,Y,x.csv,y.csv\n", {"--from-metric", "normal"},
       "vordex chain: the plan has 1 problem; nothing was run:\n"
       "  plan.csv: form Y is read with different metrics (from_metric, to_metric): normal (row 1) and logistic (row 2)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plan);
    Net net("triangle-3pl");
    write_file(net.scratch / "plan.csv", c.plan);
    const Outcome o = net.chain(c.extra);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(o.out, "");
  }
}

// Each option that changes how a form's file is read must agree in every row that names the form
// (else the rows would link two item sets under one name): the option, its values and their rows
// are named before any file is read, exit 2. The same reading stated two ways is one reading.
TEST(ChainCommand, AFormReadTwoWaysIsRefusedWithItsRows) {
  const std::string head = "vordex chain: the plan has ";
  struct Case {
    const char* plan;
    const char* err;  // nullptr: the plan is sound and runs
  };
  const Case cases[] = {
      {"from,to,from_file,to_file,to_format\nY,Z,y.csv,z.csv,(4F10.5)\nX,Y,x.csv,y.csv,\nX,Z,x.csv,z.csv,\n",
       "1 problem; nothing was run:\n"
       "  plan.csv: form Z is read with different formats (from_format, to_format): (4F10.5) (row 1) and none (CSV) "
       "(row 3)\n"},
      {"from,to,from_file,to_file,to_form\nY,Z,y.csv,z.csv,lumdar\nX,Y,x.csv,y.csv,\nX,Z,x.csv,z.csv,multilog\n",
       "1 problem; nothing was run:\n"
       "  plan.csv: form Z is read with different nominal forms (from_form, to_form): lumdar (row 1) and multilog "
       "(row 3)\n"},
      {"from,to,from_file,to_file,from_items,to_items\nY,Z,y.csv,z.csv,36,36\nX,Y,x.csv,y.csv,,36\nX,Z,x.csv,z.csv,,\n",
       "1 problem; nothing was run:\n"
       "  plan.csv: form Z is read with different item counts (from_items, to_items): 36 (row 1) and counted "
       "(row 3)\n"},
      // Latent shares taken as given in row 1, divided in rows 2 and 3.
      {"from,to,from_file,to_file,mcm_shares\nY,Z,y.csv,z.csv,as-given\nX,Y,x.csv,y.csv,\nX,Z,x.csv,z.csv,\n",
       "2 problems; nothing was run:\n"
       "  plan.csv: form Y is read with different latent shares (mcm_shares, compat): as given (row 1) and normalised "
       "(row 2)\n"
       "  plan.csv: form Z is read with different latent shares (mcm_shares, compat): as given (row 1) and normalised "
       "(row 3)\n"},
      // D of both sides in row 1, of the FROM side alone in row 2.
      {"from,to,from_file,to_file,D,from_D\nY,Z,y.csv,z.csv,1.702,\nX,Y,x.csv,y.csv,,1.702\nX,Z,x.csv,z.csv,,\n",
       "3 problems; nothing was run:\n"
       "  plan.csv: form Y is read with different scaling constants (D, from_D, to_D): 1.702 (row 1) and 1 (row 2)\n"
       "  plan.csv: form Z is read with different scaling constants (D, from_D, to_D): 1.702 (row 1) and 1 (row 3)\n"
       "  plan.csv: form X is read with different scaling constants (D, from_D, to_D): 1.702 (row 2) and 1 (row 3)\n"},
      {"from,to,from_file,to_file,sep,decimal\nY,Z,y.csv,z.csv,\",\",\nX,Y,x.csv,y.csv,\",\",\nX,Z,x.csv,z.csv,,.\n",
       "2 problems; nothing was run:\n"
       "  plan.csv: form Z is read with different separators and decimal marks (sep, decimal): sep ',', decimal '.' "
       "(row 1) and sep as the header line shows, decimal '.' (row 3)\n"
       "  plan.csv: form X is read with different separators and decimal marks (sep, decimal): sep ',', decimal '.' "
       "(row 2) and sep as the header line shows, decimal '.' (row 3)\n"},
      // A metric that differs is named once: the D it implies is not named again.
      {"from,to,from_file,to_file,to_metric,to_D\nY,Z,y.csv,z.csv,normal,\nX,Y,x.csv,y.csv,,\nX,Z,x.csv,z.csv,,1.5\n",
       "1 problem; nothing was run:\n"
       "  plan.csv: form Z is read with different metrics (from_metric, to_metric): normal (row 1) and logistic "
       "(row 3)\n"},
      // One reading stated two ways: D 1.702 as to_D and as D (X's D is 1 by from_D and by default);
      // a comma separator's decimal point implied and stated.
      {"from,to,from_file,to_file,D,from_D,to_D\nY,Z,y.csv,z.csv,,,1.702\nX,Y,x.csv,y.csv,,,1\nX,Z,x.csv,z.csv,1.702,1,\n",
       nullptr},
      {"from,to,from_file,to_file,sep,decimal\nY,Z,y.csv,z.csv,\",\",\nX,Y,x.csv,y.csv,\",\",.\nX,Z,x.csv,z.csv,\",\",.\n",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plan);
    Net net("triangle-3pl");
    write_file(net.scratch / "plan.csv", c.plan);
    const Outcome o = net.chain({"--method", "mm"});
    if (!c.err) {
      EXPECT_EQ(o.status, 0) << o.err;
      continue;
    }
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, head + c.err);
    EXPECT_EQ(o.out, "");
  }
}

// Graded forms read with a format: the categories files give a form its counts by side, so a form
// that is TO in one row and FROM in another can be read two ways, which is found once both are read.
TEST(ChainCommand, AFormReadWithOtherCategoryCountsInTwoRowsIsAnError) {
  ScratchDir scratch;
  const fs::path graded = fs::path(VORDEX_SOURCE_DIR) / "examples/graded";
  fs::copy_file(graded / "from.dat", scratch / "f.dat");
  fs::copy_file(graded / "to.dat", scratch / "t.dat");
  fs::copy_file(graded / "to.dat", scratch / "u.dat");
  auto categories = [&](const char* name, int item3_from, int from_items = 20) {
    std::string text = "test,item,categories,high\n";
    for (const char* side : {"from", "to"})
      for (int i = 1; i <= (std::string(side) == "from" ? from_items : 20); ++i) {
        const int c = std::string(side) == "from" && i == 3 ? item3_from : 4;
        text += std::string(side) + "," + std::to_string(i) + "," + std::to_string(c) + "," +
                std::to_string(i % 2 ? c : 1) + "\n";
      }
    write_file(scratch / name, text);
  };
  categories("c1.csv", 4);
  categories("c2.csv", 3);
  auto plan = [&](const char* second) {
    write_file(scratch / "plan.csv",
               std::string("from,to,from_file,to_file,model,from_format,to_format,categories,anchors,to_anchors\n"
                           "F,T,f.dat,t.dat,graded,(4F10.5),(4F10.5),c1.csv,1-10,1-10\n"
                           "T,U,t.dat,u.dat,graded,(4F10.5),(4F10.5),") +
                   second + ",4-10,4-10\n");
    return run({VORDEX_BINARY, "chain", "plan.csv", "--method", "mm,hb", "--csv", "r.csv"}, scratch.path());
  };
  const Outcome same = plan("c1.csv");
  EXPECT_EQ(same.status, 0) << same.err;
  const Outcome other = plan("c2.csv");
  EXPECT_EQ(other.status, 1);
  EXPECT_EQ(other.err,
            "vordex chain: plan.csv: form T is read differently in row 1 and row 2: its item 3 has 4 categories and 3 "
            "(check the categories files)\n");
  // A file that counts fewer FROM items: T has 19 items as FROM and 20 as TO.
  categories("c3.csv", 4, 19);
  const Outcome fewer = plan("c3.csv");
  EXPECT_EQ(fewer.status, 1);
  EXPECT_EQ(fewer.err,
            "vordex chain: plan.csv: form T is read differently in row 1 and row 2: 20 items and 19 "
            "(check the categories files)\n");
}

}  // namespace
}  // namespace vordex::testing
