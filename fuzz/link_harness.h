// Entry points of the link fuzz targets, shared with their replay test: the CSV item reader with
// the engine on what it read, and the `vordex link` command line. Only the normal outcomes (a
// result, a DataError or UsageError, exit status 0, 1 or 2 with a message) are accepted.
#pragma once

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fileio/bounded_read.h"
#include "fileio/errors.h"
#include "harness.h"
#include "link/command.h"
#include "engine/engine.h"
#include "itemio/item_table.h"
#include "link/anchors.h"
#include "link/request.h"

namespace vordex::fuzz {

enum class LinkTarget { Items, Cli };

inline const char* link_target_name(LinkTarget t) { return t == LinkTarget::Items ? "link_items" : "link_cli"; }

// The file layer's readers on the item file's bytes: the bounded read gives them back whole or
// stops at its bound (here about half the file when the first byte is odd), and the line count
// agrees with a count over the text, line by line (one CR before a line feed not counted).
inline void file_layer_target(std::string_view text, bool half, Scratch& scratch) {
  constexpr std::size_t kLine = 16, kStop = 50;
  scratch.wipe();
  write_file(scratch.path("f"), std::string(text));
  const std::size_t limit = half ? text.size() / 2 : text.size();
  try {
    if (fileio::read_bounded(scratch.path("f"), limit) != text) finding("the bounded read changed the bytes");
    if (text.size() > limit) finding("the bounded read went past its bound");
  } catch (const fileio::IoError& e) {
    if (text.size() <= limit || e.what() != fileio::too_large_text(limit)) finding(std::string("bounded read: ") + e.what());
  }
  fileio::LineCount want;
  std::size_t at = 0, number = 0;
  while (at < text.size() && want.lines < kStop) {
    std::size_t end = text.find('\n', at);
    std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    at = end == std::string_view::npos ? text.size() : end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > kLine) {
      want.long_line = number;
      break;
    }
    if (line.find_first_not_of(" \t\r") != std::string_view::npos) ++want.lines;
  }
  const fileio::LineCount got = fileio::count_lines(scratch.path("f"), kLine, kStop);
  if (got.lines != want.lines || got.long_line != want.long_line)
    finding("count_lines: " + std::to_string(got.lines) + " lines, long line " + std::to_string(got.long_line) +
            "; the text has " + std::to_string(want.lines) + ", long line " + std::to_string(want.long_line));
  scratch.wipe();
}

// First byte: the model (low bits) and the dialect (bits 4-5); the rest: an item file, and after a
// line #PAIRS a pairs file. The file layer reads it (above); what reads is
// linked onto itself moved by a known transformation, every method that applies, on a small grid.
inline void link_items_target(std::string_view data) {
  using namespace vordex::link;
  using vordex::link::Model;  // not the dialog run's Model
  if (data.empty()) return;
  file_layer_target(data.substr(1), (static_cast<unsigned char>(data[0]) & 1) != 0, process_scratch());
  const Model models[] = {Model::OnePL, Model::TwoPL, Model::ThreePL, Model::Graded, Model::Nominal};
  const unsigned char opt = static_cast<unsigned char>(data[0]);
  Model m = models[(opt & 15) % 5];
  // Bits 4-5: the dialect as the header shows it, or set as --sep/--decimal set it.
  const DialectChoice dialects[] = {{}, {';', ','}, {'\t', '.'}, {',', '.'}};
  const DialectChoice dialect = dialects[(opt >> 4) & 3];
  // A line "#PAIRS" ends the item file: what follows is a --pairs file for the table paired with itself.
  std::string_view rest = data.substr(1), pairs;
  if (std::size_t at = rest.find("\n#PAIRS\n"); at != std::string_view::npos) {
    pairs = rest.substr(at + 8);
    rest = rest.substr(0, at + 1);
  }
  ItemTable t;
  try {
    t = read_item_table(std::string(rest), "fuzz.csv", m, dialect);
  } catch (const DataError& e) {
    if (std::string_view(e.what()).rfind("fuzz.csv:", 0) != 0) finding(std::string("unplaced message: ") + e.what());
    return;
  }
  if (!pairs.empty()) {
    ItemSource src;
    src.label = "fuzz.csv";
    src.table = t;
    src.items = t.items;
    AnchorRequest ar;
    ar.pairs_text = std::string(pairs);
    ar.pairs_label = "pairs.csv";
    try {
      AnchorPairs ap = pair_anchors(ar, src, src);
      if (ap.from.size() != ap.to.size()) finding("pairs: FROM and TO anchors differ in number");
      for (std::size_t k = 0; k < ap.from.size(); ++k)
        if (ap.from[k] >= t.items.size() || ap.to[k] >= t.items.size()) finding("pairs: a pair beyond the items");
    } catch (const UsageError& e) {
      if (std::string_view(e.what()).empty()) finding("pairs: a usage error without a message");
    } catch (const DataError& e) {
      if (std::string_view(e.what()).empty()) finding("pairs: a data error without a message");
    }
  }
  if (t.items.empty()) finding("a table without items was accepted");
  std::string back = write_item_table(t, t.items, m);
  if (read_item_table(back, "fuzz.csv", m, dialect).items.size() != t.items.size()) finding("write-back lost items");
  Problem pb;
  for (std::size_t i = 0; i < t.items.size() && i < 8; ++i) {
    pb.to.push_back(t.items[i]);
    pb.from.push_back(transform_item(t.items[i], 1 / 1.25, 0.3 / 1.25));
  }
  pb.to_grid = pb.from_grid = make_grid(7, -3, 3, false);
  pb.methods = m == Model::Nominal ? std::vector{Method::MeanMean, Method::Haebara}
                                   : std::vector{Method::MeanMean, Method::MeanSigma, Method::Haebara,
                                                 Method::StockingLord};
  pb.symmetric = true;
  std::vector<MethodResult> r = solve(pb);
  if (r.size() != pb.methods.size() + (m == Model::Nominal ? 1 : 2)) finding("a method went missing");
  for (const MethodResult& x : r)
    if (x.converged && !(std::isfinite(x.A) && std::isfinite(x.K) && std::isfinite(x.criterion)))
      finding("a converged result that is not a number");
}

// Lines of the input are the words after "link"; two small item files lie in the scratch folder.
// Words lose '/' so that nothing is written outside it.
inline void link_cli_target(std::string_view data, Scratch& scratch) {
  std::vector<std::string> words = {"link"};
  for (std::string_view line : split_lines(data)) {
    std::string w(line);
    for (char& c : w)
      if (c == '/') c = '_';
    words.push_back(w);
    if (words.size() > 40) return;
  }
  for (std::size_t i = 0; i + 1 < words.size(); ++i)  // keep each run short
    if (words[i].find("points") != std::string::npos && words[i + 1].size() > 2) return;
  scratch.wipe();
  write_file(scratch.path("from.csv"), "item,a,b,c\n1,1.2,-1,0.2\n2,0.8,0,0.1\n3,1.5,1,0.15\n4,1,0.5,0\n");
  write_file(scratch.path("to.csv"), "item,a,b,c\n1,1,-0.8,0.2\n2,0.7,0.3,0.1\n3,1.3,1.2,0.15\n4,0.9,0.6,0\n");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) finding("harness: getcwd failed");
  if (chdir(scratch.dir().c_str()) != 0) finding("harness: chdir failed");
  std::ostringstream out, err;
  int status = vordex::link::link_main(int(words.size()), argv.data(), out, err);
  if (chdir(cwd) != 0) finding("harness: chdir back failed");
  if (status < 0 || status > 2) finding("exit status " + std::to_string(status));
  if (status == 2 && err.str().empty()) finding("a usage error without a message");
  if (err.str().rfind("vordex link: internal error:", 0) == 0) finding(err.str());
  for (const std::string& n : list_dir(scratch.dir())) {
    // An output is written through "<name>.tmp-XXXXXX"; a file the command line names itself
    // (an output may be called "r.tmp-.json") is the user's.
    const bool named = std::find(words.begin(), words.end(), n) != words.end();
    if (!named && n.find(".tmp-") != std::string::npos) finding("a temporary output was left: " + n);
    if (status == 2 && n != "from.csv" && n != "to.csv") finding("a usage error wrote " + n);
  }
  scratch.check_and_clean("link_cli");
}

inline void run_link_one(LinkTarget t, std::string_view data) {
  guarded(link_target_name(t), [&] {
    if (t == LinkTarget::Items)
      link_items_target(data);
    else
      link_cli_target(data, process_scratch());
  });
}

inline int link_fuzz_entry(LinkTarget t, const uint8_t* data, std::size_t size) {
  return abort_on_finding([&] { run_link_one(t, std::string_view(reinterpret_cast<const char*>(data), size)); });
}

}  // namespace vordex::fuzz
