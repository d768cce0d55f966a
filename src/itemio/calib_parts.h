// What the calibration file readers share: the file's lines with their numbers, numbers as these
// programs print them, and one form for every refusal.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "itemio/calibration.h"
#include "itemio/cells.h"

namespace vordex::link::calib {

// One line of the file: its 1-based number and its text without the line end.
struct Line {
  int no = 0;
  std::string_view text;
};
// Every line, blank ones included (CR LF and LF ends; a UTF-8 byte order mark passed over).
std::vector<Line> file_lines(std::string_view text);
bool blank(std::string_view);

// A number as these programs print it: optional sign, digits with or without a leading zero
// (".56", "-.81"), an exponent with E or FORTRAN's D; blanks around it. Nothing for anything else
// or a value that is not finite.
std::optional<double> number(std::string_view);
// A whole number (optional sign, digits), blanks around it.
std::optional<long> whole(std::string_view);

// Cells split at every tab (a tab-separated file), or at runs of blanks.
std::vector<std::string_view> tab_cells(std::string_view);
std::vector<std::string_view> blank_cells(std::string_view);

// The error of a row: "label:line: item NAME: what" (no item when the name is empty).
[[noreturn]] void refuse(const std::string& label, int line, const std::string& item, const std::string& what);

// Adds a read item after checking it as the item files' readers do: every value within its
// limit, a graded item's thresholds ascending, a lower asymptote in [0, 1).
void add_item(CalibrationItems&, Item, int line, std::string source_model, const std::string& label);

// The readers, one per program family.
void read_flexmirt(std::string_view text, const std::string& label, CalibrationItems& out);
void read_irtpro(std::string_view text, const std::string& label, CalibrationItems& out);
void read_bilog(std::string_view text, const std::string& label, CalibrationItems& out);
void read_parscale(std::string_view text, const std::string& label, CalibrationItems& out);
void read_icl(std::string_view text, const std::string& label, CalibrationItems& out);
void read_winsteps(std::string_view text, const std::string& label, CalibrationItems& out);

// Whether the text looks like each program's file (detection asks every one).
std::optional<std::string> looks_flexmirt(const std::vector<Line>&);
std::optional<std::string> looks_irtpro(const std::vector<Line>&);
std::optional<std::string> looks_bilog(const std::vector<Line>&);
std::optional<std::string> looks_parscale(const std::vector<Line>&);
std::optional<std::string> looks_icl(const std::vector<Line>&);
std::optional<std::string> looks_winsteps(const std::vector<Line>&);

}  // namespace vordex::link::calib
