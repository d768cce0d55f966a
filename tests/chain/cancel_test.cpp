// A stop asked from outside a command (the R package's interrupt) ends link, equate and chain in
// the middle of a long bootstrap, and equate's observed-score delta SEs: status 1, "interrupted",
// nothing on standard output.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "chain/command.h"
#include "engine/cancel.h"
#include "equate/command.h"
#include "link/command.h"

namespace vordex {
namespace {

const std::filesystem::path kSource = VORDEX_SOURCE_DIR;

using Main = int (*)(int, char**, std::ostream&, std::ostream&, const link::Cancel*);

struct Ran {
  int status;
  std::string out, err;
};

Ran run_stopped(Main main, std::vector<std::string> words, int stop_after_ms) {
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  link::Cancel cancel;
  if (stop_after_ms == 0) cancel.request();
  std::jthread asker([&cancel, stop_after_ms] {
    if (stop_after_ms == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(stop_after_ms));
    cancel.request();
  });
  std::ostringstream out, err;
  const int status = main(static_cast<int>(argv.size()) - 1, argv.data(), out, err, &cancel);
  return {status, out.str(), err.str()};
}

TEST(Cancel, EveryCommandStopsInTheMiddleOfALongBootstrap) {
  const std::string x = (kSource / "tests/link/data/kb04-3pl/from.csv").string();
  const std::string y = (kSource / "tests/link/data/kb04-3pl/to.csv").string();
  const std::string plan = (kSource / "tests/chain/data/triangle-3pl/plan.csv").string();
  const std::vector<std::string> boot = {"--se", "bootstrap", "--bootstrap", "100000"};
  struct Case {
    const char* name;
    Main main;
    std::vector<std::string> words;
  };
  auto with = [&](std::vector<std::string> w) {
    w.insert(w.end(), boot.begin(), boot.end());
    return w;
  };
  const Case cases[] = {
      {"link", link::link_main, with({"link", x, y, "--model", "3pl", "--anchors", "3,6,9,12,15,18,21,24,27,30,33,36"})},
      {"equate", equate::equate_main,
       with({"equate", x, y, "--model", "3pl", "--anchors", "3,6,9,12,15,18,21,24,27,30,33,36", "--method", "tse"})},
      {"chain", chain::chain_main, with({"chain", plan, "--model", "3pl", "--method", "sl"})},
  };
  for (const Case& c : cases) {
    for (int after_ms : {0, 150}) {
      SCOPED_TRACE(std::string(c.name) + ", stop asked after " + std::to_string(after_ms) + " ms");
      const Ran r = run_stopped(c.main, c.words, after_ms);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "vordex " + std::string(c.name) + ": interrupted\n");
      EXPECT_EQ(r.out, "");
    }
  }
}

// The observed-score equivalents' delta SEs cost the listed items times the squared score points:
// with the link given nothing else looks at a stop, and they end the run when one is asked.
TEST(Cancel, TheObservedScoreDeltaErrorsStopWhenAsked) {
  const std::filesystem::path d = kSource / "tests/link/data/delta/3pl";
  const std::vector<std::string> words = {"equate", (d / "from.csv").string(), (d / "to.csv").string(), "--A", "1.1",
                                          "--K", "-0.25", "--method", "ose", "--se", "delta", "--from-cov",
                                          (d / "from-cov.csv").string(), "--to-cov", (d / "to-cov.csv").string()};
  std::vector<std::string> words_copy = words;
  std::vector<char*> argv;
  for (std::string& w : words_copy) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::ostringstream out, err;
  ASSERT_EQ(equate::equate_main(static_cast<int>(argv.size()) - 1, argv.data(), out, err, nullptr), 0) << err.str();
  const Ran r = run_stopped(equate::equate_main, words, 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vordex equate: interrupted\n");
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace vordex
