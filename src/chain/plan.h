// The plan of a chain: one link between two forms per row, each row's cells the link options of
// a manifest row, checked whole before any file is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/chain.h"
#include "link/request.h"

namespace vordex::chain {

// The most forms a plan may name: far beyond a chain of decades of forms; a line of this many links
// and writes its report in about a third of a second (every form's path is listed, so the report
// grows with the square of the forms).
inline constexpr std::size_t kMostForms = 1'000;
// The most bytes the forms' item files may hold together (each at most the input limit): the chain
// holds every form at once, at up to 20 times its file's size.
inline constexpr std::uintmax_t kMostFormBytes = std::uintmax_t{1} << 30;

struct PlanRow {
  int row = 0;               // data row of the plan, from 1
  int line = 0;              // line of the plan file where it starts
  std::size_t from = 0, to = 0;  // form indices
  link::ItemFiles files;     // the from_file and to_file cells (the request names no files)
  // The command line's options, then the row's cells: one request shared by every row whose
  // option cells are empty, a row's own copy where it sets one.
  std::shared_ptr<const link::Request> request;
};

struct Plan {
  std::filesystem::path dir;        // item file paths are relative to it
  std::string name;                 // the plan as messages name it
  std::vector<std::string> forms;   // in order of first appearance
  std::vector<PlanRow> rows;
  std::size_t base = 0;
  std::vector<link::Edge> edges() const;
  // How messages name a row: "plan.csv:3: row 2" (the line it starts on, then the data row).
  std::string where(const PlanRow&) const;
};

// The columns a plan may hold: from, to (form names), from_file, to_file, and the link options of
// kPlanColumn (those of kWholeChain hold for every link and are given on the command line).
const std::vector<std::string>& plan_columns();

// Reads a plan from its text; every row starts from `defaults` (the command line's link options).
// `base` empty: the TO form of the first row. Every problem (an unknown column, a row with a
// wrong cell, a link from a form to itself, a form named with two files or one file named for two
// forms, a form read with other reading options in two rows, a form that cannot reach the base) is
// gathered with its rows, and one UsageError lists them all before any work starts.
Plan parse_plan(std::string_view text, const std::filesystem::path& dir, const std::string& name,
                const link::Request& defaults, const std::string& base);

// Reads the plan file; a file that cannot be read is a UsageError too.
Plan read_plan(const std::filesystem::path& path, const link::Request& defaults, const std::string& base);

}  // namespace vordex::chain
