// The option tables: a row's default, setter and use bits, rows lifted from one command into
// another, and the command line made from a table.
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>

#include "chain/plan.h"
#include "cli/options.h"
#include "engine/errors.h"
#include "equate/request.h"
#include "link/options.h"

namespace vordex::cli {
namespace {

struct Inner {
  int n = 0;
  std::string word;
};
struct Outer {
  Inner inner;
  bool flag = false;
  std::vector<std::string> files;
  std::string first;
};

const OptionTable<Inner>& inner_table() {
  static const OptionTable<Inner> kTable(std::vector<Option<Inner>>{
      {{"count", "N", "how many (default {default})", nullptr, "3", kLinkCommand | kManifestColumn},
       [](Inner& r, std::string_view n, std::string_view v) {
         if (!parse_integer(trim(v), r.n)) refuse(n, v, "expected a whole number");
       }},
      {{"word", "W", "a word", nullptr, "", kLinkCommand | kPlanColumn},
       [](Inner& r, std::string_view, std::string_view v) { r.word = std::string(v); }},
  });
  return kTable;
}

const OptionTable<Outer>& outer_table() {
  static const OptionTable<Outer> kTable(joined<Outer>({
      {{{"first", "FILE", "the file", nullptr, "", kChainCommand, Arity::Positional},
        [](Outer& r, std::string_view, std::string_view v) { r.first = std::string(v); }}},
      inner_table().lifted<Outer>(kManifestColumn, kChainCommand, [](Outer& r) -> Inner& { return r.inner; },
                                  {{"count", "how many of each"}}),
      {{{"flag", "", "a flag", nullptr, "", kChainCommand, Arity::Flag},
        [](Outer& r, std::string_view, std::string_view v) { r.flag = v == "true"; }},
       {{"files", "F...", "files", nullptr, "", kChainCommand, Arity::Values},
        [](Outer& r, std::string_view, std::string_view v) { r.files.emplace_back(v); }}},
  }));
  return kTable;
}

TEST(OptionTable, BlankIsTheDefaultNamesAreTypedAnyWayAndUnknownOnesAreNamed) {
  Inner r;
  inner_table().apply_defaults(r);
  EXPECT_EQ(r.n, 3);
  inner_table().set(r, "COUNT", "7", kManifestColumn);
  EXPECT_EQ(r.n, 7);
  inner_table().set(r, "count", " ", kManifestColumn);
  EXPECT_EQ(r.n, 3);
  try {
    inner_table().set(r, "count", "x", kLinkCommand);
    ADD_FAILURE();
  } catch (const link::UsageError& e) {
    EXPECT_STREQ(e.what(), "--count 'x': expected a whole number");
  }
  try {
    inner_table().set(r, "Word_Two", "x", kLinkCommand);
    ADD_FAILURE();
  } catch (const link::UsageError& e) {
    EXPECT_STREQ(e.what(), "unknown option --word-two");
  }
  // A row is taken only where its bits say.
  EXPECT_THROW(inner_table().set(r, "word", "x", kManifestColumn), link::UsageError);
  EXPECT_EQ(inner_table().columns(kPlanColumn), std::vector<std::string>{"word"});
  EXPECT_EQ(option_help(inner_table().rows()[0].head), "how many (default 3)");
}

TEST(OptionTable, LiftedRowsSetThePartTheyCameFromWithTheOuterUse) {
  const OptionTable<Outer>& t = outer_table();
  ASSERT_EQ(t.rows().size(), 4u);  // first, count (word is no manifest column), flag, files
  const Option<Outer>* count = t.find("count", kChainCommand);
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(count->head.help, "how many of each");
  EXPECT_EQ(count->head.default_text, "3");
  EXPECT_EQ(t.find("count", kManifestColumn), nullptr);
  Outer o;
  t.set(o, "count", "5", kChainCommand);
  EXPECT_EQ(o.inner.n, 5);
}

TEST(OptionTable, ACommandLineSetsTheGivenRowsInTableOrder) {
  struct Case {
    std::vector<std::string> args;
    int n;
    bool flag;
    std::vector<std::string> files;
  } cases[] = {
      {{"f.csv"}, 0, false, {}},  // nothing given: the request as it was
      {{"f.csv", "--count", "9", "--flag"}, 9, true, {}},
      {{"--count=2", "f.csv", "--files", "a", "b"}, 2, false, {"a", "b"}},
  };
  for (const Case& c : cases) {
    CLI::App app;
    CommandLine<Outer> line(outer_table(), kChainCommand);
    line.add(app);
    std::vector<std::string> args = c.args;
    std::reverse(args.begin(), args.end());
    app.parse(args);
    Outer o;
    line.apply(app, o);
    EXPECT_EQ(o.first, "f.csv");
    EXPECT_EQ(o.inner.n, c.n);
    EXPECT_EQ(o.flag, c.flag);
    EXPECT_EQ(o.files, c.files);
  }
  // Only the rows a line names are added; the nearest-name list holds them all.
  CLI::App app;
  CommandLine<Outer> line(outer_table(), kChainCommand);
  line.add(app, [](std::string_view name) { return name == "flag"; });
  EXPECT_EQ(app.get_option_no_throw("--count"), nullptr);
  EXPECT_NE(app.get_option_no_throw("--flag"), nullptr);
  EXPECT_EQ(line.every_option(false), (std::vector<std::string>{"--help", "--count", "--flag", "--files"}));
}

// The commands' tables: an option of one linking reaches each command where its bits say, and a
// chain plan's columns are the rows of the plan bit (the whole-chain rows refused by name).
TEST(OptionTable, TheCommandsTakeTheLinkRowsTheirBitsName) {
  for (const link::OptionRow& row : link::option_rows()) {
    SCOPED_TRACE(std::string(row.head.name));
    if (row.head.name == "from" || row.head.name == "to") continue;  // a plan's from and to name forms
    const bool equate = equate::option_table().find(row.head.name, kEquateCommand) != nullptr &&
                        equate::option_table().find(row.head.name, kEquateCommand)->head.help == row.head.help;
    if (row.head.uses & kEquateCommand) {
      EXPECT_TRUE(equate);
    }
    const std::vector<std::string>& plan = chain::plan_columns();
    const bool in_plan = std::find(plan.begin(), plan.end(), option_key(row.head.name)) != plan.end();
    EXPECT_EQ(in_plan, (row.head.uses & kPlanColumn) != 0);
    EXPECT_FALSE((row.head.uses & kPlanColumn) && (row.head.uses & kWholeChain));
  }
  // A shared option of every command, as the recipe adds one.
  for (const char* name : {"points", "range", "weights", "model"})
    EXPECT_EQ(link::find_option(name, kLinkCommand)->head.uses & kEveryCommand, kEveryCommand) << name;
}

}  // namespace
}  // namespace vordex::cli
