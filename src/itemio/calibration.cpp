// The calibration programs' registry, the readers' shared pieces, detection by content, and the
// items written as vordex's mixed CSV.
#include "itemio/calibration.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "engine/errors.h"
#include "itemio/calib_parts.h"
#include "itemio/cells.h"
#include "itemio/csv.h"
#include "itemio/item_table.h"

namespace vordex::link {

namespace {

// Turns the text of a calibration program's item file into checked items, then describes them in a
// note or writes them as CSV. choose_program settles the program, from the user's choice or from
// what detect_calibration finds, and read_calibration hands the text to that program's reader,
// which fills a CalibrationItems. The calib helpers split lines and cells and parse numbers, and
// add_item checks an item before storing it. Cells and lines are views, so the file's text must
// outlive them. Rows of kPrograms are looked up by enum value, so they must stand in the order of
// Program.
constexpr std::array<ProgramRow, 6> kPrograms{{
    {Program::Flexmirt, "flexmirt", "flexMIRT", "-prm.txt parameter file", 1.0,
     "its slope-intercept output is on the logistic metric; a run with the normal metric needs 1.702"},
    {Program::Irtpro, "irtpro", "IRTPRO", "-prm.txt parameter file", 1.0,
     "its slope-intercept output is on the logistic metric"},
    {Program::Bilog, "bilog", "BILOG-MG", ".PAR item parameter file", 1.7,
     "its runs without the LOGISTIC keyword multiply the slopes by 1.7"},
    {Program::Parscale, "parscale", "PARSCALE", ".PAR parameter file", 1.7,
     "the default of its logistic scale"},
    {Program::Icl, "icl", "ICL", ".par parameter file", 1.7, "its -D option is 1.7 by default"},
    {Program::Winsteps, "winsteps", "Winsteps", "IFILE item file", 1.0,
     "Rasch measures are in logits; a run with USCALE=s needs 1/s"},
}};

using calib::Line;

}  // namespace

const ProgramRow& program_row(Program p) { return kPrograms[std::size_t(p)]; }
std::span<const ProgramRow> program_rows() { return kPrograms; }

// The token column must stay in lower case: header_key lowers and trims what was typed, so "
// FlexMIRT " finds "flexmirt", but a token with a capital could not match.
std::optional<Program> program_named(std::string_view token) {
  const std::string key = header_key(token);
  for (const ProgramRow& r : kPrograms)
    if (key == r.token) return r.program;
  return std::nullopt;
}

std::string program_names_listed() {
  std::string s;
  // The separator goes before each name but the first, and the last name gets " or " instead of a
  // comma.
  for (std::size_t i = 0; i < kPrograms.size(); ++i)
    s += (i == 0 ? "" : i + 1 == kPrograms.size() ? " or " : ", ") + std::string(kPrograms[i].token);
  return s;
}

namespace calib {

// Every line is numbered from 1, blank ones too, so messages give the file's own line numbers:
// "a\r\n\nb" yields 1 "a", 2 "" and 3 "b". A newline at the very end adds no further line. The
// views point into text.
std::vector<Line> file_lines(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<Line> lines;
  int no = 0;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back({++no, line});
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// An empty line counts as blank too, since all_of holds for an empty range.
bool blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

namespace {
// Inside calib this hides the function of the same name in cells.h.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}
}  // namespace

// Stricter than from_chars about what is a number, but also takes Fortran's exponent letter:
// "1.5D-03" becomes "1.5e-03" and gives 0.0015.
std::optional<double> number(std::string_view s) {
  s = trimmed(s);
  if (s.empty() || s.size() > 64) return std::nullopt;
  std::string t(s);
  // from_chars takes no leading plus, though it does take one in the exponent.
  if (t[0] == '+') t.erase(0, 1);
  // Only digits, one point, a sign at the front or after the exponent letter: no inf, nan or hex.
  bool digit = false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    // A reference, because D is rewritten in place: the sign after it is then checked against the
    // 'e' now standing before it.
    char& c = t[i];
    if (c >= '0' && c <= '9') digit = true;
    else if (c == 'D' || c == 'd') c = 'e';
    else if (!(c == '.' || c == 'e' || c == 'E' || ((c == '-' || c == '+') && (i == 0 || t[i - 1] == 'e' || t[i - 1] == 'E'))))
      return std::nullopt;
  }
  if (!digit) return std::nullopt;
  double x = 0;
  // from_chars stops at the first character it can't use, so the end is compared too: "1.2.3"
  // passes the character check but fails here. A value out of double's range comes back as an
  // error code.
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), x);
  if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(x)) return std::nullopt;
  return x;
}

// Takes integers only: "3.0" leaves ".0" unread and gives nothing, as does a value too large for
// long.
std::optional<long> whole(std::string_view s) {
  s = trimmed(s);
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Empty cells between tabs are kept so that later columns hold their positions: "5\t\t3\t" gives
// "5", "" and "3". At least one cell is returned, even for an empty line.
std::vector<std::string_view> tab_cells(std::string_view line) {
  std::vector<std::string_view> cells;
  while (true) {
    std::size_t tab = line.find('\t');
    cells.push_back(trimmed(line.substr(0, tab)));
    if (tab == std::string_view::npos) break;
    line.remove_prefix(tab + 1);
  }
  // A tab at the end of a row (some writers leave one) is no cell.
  while (cells.size() > 1 && cells.back().empty()) cells.pop_back();
  return cells;
}

// A run of blanks is one separator, so there are no empty cells here and a missing value shifts
// the later ones left. A blank line gives no cells.
std::vector<std::string_view> blank_cells(std::string_view line) {
  std::vector<std::string_view> cells;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) cells.push_back(line.substr(start, i - start));
  }
  return cells;
}

// The name is shown through shown_cell, which escapes control characters and cuts long names;
// without a name the reason stands alone.
void refuse(const std::string& label, int line, const std::string& item, const std::string& what) {
  fail_line(label, line, item.empty() ? what : "item " + shown_cell(item) + ": " + what);
}

// Checks run before anything is stored, and the first failure throws, so a refused item leaves out
// unchanged. out.program must be set beforehand, because the messages take the program's title
// from it.
void add_item(CalibrationItems& out, Item it, int line, std::string source_model, const std::string& label) {
  auto bad = [&](const std::string& what) {
    refuse(label, line, it.id, what + " (" + std::string(program_row(out.program).title) + " " + source_model + ")");
  };
  // Finiteness comes first, so that beyond_limit and format_number get only finite values.
  auto within = [&](Param role, double x, const char* what) {
    if (!std::isfinite(x)) bad(std::string(what) + " is not a finite number");
    if (std::optional<std::string> why = beyond_limit(role, x)) bad(std::string(what) + " " + format_number(x) + ": " + *why);
  };
  if (it.id.empty()) bad("the item has no name");
  if (is_no_value(it.id)) bad("the name " + shown_cell(it.id) + " is what vordex's CSV files read as no value");
  if (std::any_of(it.id.begin(), it.id.end(), [](char ch) { return (unsigned char)ch < 0x20 || ch == 0x7f; }))
    bad("the name " + shown_cell(it.id) + " holds a control character");
  // For these three models the slope field is neither checked here nor written by calibration_csv.
  const bool sloped = it.model != Model::Nominal && it.model != Model::OnePL && it.model != Model::Pcm;
  if (sloped) {
    within(Param::Slope, it.a, "the slope");
    if (!(it.a > 0)) bad("the slope " + format_number(it.a) + " is not positive");
  }
  for (double b : it.b) within(Param::Difficulty, b, "a location");
  for (double s : it.slopes) within(Param::CategorySlope, s, "a category slope");
  for (double c : it.intercepts) within(Param::CategoryIntercept, c, "a category intercept");
  // Written as a negated range so that NaN is refused as well; the asymptote does not pass through
  // within.
  if (it.model == Model::ThreePL && !(it.c >= 0 && it.c < 1))
    bad("the lower asymptote " + format_number(it.c) + " is not in [0, 1)");
  // Equal neighbours are refused too: thresholds 0.5 and 0.5 fail because each must be strictly
  // greater than the one before.
  if (it.model == Model::Graded)
    for (std::size_t k = 1; k < it.b.size(); ++k)
      if (!(it.b[k] > it.b[k - 1]))
        bad("thresholds " + format_number(it.b[k - 1]) + " and " + format_number(it.b[k]) +
            " are not in ascending order, which graded items need");
  // The three lists run in parallel, entry i of each describing the same item, so they must grow
  // together. The id and source_model are moved from here, which is why no check may follow.
  out.items.push_back(std::move(it));
  out.lines.push_back(line);
  out.source_models.push_back(std::move(source_model));
}

}  // namespace calib

CalibrationItems read_calibration(std::string_view text, const std::string& label, Program program) {
  if (std::optional<std::string> why = not_text(text)) throw DataError(label + ": " + *why);
  CalibrationItems out;
  // Set before the reader runs, since add_item reads it for its messages.
  out.program = program;
  switch (program) {
    case Program::Flexmirt: calib::read_flexmirt(text, label, out); break;
    case Program::Irtpro: calib::read_irtpro(text, label, out); break;
    case Program::Bilog: calib::read_bilog(text, label, out); break;
    case Program::Parscale: calib::read_parscale(text, label, out); break;
    case Program::Icl: calib::read_icl(text, label, out); break;
    case Program::Winsteps: calib::read_winsteps(text, label, out); break;
  }
  // A file of another program can pass through a reader without yielding a row, and an empty
  // result is reported as that instead of being returned.
  if (out.items.empty())
    throw DataError(label + ": no items: the file is not a " + std::string(program_row(program).title) + " " +
                    std::string(program_row(program).file) + " with item rows");
  return out;
}

std::optional<Detected> detect_calibration(std::string_view text) {
  if (not_text(text)) return std::nullopt;
  // The first lines show the layout: a large item file is not split whole to find it.
  std::size_t end = 0;
  // The cut falls just after a newline or at the end of the text, so the layout checks never see
  // half a line.
  for (int n = 0; n < 200; ++n) {
    const std::size_t nl = text.find('\n', end);
    if (nl == std::string_view::npos) {
      end = text.size();
      break;
    }
    end = nl + 1;
  }
  const std::vector<Line> lines = calib::file_lines(text.substr(0, end));
  std::optional<Detected> found;
  using Look = std::optional<std::string> (*)(const std::vector<Line>&);
  // The order of the checks does not affect the result, since a second match gives no answer at
  // all.
  constexpr std::array<std::pair<Program, Look>, 6> looks{{{Program::Flexmirt, calib::looks_flexmirt},
                                                           {Program::Irtpro, calib::looks_irtpro},
                                                           {Program::Bilog, calib::looks_bilog},
                                                           {Program::Parscale, calib::looks_parscale},
                                                           {Program::Icl, calib::looks_icl},
                                                           {Program::Winsteps, calib::looks_winsteps}}};
  for (auto [program, look] : looks)
    if (std::optional<std::string> why = look(lines)) {
      if (found) return std::nullopt;  // two programs' layouts fit: not unambiguous
      found = Detected{program, *why};
    }
  return found;
}

// A program named by the user wins without the text being looked at, so it also settles files
// whose layout is ambiguous.
std::optional<ProgramChoice> choose_program(std::string_view text, std::optional<Program> given,
                                            const std::string& option) {
  if (given) return ProgramChoice{*given, option + " " + std::string(program_row(*given).token)};
  if (std::optional<Detected> d = detect_calibration(text)) return ProgramChoice{d->program, "detected: " + d->evidence};
  return std::nullopt;
}

std::string calibration_note(const std::string& label, const CalibrationItems& ci, const ProgramChoice& choice, double D,
                             bool D_given) {
  const ProgramRow& row = program_row(ci.program);
  // Indexed directly by the model's enum value, so those values must stay below 16.
  std::size_t count[16] = {};
  for (const Item& it : ci.items) ++count[std::size_t(it.model)];
  std::string models;
  // Models are listed in the order of item_models(), not of the file, and those without items are
  // left out.
  for (const ItemModel* m : item_models())
    if (count[std::size_t(m->model())])
      models += (models.empty() ? "" : ", ") + std::to_string(count[std::size_t(m->model())]) + " " + std::string(m->name());
  std::string s = label + ": read as a " + std::string(row.title) + " " + std::string(row.file) + " (" + choice.chosen +
                  "): " + std::to_string(ci.items.size()) + " items (" + models + "); D = " + format_number(D);
  s += D_given ? " (given)" : " (the program's default: " + std::string(row.D_reason) + ")";
  return s;
}

// Every row gets the same number of cells, padded with empty ones. A 2PL item beside a graded item
// with three thresholds gives the columns item to c plus b1 to b3; the 2PL row fills b and leaves
// b1 to b3 empty.
std::string calibration_csv(const CalibrationItems& ci, double D) {
  // The widest step item and the widest nominal item set the number of extra columns. nk comes
  // from the slopes alone and also sizes the intercept columns.
  std::size_t nb = 0, nk = 0;
  for (const Item& it : ci.items) {
    // The same models as steps below; the two lists must agree, or thresholds would lack columns.
    if (it.model == Model::Graded || it.model == Model::Gpcm || it.model == Model::Pcm) nb = std::max(nb, it.b.size());
    if (it.model == Model::Nominal) nk = std::max(nk, it.slopes.size());
  }
  std::string out = "item,model,scaling,a,b,c";
  for (std::size_t k = 1; k <= nb; ++k) out += ",b" + std::to_string(k);
  for (std::size_t k = 1; k <= nk; ++k) out += ",a" + std::to_string(k);
  for (std::size_t k = 1; k <= nk; ++k) out += ",c" + std::to_string(k);
  out += '\n';
  for (const Item& it : ci.items) {
    const bool steps = it.model == Model::Graded || it.model == Model::Gpcm || it.model == Model::Pcm;
    const bool sloped = it.model != Model::Nominal && it.model != Model::OnePL && it.model != Model::Pcm;
    const bool single = it.model == Model::OnePL || it.model == Model::TwoPL || it.model == Model::ThreePL;
    out += csv_field(it.id) + ',' + std::string(model_name(it.model)) + ',';
    out += (it.model == Model::Nominal ? "" : format_number(D)) + ',';
    out += (sloped ? format_number(it.a) : "") + ',';
    // at() throws if an item with a single location holds none.
    out += (single ? format_number(it.b.at(0)) : "") + ',';
    out += it.model == Model::ThreePL ? format_number(it.c) : "";
    // The test on steps keeps the location of a 1PL, 2PL or 3PL item out of b1, as it is already
    // in column b.
    for (std::size_t k = 0; k < nb; ++k) out += ',' + (steps && k < it.b.size() ? format_number(it.b[k]) : "");
    for (std::size_t k = 0; k < nk; ++k) out += ',' + (k < it.slopes.size() ? format_number(it.slopes[k]) : "");
    for (std::size_t k = 0; k < nk; ++k) out += ',' + (k < it.intercepts.size() ? format_number(it.intercepts[k]) : "");
    out += '\n';
  }
  return out;
}

}  // namespace vordex::link
