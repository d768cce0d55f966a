// The method names: one reader for every spelling, and every command (link, equate, chain and a
// batch manifest cell) reading a name the same way.
#include <gtest/gtest.h>

#include "batch/command.h"
#include "cli/method_name.h"

namespace vordex::testing {
namespace {

using cli::MethodName;
using cli::parse_method_name;
using link::Method;

TEST(MethodName, EverySpellingOfOneNameReadsAlikeAndOthersAreRefused) {
  struct Case {
    const char* text;
    std::optional<MethodName> read;
  } cases[] = {
      {"hb", MethodName{Method::Haebara, false}},
      {" HB\t", MethodName{Method::Haebara, false}},
      {"hb-symmetric", MethodName{Method::Haebara, true}},
      {"HB-Symmetric", MethodName{Method::Haebara, true}},
      {" hb-sym", MethodName{Method::Haebara, true}},
      {"Sl-SYM", MethodName{Method::StockingLord, true}},
      {"mm", MethodName{Method::MeanMean, false}},
      {"ms", MethodName{Method::MeanSigma, false}},
      {"mm-symmetric", std::nullopt},  // mean/mean has no symmetric variant
      {"ms-sym", std::nullopt},
      {"hb-symm", std::nullopt},
      {"hb-", std::nullopt},
      {"hbsym", std::nullopt},
      {"-sym", std::nullopt},
      {"h b", std::nullopt},
      {"", std::nullopt},
      {"haberman", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_method_name(c.text), c.read) << "'" << c.text << "'";
}

// Every method of the registry, and the symmetric variant of those that have one, reads back from
// the name the outputs write, and the lists messages show hold every one of them.
TEST(MethodName, EveryRegisteredMethodReadsBackFromItsWrittenName) {
  const std::string listed = cli::method_names_listed();
  for (const link::MethodRow& row : link::method_rows())
    for (bool symmetric : {false, true}) {
      const MethodName m{row.method, symmetric};
      const std::string text = cli::method_name_text(m);
      EXPECT_EQ(parse_method_name(text), symmetric && !row.symmetric ? std::nullopt : std::optional(m)) << text;
      if (!symmetric || row.symmetric) {
        EXPECT_NE(listed.find(text), std::string::npos) << text;
      }
    }
  EXPECT_EQ(listed, "mm, ms, hb, sl, mgm, hb-symmetric or sl-symmetric");
  EXPECT_EQ(cli::tokens_by_out_rank(), "sl, hb, ms, mm, mgm");
}

const fs::path kSource = VORDEX_SOURCE_DIR;
const std::vector<std::string> kForms = {"kb04/from.csv", "kb04/to.csv", "--model", "3pl", "--D", "1.7",
                                         "--anchors", "3,6,9,12,15,18,21,24,30,33,36"};

// The file a command writes for one spelling of the method it applies.
struct Commands {
  ScratchDir dir;
  Commands() {
    fs::copy(kSource / "tests/equate/data/kb04", dir / "kb04", fs::copy_options::recursive);
    fs::copy(kSource / "tests/chain/data/triangle-3pl", dir / "tri", fs::copy_options::recursive);
  }
  Outcome run_in(std::vector<std::string> args) {
    args.insert(args.begin(), VORDEX_BINARY);
    return run(args, dir.path());
  }
  // vordex link --out: the FROM items carried with the method's constants.
  std::string link(const std::string& name) {
    std::vector<std::string> args = {"link"};
    args.insert(args.end(), kForms.begin(), kForms.end());
    for (const char* a : {"--symmetric", "--out", "out.csv", "--out-method"}) args.push_back(a);
    args.push_back(name);
    return result(run_in(args), "out.csv");
  }
  // vordex equate: the conversions on the link it computes.
  std::string equate(const std::string& name) {
    std::vector<std::string> args = {"equate"};
    args.insert(args.end(), kForms.begin(), kForms.end());
    for (const char* a : {"--method", "tse", "--csv", "conv.csv", "--link-method"}) args.push_back(a);
    args.push_back(name);
    return result(run_in(args), "conv.csv");
  }
  // vordex chain --out-dir: every form carried onto the base.
  std::string chain(const std::string& name) {
    fs::remove_all(dir / "forms");
    Outcome o = run_in({"chain", "tri/plan.csv", "--model", "3pl", "--symmetric", "--method", "hb,sl", "--out-dir", "forms",
                        "--out-method", name});
    return result(o, "forms/X.csv");
  }
  // A batch row's equate cells: the link_method cell.
  std::string batch(const std::string& name) {
    write_file(dir / "m.csv", "id,from,to,model,D,anchors,equate,link_method\n"
                              "r,kb04/from.csv,kb04/to.csv,3pl,1.7,\"3,6,9,12,15,18,21,24,30,33,36\",tse,\"" +
                                  name + "\"\n");
    fs::remove(dir / "eq.csv");
    Outcome o = run_in({"batch", "m.csv", "--jobs", "1", "--out", "res.csv", "--equate-out", "eq.csv"});
    std::string text = result(o, "eq.csv");
    // The manifest's digest differs with its text: the conversions are compared without it.
    std::string out;
    for (std::size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
      std::string line = text.substr(at, nl - at);
      out += line.substr(0, line.rfind(',')) + "\n";
    }
    return out;
  }
  std::string result(const Outcome& o, const std::string& file) {
    EXPECT_EQ(o.status, 0) << o.err;
    return fs::exists(dir / file) ? read_file(dir / file) : "(no " + file + ": " + o.err + ")";
  }
};

TEST(MethodName, EveryCommandReadsEverySpellingAlike) {
  Commands c;
  for (const char* canonical : {"hb-symmetric", "sl"}) {
    const std::string link = c.link(canonical), equate = c.equate(canonical), chain = c.chain(canonical),
                      batch = c.batch(canonical);
    const std::string base = canonical == std::string("sl") ? "sl" : "hb";
    const std::vector<std::string> spellings =
        base == "sl" ? std::vector<std::string>{" SL", "Sl "} : std::vector<std::string>{"hb-sym", "HB-Symmetric", " hb-symmetric"};
    for (const std::string& s : spellings) {
      SCOPED_TRACE("'" + s + "'");
      EXPECT_EQ(c.link(s), link);
      EXPECT_EQ(c.equate(s), equate);
      EXPECT_EQ(c.chain(s), chain);
      EXPECT_EQ(c.batch(s), batch);
    }
  }
  // The symmetric variant is a method of its own: it moves every output.
  EXPECT_NE(c.link("hb"), c.link("hb-sym"));
  EXPECT_NE(c.equate("hb"), c.equate("hb-sym"));
}

}  // namespace
}  // namespace vordex::testing
