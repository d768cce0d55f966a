// Entry point of the calibration readers' fuzz target, shared with its replay test. Byte 1 picks
// the program (its value mod 6; 6 and up: detection by content) and, past a form feed, the rest is
// a flexMIRT -cov.txt read with the items. Only the normal outcomes are accepted: items within the
// item files' limits that vordex's CSV carries bit for bit, or a DataError naming the file.
#pragma once

#include <cmath>
#include <string>
#include <string_view>

#include "engine/engine.h"
#include "engine/errors.h"
#include "forms_harness.h"  // same_item, all_finite
#include "itemio/calibration.h"
#include "itemio/mixed_table.h"

namespace vordex::fuzz {

inline void calibration_target(std::string_view data) {
  using namespace vordex::link;
  using vordex::link::Model;
  const std::string label = "calibration";
  if (data.empty()) return;
  const unsigned char pick = static_cast<unsigned char>(data[0]);
  std::string_view text = data.substr(1), cov;
  if (const std::size_t ff = text.find('\f'); ff != std::string_view::npos) {
    cov = text.substr(ff + 1);
    text = text.substr(0, ff);
  }
  std::optional<Program> program;
  if (pick % 8 < 6) program = Program(pick % 8);
  const std::optional<Detected> detected = detect_calibration(text);
  if (!program) {
    if (!detected) return;
    program = detected->program;
  }
  auto placed = [&](const DataError& e, const char* file) {
    if (std::string_view(e.what()).rfind(file, 0) != 0) finding(label + ": unplaced message: " + e.what());
  };
  CalibrationItems ci;
  try {
    ci = read_calibration(text, "fuzz", *program);
  } catch (const DataError& e) {
    placed(e, "fuzz:");
    return;
  }
  if (ci.items.empty()) finding(label + ": a file without items was accepted");
  if (ci.lines.size() != ci.items.size() || ci.source_models.size() != ci.items.size())
    finding(label + ": lines or model names and items differ in number");
  for (std::size_t i = 0; i < ci.items.size(); ++i) {
    const Item& it = ci.items[i];
    if (!all_finite(it)) finding(label + ": item " + it.id + " has a parameter that is not finite");
    bool ok = std::fabs(it.a) <= kMaxSlope && it.c >= 0 && it.c < 1;
    for (double x : it.b) ok = ok && std::fabs(x) <= kMaxLocation;
    for (double x : it.slopes) ok = ok && std::fabs(x) <= kMaxSlope;
    for (double x : it.intercepts) ok = ok && std::fabs(x) <= kMaxLocation;
    if (!ok) finding(label + ": item " + it.id + " has a parameter beyond the item files' limits");
    if (i > 0 && ci.lines[i] <= ci.lines[i - 1]) finding(label + ": item lines out of order");
  }
  // vordex's CSV of them reads back as the same items.
  const double D = program_row(*program).D;
  MixedTable back;
  try {
    back = read_mixed_table(calibration_csv(ci, D), "csv", D);
  } catch (const DataError& e) {
    finding(label + ": the CSV written of the items is refused: " + e.what());
  }
  if (back.items.size() != ci.items.size()) finding(label + ": the CSV changed the number of items");
  for (std::size_t i = 0; i < ci.items.size(); ++i) {
    Item expect = ci.items[i];
    expect.scaling = expect.model == Model::Nominal ? back.items[i].scaling : D;
    if (!same_item(expect, back.items[i])) finding(label + ": item " + expect.id + " reads back differently from the CSV");
  }
  if (*program == Program::Flexmirt && !cov.empty()) {
    std::vector<Item> scaled;
    for (const Item& it : ci.items) scaled.push_back(with_scaling(it, D));
    try {
      read_flexmirt_covariance(cov, "cov", scaled);
    } catch (const DataError& e) {
      placed(e, "cov:");
    }
  }
}

inline void run_calibration_one(std::string_view data) {
  guarded("calibration", [&] { calibration_target(data); });
}

}  // namespace vordex::fuzz
