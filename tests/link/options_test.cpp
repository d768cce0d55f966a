// The option table: each option parsed once into its typed value, blanks meaning the default, and
// the command line, the manifest columns and the help all made from the rows.
#include <gtest/gtest.h>

#include <set>

#include "link/options.h"

namespace vordex::link {
namespace {

// The item positions of an anchor list as the option table parsed it; a name is none.
std::vector<std::size_t> positions(const std::vector<AnchorEntry>& entries) {
  std::vector<std::size_t> out;
  for (const AnchorEntry& e : entries) {
    EXPECT_FALSE(e.by_name) << e.name;
    for (std::size_t n = e.first; n <= e.last; ++n) out.push_back(n);
  }
  return out;
}

// A blank value is the option's default (or its "not given" state): set on a fresh request it
// changes nothing, and after a value it brings the default back.
TEST(Options, ABlankValueIsTheDefault) {
  const Request fresh;
  for (const OptionRow& row : option_rows()) {
    SCOPED_TRACE(std::string(row.head.name));
    Request r;
    set_option(r, row.head.name, "", row.head.uses);
    EXPECT_TRUE(r == fresh);
  }
  struct Case {
    const char* name;
    const char* value;
  } cases[] = {{"model", "3pl"},      {"anchors", "1-3"},    {"to_anchors", "4-6"}, {"method", "mm,sl"},
               {"points", "7"},       {"range", "-3:3"},     {"weights", "normal"}, {"from-metric", "normal"},
               {"to_metric", "normal"}, {"from_form", "multilog"}, {"to-items", "4"}, {"se", "bootstrap"},
               {"bootstrap", "50"},   {"seed", "9"},         {"screen", "robust-z"}, {"symmetric", "yes"},
               {"anchors", "I1,I7"},  {"pairs", "p.csv"},    {"strict_names", "yes"}, {"D", "1.7"},
               {"from-d", "1.7"},     {"to_D", "1.702"},     {"sep", ";"},          {"decimal", ","},
               {"verbose", "true"},   {"plot-size", "slide"}, {"label_from", "Form X"}, {"label-to", "Y"},
               {"report", "r.html"},  {"from_source", "icl"}, {"to-source", "winsteps"},
               {"weights", "gauss-hermite"}, {"compat", "plink"}, {"moment-categories", "pool"},
               {"sl-categories", "position"}, {"mcm-latent", "include"}, {"mcm-shares", "as-given"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Request r;
    set_option(r, c.name, c.value);
    EXPECT_FALSE(r == fresh);
    set_option(r, c.name, "");
    EXPECT_TRUE(r == fresh);
  }
}

// The grid and each convention: the option given, else the --compat profile's, else vordex's.
TEST(Options, TheGridAndTheConventionsComeFromTheOptionsThenTheProfile) {
  using Opts = std::vector<std::pair<const char*, const char*>>;
  struct Case {
    Opts options;
    int points;
    Weights weights;
    bool pool, score, latent, as_given;
  } cases[] = {
      {{}, 41, Weights::Uniform, false, false, false, false},
      {{{"weights", "gauss-hermite"}}, 30, Weights::GaussHermite, false, false, false, false},
      {{{"weights", "Gauss-Hermite"}, {"points", "12"}}, 12, Weights::GaussHermite, false, false, false, false},
      {{{"compat", "plink"}}, 40, Weights::Uniform, true, true, true, true},
      {{{"compat", "plink"}, {"points", "41"}, {"sl-categories", "leave-out"}}, 41, Weights::Uniform, true, false, true, true},
      {{{"compat", "EquateIRT"}}, 30, Weights::GaussHermite, false, false, false, false},
      {{{"compat", "equateirt"}, {"weights", "uniform"}}, 41, Weights::Uniform, false, false, false, false},
      {{{"compat", "equateirt"}, {"mcm-latent", "include"}}, 30, Weights::GaussHermite, false, false, true, false},
      {{{"moment-categories", "pool"}, {"mcm-shares", "as-given"}}, 41, Weights::Uniform, true, false, false, true},
  };
  for (const Case& c : cases) {
    Request r;
    std::string trace;
    for (const auto& [name, value] : c.options) {
      set_option(r, name, value);
      trace += std::string(name) + "=" + value + " ";
    }
    SCOPED_TRACE(trace);
    const GridChoice g = grid_choice(r);
    EXPECT_EQ(g.points, c.points);
    EXPECT_EQ(g.weights, c.weights);
    EXPECT_EQ(grid_of(g).points.size(), std::size_t(c.points));
    EXPECT_EQ(convention(r, &Conventions::moment_categories), c.pool);
    EXPECT_EQ(convention(r, &Conventions::sl_categories), c.score);
    EXPECT_EQ(convention(r, &Conventions::mcm_latent), c.latent);
    EXPECT_EQ(convention(r, &Conventions::shares_as_given), c.as_given);
  }
  // Gauss-Hermite has its own nodes: a range is refused, and more points than the rule allows.
  for (const Opts& o : {Opts{{"weights", "gauss-hermite"}, {"range", "-3:3"}}, Opts{{"compat", "equateirt"}, {"range", "-3:3"}},
                        Opts{{"weights", "gauss-hermite"}, {"points", "201"}}}) {
    Request r;
    for (const auto& [name, value] : o) set_option(r, name, value);
    EXPECT_THROW(grid_choice(r), UsageError) << o.back().first;
  }
  Request r;
  EXPECT_THROW(set_option(r, "compat", "sirt"), UsageError);
  EXPECT_THROW(set_option(r, "sl-categories", "pool"), UsageError);
}

// Each value as typed becomes its typed value once; the defaults are the rows' texts.
TEST(Options, ValuesAreParsedOnceIntoTheirTypes) {
  Request r;
  EXPECT_FALSE(r.points || r.range || r.weights || r.compat);  // not given: the grid's defaults
  EXPECT_EQ(grid_choice(r).points, 41);
  EXPECT_EQ(grid_choice(r).range, (Range{-4, 4}));
  EXPECT_EQ(r.bootstrap, 1000);
  EXPECT_EQ(r.seed, 1u);
  EXPECT_FALSE(r.model || r.methods || r.to_anchors || r.screen || r.from_form);
  set_option(r, "Model", " Graded ");
  set_option(r, "anchors", "1-3,7:");
  set_option(r, "to-anchors", "2,4,6,8");
  set_option(r, "method", "SL, mm");
  set_option(r, "range", "-3.5:+2");
  set_option(r, "weights", "NORMAL");
  set_option(r, "to_metric", "Normal");
  set_option(r, "from-form", "MultiLog");
  set_option(r, "se", "Jackknife");
  set_option(r, "screen", "robust-z:3.25");
  set_option(r, "seed", "18446744073709551615");
  EXPECT_EQ(r.model, Model::Graded);
  EXPECT_EQ(positions(r.anchors), (std::vector<std::size_t>{1, 2, 3, 7}));
  ASSERT_TRUE(r.to_anchors);
  EXPECT_EQ(positions(*r.to_anchors), (std::vector<std::size_t>{2, 4, 6, 8}));
  EXPECT_EQ(r.methods, (std::vector<Method>{Method::StockingLord, Method::MeanMean}));
  EXPECT_EQ(r.range, (Range{-3.5, 2}));
  EXPECT_EQ(r.weights, Weights::Normal);
  EXPECT_TRUE(r.to_normal);
  EXPECT_FALSE(r.from_normal);
  EXPECT_EQ(r.from_form, NominalForm::Multilog);
  EXPECT_EQ(r.se, SeKind::Jackknife);
  EXPECT_EQ(r.screen, 3.25);
  EXPECT_EQ(r.seed, UINT64_MAX);
  set_option(r, "anchors", "2-3, I31 ,4");
  set_option(r, "D", "1.7");
  set_option(r, "to-D", "1.702");
  set_option(r, "sep", "\t");
  set_option(r, "decimal", ",");
  set_option(r, "strict-names", "yes");
  set_option(r, "from_source", " PARSCALE ");
  EXPECT_EQ(r.from_source, Program::Parscale);
  EXPECT_FALSE(r.to_source);
  EXPECT_EQ(r.anchors, (std::vector<AnchorEntry>{{false, 2, 3, ""}, {true, 0, 0, "I31"}, {false, 4, 4, ""}}));
  EXPECT_EQ(r.D, 1.7);
  EXPECT_FALSE(r.from_D);
  EXPECT_EQ(r.to_D, 1.702);
  EXPECT_EQ(r.sep, '\t');
  EXPECT_EQ(r.decimal, ',');
  EXPECT_TRUE(r.strict_names);
  set_option(r, "sep", "TAB");
  EXPECT_EQ(r.sep, '\t');
  set_option(r, "sep", ";");
  EXPECT_EQ(r.sep, ';');
  const AnalysisOptions a = analysis_options(r);
  EXPECT_EQ(a.se, SeKind::Jackknife);
  EXPECT_EQ(a.screen_cut, 3.25);
  EXPECT_EQ(a.seed, UINT64_MAX);
}

// The limits of the counted options, at and beyond their ends.
TEST(Options, CountsStopAtTheirLimits) {
  struct Case {
    const char* name;
    const char* value;
    bool ok;
  } cases[] = {{"points", "2", true},         {"points", "1", false},          {"points", "10000", true},
               {"points", "10001", false},    {"bootstrap", "2", true},        {"bootstrap", "1", false},
               {"bootstrap", "100000", true}, {"bootstrap", "100001", false},  {"from_items", "1", true},
               {"from_items", "0", false},    {"to_items", "100000", true},    {"to_items", "100001", false},
               {"seed", "0", true},           {"seed", "18446744073709551616", false}, {"points", "4.0", false},
               {"D", "0.001", true},          {"D", "0", false},               {"from_D", "-1.7", false},
               {"to-D", "1,7", false},        {"sep", ":", false},             {"decimal", ";", false},
               {"anchors", "3-1", false},     {"anchors", "I1,I1", false},     {"to-source", "flexMIRT", true},
               {"from_source", "multilog", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.value);
    Request r;
    if (c.ok)
      EXPECT_NO_THROW(set_option(r, c.name, c.value));
    else
      EXPECT_THROW(set_option(r, c.name, c.value), UsageError);
  }
}

// The uses of the rows: a manifest takes every link option but the outputs, and the id; an
// option is named once per use; an unknown name is refused with its dashes.
TEST(Options, EachNameOncePerUseAndTheColumnsFromTheRows) {
  for (unsigned use : {unsigned(kLinkCommand), unsigned(kManifestColumn), unsigned(kEquateCommand)}) {
    std::set<std::string> names;
    for (const OptionRow& row : option_rows()) {
      if (row.head.uses & use) {
        EXPECT_TRUE(names.insert(std::string(row.head.name)).second) << row.head.name;
      }
    }
  }
  const std::vector<std::string> columns = option_columns();
  for (const char* c : {"id", "from", "to", "to_anchors", "from_metric", "symmetric", "screen"})
    EXPECT_NE(std::find(columns.begin(), columns.end(), c), columns.end()) << c;
  for (const char* c : {"pairs", "strict_names", "d", "from_d", "to_d", "sep", "decimal"})
    EXPECT_NE(std::find(columns.begin(), columns.end(), c), columns.end()) << c;
  // The equating reads its files, anchors and scaling constants through the link's rows.
  for (const char* c : {"D", "from-D", "to-D", "pairs", "sep", "decimal", "anchors"})
    EXPECT_NE(find_option(c, kEquateCommand), nullptr) << c;
  for (const char* c : {"json", "csv", "out", "out_method", "plot", "verbose"})
    EXPECT_EQ(std::find(columns.begin(), columns.end(), c), columns.end()) << c;
  Request r;
  try {
    set_option(r, "out_method", "sl", kManifestColumn);
    ADD_FAILURE() << "no error";
  } catch (const UsageError& e) {
    EXPECT_STREQ(e.what(), "unknown option --out-method");
  }
  EXPECT_EQ(option_help(*find_option("seed", kLinkCommand)),
            "seed of the bootstrap samples (default 1): the same seed, the same result");
}

}  // namespace
}  // namespace vordex::link
