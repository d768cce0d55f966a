// Item parameter files as calibration programs write them (flexMIRT, IRTPRO, BILOG-MG, PARSCALE,
// ICL, Winsteps): reading them into vordex's models, recognising them by their content, and
// writing what was read as vordex's mixed CSV.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/covariance.h"
#include "engine/engine.h"

namespace vordex::link {

// The programs, in the order of their registry rows (calibration.cpp).
enum class Program { Flexmirt, Irtpro, Bilog, Parscale, Icl, Winsteps };

// What vordex knows of a program's files.
struct ProgramRow {
  Program program;
  std::string_view token;     // as --from-source names it: "flexmirt"
  std::string_view title;     // as messages name it: "flexMIRT"
  std::string_view file;      // the file read: "-prm.txt parameter file"
  double D;                   // the scaling constant its runs use unless the user says otherwise
  std::string_view D_reason;  // why that D: "slope-intercept output on the logistic metric"
};
const ProgramRow& program_row(Program);
std::span<const ProgramRow> program_rows();
std::optional<Program> program_named(std::string_view token);  // as typed, in any case
// "flexmirt, irtpro, bilog, parscale, icl or winsteps".
std::string program_names_listed();

// The items of one calibration file, in vordex's models with the slopes as the program wrote them
// (D not applied), each with the file line it was read from and the program's own name of its model.
struct CalibrationItems {
  Program program = Program::Flexmirt;
  std::vector<Item> items;
  std::vector<int> lines;                 // the file line of each item
  std::vector<std::string> source_models; // the program's model of each item: "graded (code 2)"
  std::vector<std::string> notes;         // rows passed over, with the reason (for standard error)
};

// Reads the file's text as the program writes it. Throws DataError "label:line: item NAME: reason"
// for the first row that does not read or has no vordex model (the program's model named).
CalibrationItems read_calibration(std::string_view text, const std::string& label, Program);

// The program whose file this is, when the content shows it unambiguously, with what showed it
// ("tab-separated rows of type 0 and 1 with model codes"); nothing for any other text (vordex's
// own CSV files included).
struct Detected {
  Program program;
  std::string evidence;
};
std::optional<Detected> detect_calibration(std::string_view text);

// The program a file is read as: the one the user named, else the one its content shows (nothing
// when neither). `chosen` says which: "--from-source bilog" or "detected: <evidence>".
struct ProgramChoice {
  Program program;
  std::string chosen;
};
std::optional<ProgramChoice> choose_program(std::string_view text, std::optional<Program> given,
                                            const std::string& option);

// What a front end echoes of a file read as a program's: "FILE: read as BILOG-MG's .PAR item
// parameter file (detected: ...): 64 items (64 2pl); D = 1.7 (BILOG-MG's default: ...)".
std::string calibration_note(const std::string& label, const CalibrationItems&, const ProgramChoice&, double D,
                             bool D_given);

// The items as vordex's mixed CSV (item, model, scaling, a, b, c, b1.., a1.., c1..): the slopes as
// the program wrote them and D in the scaling column (empty for nominal items, which have none).
// Reading it back gives the same items to the last bit.
std::string calibration_csv(const CalibrationItems&, double D);

// flexMIRT's -cov.txt file: the sampling covariance of the free parameters as a square matrix of
// numbers (or its lower triangle), blanks, tabs or commas between them, one row a line, in the order
// of flexMIRT's parameter numbers: item by item, the slope a, then the intercept d (graded
// d1..dm), then the logit g of the lower asymptote (3PL). `items` are the items of the -prm.txt file
// it goes with, as the engine holds them (slopes times D). The matrix is checked (covariance_fault,
// named by line and column), made symmetric and carried onto the items' parameterisation
// (slope_intercept_to_irt). Throws DataError naming the file, line and column.
ParamCovariance read_flexmirt_covariance(std::string_view text, const std::string& label, const std::vector<Item>& items);

}  // namespace vordex::link
