// ICL's .par files and Winsteps' IFILE: one line per item, cells split at tabs or blanks.
#include <algorithm>
#include <string>

#include "itemio/calib_parts.h"
#include "itemio/csv.h"

namespace vordex::link::calib {

namespace {

// A single tab makes tabs the only separator of that line, so blanks inside a cell stay part of
// it.
std::vector<std::string_view> cells_of(std::string_view line) {
  return line.find('\t') != std::string_view::npos ? tab_cells(line) : blank_cells(line);
}

// Changes ASCII letters only, whatever the locale, so that heading words and model letters can be
// compared in one case.
std::string upper(std::string_view s) {
  std::string t(s);
  for (char& c : t)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return t;
}

}  // namespace

// Tells the model by how many values follow the item number: two are a and b, three are a, b, c,
// and four or more are a and the steps. The item number is kept as its text for the id.
void read_icl(std::string_view text, const std::string& label, CalibrationItems& out) {
  for (const Line& ln : file_lines(text)) {
    if (blank(ln.text)) continue;
    const std::vector<std::string_view> cells = cells_of(ln.text);
    const std::string name(cells[0]);
    if (!whole(cells[0])) refuse(label, ln.no, name, "column 1: " + shown_cell(cells[0]) + " is no item number");
    if (cells.size() < 3)
      refuse(label, ln.no, name, "an item line has its number, then a, b, c or a and the steps; this one has " +
                                     std::to_string(cells.size() - 1) + " value" + (cells.size() == 2 ? "" : "s"));
    std::vector<double> v;
    for (std::size_t i = 1; i < cells.size(); ++i) {
      std::optional<double> x = number(cells[i]);
      if (!x) refuse(label, ln.no, name, "column " + std::to_string(i + 1) + ": " + shown_cell(cells[i]) + " is not a number");
      v.push_back(*x);
    }
    Item it;
    it.id = name;
    it.a = v[0];
    if (v.size() == 3) {  // a, b, c: the 3PL, or a 2PL or 1PL with c written as 0
      // Checked ahead of add_item so that the message can explain the other reading of three
      // values: 1.1, -0.4, 1.3 is refused because 1.3 cannot be a lower asymptote.
      if (!(v[2] >= 0 && v[2] < 1))
        refuse(label, ln.no, name,
               "a, b, c read with c = " + format_number(v[2]) +
                   ", which is no lower asymptote; a 3-category GPCM line (a, b1, b2) looks the same, and vordex reads "
                   "3 values as a, b, c");
      it.b = {v[1]};
      it.c = v[2];
      it.model = v[2] == 0 ? Model::TwoPL : Model::ThreePL;
      add_item(out, std::move(it), ln.no, v[2] == 0 ? "2PL or 1PL (c written as 0)" : "3PL", label);
      continue;
    }
    // a, b1..bm: the GPCM or PCM steps (two values: a 2-category item, the 2PL).
    it.b.assign(v.begin() + 1, v.end());
    // m steps separate m + 1 categories, so a with 3 steps is a 4-category item. That is also why
    // v.size(), which counts a, serves as the number of categories in the text below.
    if (it.b.size() + 1 > kMaxCategories)
      refuse(label, ln.no, name, std::to_string(it.b.size()) + " steps: vordex reads items of at most " +
                                     std::to_string(kMaxCategories) + " categories");
    it.model = it.b.size() == 1 ? Model::TwoPL : Model::Gpcm;
    add_item(out, std::move(it), ln.no,
             "GPCM or PCM of " + std::to_string(v.size()) + " categories", label);
  }
}

// A heading line sets the columns; each item line after it is cut into cells, checked against them
// and read by column name. `names` and `header_line` carry over from line to line and change
// together.
void read_winsteps(std::string_view text, const std::string& label, CalibrationItems& out) {
  std::vector<std::string> names;  // the columns, from the last heading line that names them
  int header_line = 0;
  // Searches the heading in force at the time of the call, by exact upper-case match; nothing
  // means the column is absent.
  auto col = [&](std::string_view key) -> std::optional<std::size_t> {
    auto p = std::find(names.begin(), names.end(), key);
    if (p == names.end()) return std::nullopt;
    return std::size_t(p - names.begin());
  };
  for (const Line& ln : file_lines(text)) {
    if (blank(ln.text)) continue;
    if (ln.text[0] == ';') {
      std::vector<std::string> heads;
      for (std::string_view c : blank_cells(ln.text.substr(1))) heads.push_back(upper(c));
      // Other lines that start with ; leave the columns as they are. Since a heading must have
      // both words, `measure` is always found once `names` is filled, and it is dereferenced below
      // without a test.
      if (std::find(heads.begin(), heads.end(), "ENTRY") != heads.end() &&
          std::find(heads.begin(), heads.end(), "MEASURE") != heads.end()) {
        names = std::move(heads);
        header_line = ln.no;
      }
      continue;
    }
    if (names.empty())
      refuse(label, ln.no, "",
             "an item line before the heading line (; ENTRY MEASURE ...) that names the columns");
    // Winsteps versions name the status column ST, STTS or STATUS, the model column M or MODEL.
    const std::optional<std::size_t> entry = col("ENTRY"), measure = col("MEASURE"),
                                     status = col("ST") ? col("ST") : col("STTS") ? col("STTS") : col("STATUS"),
                                     name_col = col("NAME"), count = col("COUNT"), score = col("SCORE"),
                                     model = col("M") ? col("M") : col("MODEL");
    // The cells, with the name: the rest of the line from the NAME column on (names hold blanks).
    std::vector<std::string_view> cells;
    std::string name;
    {
      std::size_t i = 0;
      const std::string_view t = ln.text;
      while (i < t.size()) {
        while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
        if (i >= t.size()) break;
        // Only a NAME in the last column can take the rest of the line. Under ENTRY MEASURE NAME,
        // the line "3 0.52 Reads a map" gives three cells, the last "Reads a map", instead of
        // five.
        if (name_col && cells.size() == *name_col && *name_col + 1 == names.size()) {
          std::string_view rest = t.substr(i);
          while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
          cells.push_back(rest);
          break;
        }
        std::size_t start = i;
        while (i < t.size() && t[i] != ' ' && t[i] != '\t') ++i;
        cells.push_back(t.substr(start, i - start));
      }
    }
    // Both lookups test the cell count themselves because the check for short lines comes after
    // them and needs a name for its message. The entry number stands in when there is no name.
    const std::string entry_text = entry && *entry < cells.size() ? std::string(cells[*entry]) : "";
    name = name_col && *name_col < cells.size() ? std::string(cells[*name_col]) : entry_text;
    // Once this has passed, an index from col lies within `cells`, which `value` and the model
    // check depend on.
    if (cells.size() < names.size())
      refuse(label, ln.no, name,
             std::to_string(cells.size()) + " cells, and the heading line " + std::to_string(header_line) + " names " +
                 std::to_string(names.size()) + " columns");
    auto value = [&](std::size_t c) {
      std::optional<double> x = number(cells[c]);
      if (!x) refuse(label, ln.no, name, names[c] + ": " + shown_cell(cells[c]) + " is not a number");
      return *x;
    };
    // Status 1 and up: estimated or anchored; 0 and -1: an extreme score, its measure Winsteps'
    // extrapolation; -2 and below: no responses, deleted or inestimable, no measure at all.
    if (status) {
      const double st = value(*status);
      // Leaves before the measure is read, so whatever stands in that column for such an item
      // cannot stop the file.
      if (st <= -2) {
        out.notes.push_back(label + ":" + std::to_string(ln.no) + ": item " + shown_cell(name) +
                            " passed over: status " + format_number(st) +
                            " (without responses, deleted or inestimable: no measure)");
        continue;
      }
      // This adds a note only; the item still goes through the checks below and is added with its
      // measure as written.
      if (st <= 0)
        out.notes.push_back(label + ":" + std::to_string(ln.no) + ": item " + shown_cell(name) + " has status " +
                            format_number(st) + ": an extreme score, whose measure Winsteps extrapolates");
    }
    if (model && upper(cells[*model]) != "R")
      refuse(label, ln.no, name,
             "Winsteps model " + shown_cell(cells[*model]) + ": vordex reads Rasch (R) items only");
    // With responses scored 0 or 1 the total cannot pass the number of responses: 130 points from
    // 100 responses need a category above 1.
    if (count && score && value(*score) > value(*count))
      refuse(label, ln.no, name,
             "a polytomous item (score " + format_number(value(*score)) + " above its count " +
                 format_number(value(*count)) +
                 "): the IFILE holds no thresholds (the SFILE does), so its rating-scale item is not read");
    Item it;
    it.id = name;
    it.model = Model::OnePL;
    // The slope is fixed at 1 and the measure becomes the location unchanged.
    it.a = 1;
    it.b = {value(*measure)};
    add_item(out, std::move(it), ln.no, "Rasch item", label);
  }
}

// Stricter than read_icl: tabs are required, the numbers must run from 1 without a gap, and there
// must be at least two lines. A single row of numbers would be weak evidence for the format.
std::optional<std::string> looks_icl(const std::vector<Line>& lines) {
  std::size_t n = 0;
  for (const Line& ln : lines) {
    if (blank(ln.text)) continue;
    if (ln.text.find('\t') == std::string_view::npos) return std::nullopt;
    const std::vector<std::string_view> c = tab_cells(ln.text);
    // n counts the lines accepted so far, so the third one must be numbered 3; a first cell that
    // is no whole number fails the same comparison.
    if (c.size() < 3 || whole(c[0]) != long(n + 1)) return std::nullopt;
    for (std::size_t i = 1; i < c.size(); ++i)
      if (!number(c[i]) || whole(c[i])) return std::nullopt;  // parameters are written with decimals
    ++n;
  }
  if (n < 2) return std::nullopt;
  return std::string("tab-separated lines of an item number running 1, 2, ... then its parameters");
}

// Decides on the leading ; lines alone: a heading among them is enough, and an item line met first
// rules the format out, just as read_winsteps refuses items before a heading. The item lines are
// not looked at.
std::optional<std::string> looks_winsteps(const std::vector<Line>& lines) {
  for (const Line& ln : lines) {
    if (blank(ln.text)) continue;
    if (ln.text[0] != ';') return std::nullopt;
    std::vector<std::string> heads;
    for (std::string_view c : blank_cells(ln.text.substr(1))) heads.push_back(upper(c));
    if (std::find(heads.begin(), heads.end(), "ENTRY") != heads.end() &&
        std::find(heads.begin(), heads.end(), "MEASURE") != heads.end())
      return std::string("a heading line ; ENTRY MEASURE ... before the item lines");
  }
  return std::nullopt;
}

}  // namespace vordex::link::calib
