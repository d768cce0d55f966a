// BILOG-MG's and PARSCALE's .PAR files: fixed-width item lines read by their columns.
#include <cstddef>
#include <string>

#include "itemio/calib_parts.h"
#include "itemio/csv.h"

namespace vordex::link::calib {

namespace {

std::string trimmed_text(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

// Field i (0-based) of width `width` from column `first` (0-based) of a line, as a number; a line
// that ends before it, or a field that is no number, is refused with its columns and `what`.
double field(const Line& ln, std::size_t first, std::size_t width, std::size_t i, const char* what,
             const std::string& label, const std::string& item) {
  // Offsets count from 0 and the columns in messages from 1: first 16, width 10 and i 2 give
  // offset 36, reported as columns 37-46. A last field cut short by the line's end is still read
  // from the characters it has.
  const std::size_t from = first + width * i;
  const std::string cols = "columns " + std::to_string(from + 1) + "-" + std::to_string(from + width);
  if (ln.text.size() <= from) refuse(label, ln.no, item, "the line ends before " + cols + " (" + what + ")");
  const std::string_view cell = ln.text.substr(from, width);
  std::optional<double> x = number(cell);
  // The dereference below relies on refuse not returning.
  if (!x) refuse(label, ln.no, item, cols + " (" + what + "): " + shown_cell(cell) + " is not a number");
  return *x;
}

// The whole numbers of the lines from `i` on, blank lines passed over, until `count` are read;
// `i` ends past the last line read. Nothing when a line holds anything else or the file ends first.
std::optional<std::vector<long>> counts(const std::vector<Line>& lines, std::size_t& i, std::size_t count) {
  // The numbers must end exactly at a line's end. Lines are taken whole, so with count 12 two
  // lines of 10 and 2 numbers fit, while 10 and 3 overshoot to 13 and give nothing.
  std::vector<long> v;
  while (v.size() < count && i < lines.size()) {
    for (std::string_view c : blank_cells(lines[i].text)) {
      std::optional<long> n = whole(c);
      if (!n) return std::nullopt;
      v.push_back(*n);
    }
    ++i;
  }
  if (v.size() != count) return std::nullopt;
  return v;
}

// In the order of the columns, so the index here is the index into v in read_bilog: 2 is the
// slope, 4 the threshold, 8 the asymptote and 9 its standard error. The names serve only the
// messages.
constexpr const char* kBilogFields[12] = {"intercept", "its standard error", "slope", "its standard error",
                                          "threshold", "its standard error", "dispersion", "its standard error",
                                          "asymptote", "its standard error", "drift", "its standard error"};

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

}  // namespace

// Expects out to come in empty: its size is compared with the announced total to tell when the
// items are complete.
void read_bilog(std::string_view text, const std::string& label, CalibrationItems& out) {
  const std::vector<Line> lines = file_lines(text);
  if (lines.size() < 4) refuse(label, int(lines.size()), "", "the file ends within its four heading lines");
  // Line 3: the number of subtests, then the items of each.
  const std::vector<std::string_view> head = blank_cells(lines[2].text);
  std::optional<long> subtests = head.empty() ? std::nullopt : whole(head[0]);
  if (!subtests || *subtests < 1 || std::size_t(*subtests) + 1 != head.size())
    refuse(label, 3, "", "line 3 gives the number of subtests, then the number of items of each: " +
                             shown_cell(lines[2].text) + " does not");
  long total = 0;
  // The subtests matter only through their sum: "2 30 10" announces 40 items, which then follow as
  // one run of lines.
  for (std::size_t s = 1; s < head.size(); ++s) {
    std::optional<long> n = whole(head[s]);
    if (!n || *n < 0 || *n > 1'000'000) refuse(label, 3, "", shown_cell(head[s]) + " is no number of items");
    total += *n;
  }
  std::size_t i = 4;
  for (; i < lines.size() && out.items.size() < std::size_t(total); ++i) {
    const Line& ln = lines[i];
    if (blank(ln.text)) continue;
    const std::string name = trimmed_text(ln.text.substr(0, 8));
    double v[12];
    // Field f starts at column 17 + 10 f, so the twelfth covers columns 127-136. All twelve must
    // be numbers, though only the slope, the threshold, the asymptote and its standard error are
    // used.
    for (std::size_t f = 0; f < 12; ++f) v[f] = field(ln, 16, 10, f, kBilogFields[f], label, name);
    Item it;
    it.id = name;
    it.a = v[2];
    it.b = {v[4]};
    it.c = v[8];
    // A lower asymptote printed as 0 with a standard error of 0 was fixed at 0: a 2PL (or 1PL) run.
    const bool fixed_zero = v[8] == 0 && v[9] == 0;
    it.model = fixed_zero ? Model::TwoPL : Model::ThreePL;
    add_item(out, std::move(it), ln.no, fixed_zero ? "item with the asymptote fixed at 0" : "3PL item", label);
  }
  if (out.items.size() != std::size_t(total))
    refuse(label, lines.back().no, "",
           "line 3 announces " + std::to_string(total) + " items, the file ends after " + std::to_string(out.items.size()));
  // The loop above stops at the announced total, so i stands just past the last item and only
  // blank lines may remain.
  for (; i < lines.size(); ++i)
    if (!blank(lines[i].text))
      refuse(label, lines[i].no, "", "a line after the " + std::to_string(total) + " items line 3 announces");
}

// Works in file order on one shared index i: the item counts of the blocks, the GROUP line, then
// for each block its headers and category lines. Each step leaves i at the first line the next one
// needs.
void read_parscale(std::string_view text, const std::string& label, CalibrationItems& out) {
  const std::vector<Line> lines = file_lines(text);
  if (lines.size() < 4) refuse(label, int(lines.size()), "", "the file ends within its heading lines");
  // Line 3: a word, the blocks, the items, the model code and two more numbers.
  const std::vector<std::string_view> head = blank_cells(lines[2].text);
  auto head_number = [&](std::size_t k) { return head.size() >= 4 ? whole(head[k]).value_or(-1) : -1; };
  const long nblocks = head_number(1), nitems = head_number(2), model_code = head_number(3);
  if (nblocks < 1 || nblocks > 100'000 || nitems < 1 || nitems > 1'000'000 || model_code < 0)
    refuse(label, 3, "", "line 3 gives a word, then the numbers of blocks and items and the model code: " +
                             shown_cell(lines[2].text) + " does not");
  if (model_code < 1 || model_code > 8)
    refuse(label, 3, "", "model code " + std::to_string(model_code) + " is none of PARSCALE's codes 1 to 8");
  if (model_code % 2 == 0)
    refuse(label, 3, "",
           "model code " + std::to_string(model_code) +
               ": in the even codes the location column is not the blocks' location (a published reader takes the mean "
               "of the category parameters instead), and vordex does not guess it; codes 1, 3 (graded) and 5, 7 "
               "(partial credit) are read");
  // The even codes are gone by now, so 5 and 7 are partial credit and 1 and 3 graded.
  const bool partial = model_code >= 5;
  std::size_t i = 3;
  std::optional<std::vector<long>> per_block = counts(lines, i, std::size_t(nblocks));
  if (!per_block)
    refuse(label, 4, "", "the lines from line 4 on give the number of items of each of the " + std::to_string(nblocks) +
                             " blocks, and do not");
  long sum = 0;
  for (long n : *per_block) sum += n;
  if (sum != nitems)
    refuse(label, 4, "", "the blocks hold " + std::to_string(sum) + " items, line 3 says " + std::to_string(nitems));
  // Passes over blank lines, returns the next line and steps past it; null at the end of the file.
  // The pointers stay valid because lines is not changed after it is built.
  auto next_line = [&]() -> const Line* {
    while (i < lines.size() && blank(lines[i].text)) ++i;
    return i < lines.size() ? &lines[i++] : nullptr;
  };
  const Line* group = next_line();
  if (!group || !starts_with(group->text, "GROUP"))
    refuse(label, group ? group->no : lines.back().no, "", "a GROUP line should follow the blocks' item counts");
  // An item header begins with its block's name; a line of category parameters with a number.
  auto header_next = [&] {
    // Looks ahead with a copy of i, so the line it judges is still there for next_line to take.
    std::size_t k = i;
    while (k < lines.size() && blank(lines[k].text)) ++k;
    return k < lines.size() && !number(lines[k].text.substr(0, 8));
  };
  for (long b = 0; b < nblocks; ++b) {
    // A block's items share its category parameters: the items' header lines, then the category
    // lines once (a block written item by item repeats them after each header).
    long left = (*per_block)[std::size_t(b)];
    // Each pass reads one run of headers and the category lines after it. A block of three items
    // sharing its lines takes one pass; written item by item it takes three.
    while (left > 0) {
      // What a header line gives, kept until the category lines that follow it are read, since the
      // item's b needs both.
      struct Header {
        const Line* line;
        std::string name;
        long K;
        double a, loc, c, c_se;
      };
      std::vector<Header> group;
      do {
        const Line* hd = next_line();
        if (!hd) refuse(label, lines.back().no, "", "the file ends before all " + std::to_string(nitems) + " items");
        const Line& h = *hd;
        // Columns 14-17 hold the item's own name; when they are blank or absent, the block's name
        // in columns 1-8 stands in.
        const std::string id = h.text.size() > 13 ? trimmed_text(h.text.substr(13, 4)) : "";
        const std::string name = id.empty() ? trimmed_text(h.text.substr(0, 8)) : id;
        if (h.text.size() < 13 || !whole(h.text.substr(8, 5)))
          refuse(label, h.no, name, "columns 9-13 hold the item's categories: " + shown_cell(h.text.substr(0, 17)));
        const long K = *whole(h.text.substr(8, 5));
        if (K < 2 || K > long(kMaxCategories))
          refuse(label, h.no, name, std::to_string(K) + " categories: vordex reads 2 to " + std::to_string(kMaxCategories));
        if (!group.empty() && K != group.front().K)
          refuse(label, h.no, name, std::to_string(K) + " categories in a block whose first item has " +
                                        std::to_string(group.front().K));
        // Ten-column fields from column 18: the slope in 18-27, the location in 38-47, the
        // guessing in 58-67 and its standard error in 68-77. Fields 1 and 3 are not read.
        group.push_back({&h, name, K, field(h, 17, 10, 0, "slope", label, name), field(h, 17, 10, 2, "location", label, name),
                         field(h, 17, 10, 4, "guessing", label, name),
                         field(h, 17, 10, 5, "its standard error", label, name)});
        // Counted down before the loop's test, so the last header of a block ends the run even if
        // another block's header comes next.
        --left;
      } while (left > 0 && header_next());
      const long K = group.front().K;
      const std::string& first = group.front().name;
      // K category parameters, then their K standard errors, in 10-column fields over as many lines.
      std::vector<double> cat;
      // The second round starts on a new line. Its standard errors are read so that they are
      // checked and i moves past them, then dropped.
      for (int part = 0; part < 2; ++part) {
        std::vector<double> got;
        while (got.size() < std::size_t(K)) {
          const Line* ln = next_line();
          if (!ln) refuse(label, lines.back().no, first, "the file ends within the item's category parameters");
          for (std::size_t f = 0; got.size() < std::size_t(K) && 10 * f < ln->text.size(); ++f)
            got.push_back(field(*ln, 0, 10, f, part == 0 ? "a category parameter" : "its standard error", label, first));
        }
        if (part == 0) cat = std::move(got);
      }
      // The items of a run share cat and differ by their own location. With graded parameters 0.8,
      // -0.8, 0, a location of 0.5 gives b = -0.3, 1.3 and a location of 1.0 gives b = 0.2, 1.8.
      for (const Header& h : group) {
        const std::string kind = std::string(partial ? "partial credit" : "graded") + " block of " + std::to_string(K) +
                                 " categories (model code " + std::to_string(model_code) + ")";
        Item it;
        it.id = h.name;
        it.a = h.a;
        // Two categories make a dichotomous item with a single b, and here a guessing parameter is
        // allowed. Graded with location 0.5 and parameters 0.2, 0 gives b = 0.3.
        if (K == 2) {
          it.b = {h.loc - (partial ? cat[1] : cat[0])};
          it.c = h.c;
          const bool fixed_zero = h.c == 0 && h.c_se == 0;
          it.model = fixed_zero ? Model::TwoPL : Model::ThreePL;
          add_item(out, std::move(it), h.line->no, kind, label);
          continue;
        }
        if (h.c != 0)
          refuse(label, h.line->no, h.name, "a " + kind + " with a guessing parameter " + format_number(h.c) +
                                                ": no model vordex links has a lower asymptote on a polytomous item");
        // A graded item has K - 1 boundaries, so the loop below leaves the last parameter out; a
        // value other than 0 there would be lost without notice.
        if (!partial && cat.back() != 0)
          refuse(label, h.line->no, h.name, "the last category parameter of a " + kind + " is " +
                                                format_number(cat.back()) + ", not the 0 that stands in for the top category");
        // Graded: b_k = location - c_k, k = 1..K-1; partial credit: steps b_v = location - d_v,
        // v = 2..K (the first category's parameter cancels from every category's curve).
        for (long k = 0; k + 1 < K; ++k) it.b.push_back(h.loc - cat[std::size_t(partial ? k + 1 : k)]);
        it.model = partial ? Model::Gpcm : Model::Graded;
        add_item(out, std::move(it), h.line->no, kind, label);
      }
    }
  }
  for (const Line* ln = next_line(); ln; ln = next_line())
    refuse(label, ln->no, "",
           starts_with(ln->text, "GROUP")
               ? "a second group: vordex links one group's items, so give each group's items a file of their own"
               : "a line after the " + std::to_string(nitems) + " items line 3 announces");
}

std::optional<std::string> looks_bilog(const std::vector<Line>& lines) {
  if (lines.size() < 5) return std::nullopt;
  const std::vector<std::string_view> head = blank_cells(lines[2].text);
  if (head.size() < 2 || !whole(head[0]) || std::size_t(*whole(head[0])) + 1 != head.size()) return std::nullopt;
  for (std::string_view c : head)
    if (!whole(c)) return std::nullopt;
  for (std::size_t i = 4; i < lines.size(); ++i) {
    if (blank(lines[i].text)) continue;
    // 136 is 16 + 12 * 10, the end of the twelfth field, so each substr below starts inside the
    // line.
    if (lines[i].text.size() < 136) return std::nullopt;
    for (std::size_t f = 0; f < 12; ++f)
      if (!number(lines[i].text.substr(16 + 10 * f, 10))) return std::nullopt;
  }
  return std::string("subtest and item counts on line 3, then fixed-width item lines of 12 numbers from column 17");
}

std::optional<std::string> looks_parscale(const std::vector<Line>& lines) {
  if (lines.size() < 6) return std::nullopt;
  const std::vector<std::string_view> head = blank_cells(lines[2].text);
  if (head.size() < 4 || number(head[0]) || !whole(head[1]) || !whole(head[2]) || !whole(head[3])) return std::nullopt;
  std::size_t i = 3;
  const long blocks = *whole(head[1]);
  // The range is tested before counts runs, so a negative number is not turned into a huge size.
  if (blocks < 1 || blocks > 100'000 || !counts(lines, i, std::size_t(blocks))) return std::nullopt;
  while (i < lines.size() && blank(lines[i].text)) ++i;
  if (i >= lines.size() || !starts_with(lines[i].text, "GROUP")) return std::nullopt;
  return std::string("blocks and items on line 3, the items of each block, then a GROUP line");
}

}  // namespace vordex::link::calib
