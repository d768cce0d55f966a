// The run's scalar settings: one record, zero/NUL at program start, filled by the dialog.
#pragma once

#include <cstdint>

#include "core/chars.h"

namespace vordex {

using Name = Chars<64>;  // file names and typed formats

// The two tests of a run: the TO test, whose metric the FROM test's parameters are carried onto.
enum class Side { To, From };

// The response model of a run.
enum class Model { Dichotomous, Graded, Nominal };

// The model a mode letter stands for: every letter other than G and N is read and evaluated as
// dichotomous.
constexpr Model model_of(char MODE) {
  return MODE == 'G' ? Model::Graded : MODE == 'N' ? Model::Nominal : Model::Dichotomous;
}

struct RunSettings {
  int32_t NCAT = 0;    // categories of the item in hand (working field)
  int32_t NPTS = 0;    // number of ability scale points
  int32_t NEXAM = 0;   // examinees in the FROM ability file
  int32_t NPARM = 0;   // parameters of the dichotomous model (1, 2, 3; other values as typed)
  int32_t IOUT = 0;    // listing unit: 0 until the dialog ends, then 9
  int32_t NITTO = 0;   // items in the TO test
  int32_t NITFR = 0;   // items in the FROM test
  int32_t THETAS = 0;  // logical: abilities are to be transformed (0 false, -1 true)
  float RNPTS = 0.0f;  // NPTS as a real, the criterion's divisor
  Name TOFILE;         // TO item parameter file
  Name FRFILE;         // FROM item parameter file
  Name TRFILE;         // transformed item parameter file
  Name THFILE;         // FROM ability file
  Name THOFILE;        // transformed ability file
  Name TOFMT;          // format of the TO item file
  Name FRFMT;          // format of the FROM item file
  Name THFMT;          // format of the FROM ability file
  char FRMET = 0;      // FROM metric: 'L' logistic, 'N' normal ogive
  char TOMET = 0;      // TO metric
  char MODE = 0;       // response mode: 'D', 'G', 'N' (other letters as typed)
  char FRFORM = 0;     // FROM file form in mode N: 'G' LUMDAR, anything else MULTILOG
  char TOFORM = 0;     // TO file form in mode N
  Model model = Model::Dichotomous;  // decided from MODE once the dialog is confirmed

  // The mode letter and the model it decides, together (as the dialog leaves them).
  void set_mode(char letter) {
    MODE = letter;
    model = model_of(letter);
  }
};

}  // namespace vordex
