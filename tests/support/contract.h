// Test support: every JSON document and CSV file a command writes, checked against docs/schema/.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "itemio/csv.h"

namespace vordex::test_support {

namespace contract {

namespace fs = std::filesystem;
using nlohmann::json;

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline const fs::path& schema_dir() {
  static const fs::path dir = fs::path(VORDEX_SOURCE_DIR) / "docs" / "schema";
  return dir;
}

inline bool has_type(const json& v, const std::string& t) {
  if (t == "null") return v.is_null();
  if (t == "boolean") return v.is_boolean();
  if (t == "string") return v.is_string();
  if (t == "integer") return v.is_number_integer() || (v.is_number_float() && std::floor(v.get<double>()) == v.get<double>());
  if (t == "number") return v.is_number();
  if (t == "array") return v.is_array();
  if (t == "object") return v.is_object();
  return false;
}

// The first way `v` breaks `schema` (a subset of JSON Schema: type, enum, const, properties,
// required, additionalProperties, items, anyOf, $ref to #/$defs/NAME), named by its path; "" when
// it keeps it.
inline std::string violation(const json& v, const json& schema, const json& root, const std::string& at) {
  if (schema.contains("$ref")) {
    const std::string ref = schema["$ref"].get<std::string>();
    const std::string name = ref.substr(ref.rfind('/') + 1);
    return violation(v, root["$defs"][name], root, at);
  }
  if (schema.contains("anyOf")) {
    for (const json& s : schema["anyOf"])
      if (violation(v, s, root, at).empty()) return "";
    return at + ": " + v.dump().substr(0, 80) + " matches none of its forms";
  }
  if (schema.contains("type")) {
    bool ok = false;
    if (schema["type"].is_array()) {
      for (const json& t : schema["type"]) ok = ok || has_type(v, t.get<std::string>());
    } else {
      ok = has_type(v, schema["type"].get<std::string>());
    }
    if (!ok) return at + ": " + v.dump().substr(0, 80) + " is not of type " + schema["type"].dump();
  }
  if (schema.contains("const") && v != schema["const"]) return at + ": " + v.dump() + " is not " + schema["const"].dump();
  if (schema.contains("enum")) {
    bool found = false;
    for (const json& e : schema["enum"]) found = found || e == v;
    if (!found) return at + ": " + v.dump() + " is none of " + schema["enum"].dump();
  }
  if (v.is_object()) {
    if (schema.contains("required"))
      for (const json& r : schema["required"])
        if (!v.contains(r.get<std::string>())) return at + ": lacks \"" + r.get<std::string>() + "\"";
    const json props = schema.value("properties", json::object());
    for (auto it = v.begin(); it != v.end(); ++it) {
      const std::string where = at + "." + it.key();
      if (props.contains(it.key())) {
        std::string e = violation(it.value(), props[it.key()], root, where);
        if (!e.empty()) return e;
      } else if (schema.contains("additionalProperties")) {
        const json& extra = schema["additionalProperties"];
        if (extra.is_boolean() && !extra.get<bool>()) return where + ": a field the schema does not describe";
        if (extra.is_object()) {
          std::string e = violation(it.value(), extra, root, where);
          if (!e.empty()) return e;
        }
      }
    }
  }
  if (v.is_array() && schema.contains("items"))
    for (std::size_t i = 0; i < v.size(); ++i) {
      std::string e = violation(v[i], schema["items"], root, at + "[" + std::to_string(i) + "]");
      if (!e.empty()) return e;
    }
  return "";
}

// A JSON document (or, with lines, JSON lines) against docs/schema/NAME.schema.json.
inline std::string json_violation(const std::string& text, const std::string& name, bool lines) {
  const json schema = json::parse(slurp(schema_dir() / (name + ".schema.json")));
  std::vector<std::string> docs;
  if (lines) {
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
      if (!l.empty()) docs.push_back(l);
  } else {
    docs.push_back(text);
  }
  for (std::size_t i = 0; i < docs.size(); ++i) {
    const json doc = json::parse(docs[i], nullptr, false);
    if (doc.is_discarded()) return name + (lines ? " line " + std::to_string(i + 1) : "") + ": not JSON";
    std::string e = violation(doc, schema, schema, lines ? "line " + std::to_string(i + 1) : "$");
    if (!e.empty()) return name + ": " + e;
  }
  return "";
}

// Whether a cell is of a column type: string, integer, real, decimal (a real written with its point,
// "3.0"), boolean (TRUE or FALSE) or list (items separated by ';'); "?" after the type allows an
// empty cell.
inline bool cell_of_type(const std::string& cell, std::string type) {
  const bool may_be_empty = !type.empty() && type.back() == '?';
  if (may_be_empty) type.pop_back();
  if (cell.empty()) return may_be_empty || type == "list" || type == "string";
  if (type == "string" || type == "list") return true;
  if (type == "boolean") return cell == "TRUE" || cell == "FALSE";
  if (type == "integer") {
    std::size_t i = cell[0] == '-' ? 1 : 0;
    return i < cell.size() && cell.find_first_not_of("0123456789", i) == std::string::npos;
  }
  if (type == "decimal" && cell.find_first_of(".eE") == std::string::npos) return false;  // a real as "3.0"
  if (type == "real" || type == "decimal") {
    errno = 0;
    char* end = nullptr;
    const double x = std::strtod(cell.c_str(), &end);
    return end == cell.c_str() + cell.size() && std::isfinite(x) && cell.find_first_of("xXpP") == std::string::npos;
  }
  return false;
}

// A CSV file against docs/schema/NAME.columns.csv (column,type,description): its header the
// columns in their order, every row as long, every cell of its column's type.
inline std::string csv_violation(const std::string& text, const std::string& name) {
  const std::vector<link::CsvRecord> listed = link::parse_csv(slurp(schema_dir() / (name + ".columns.csv")));
  std::vector<std::string> columns, types;
  for (std::size_t i = 1; i < listed.size(); ++i) {
    columns.push_back(listed[i].fields.at(0));
    types.push_back(listed[i].fields.at(1));
  }
  std::vector<link::CsvRecord> rows;
  try {
    rows = link::parse_csv(text);
  } catch (const std::exception& e) {
    return name + ": not CSV: " + e.what();
  }
  if (rows.empty()) return name + ": no header";
  if (rows[0].fields != columns) {
    std::string got;
    for (const std::string& f : rows[0].fields) got += (got.empty() ? "" : ",") + f;
    return name + ": the header is " + got;
  }
  for (std::size_t r = 1; r < rows.size(); ++r) {
    if (rows[r].fields.size() != columns.size())
      return name + " line " + std::to_string(rows[r].line) + ": " + std::to_string(rows[r].fields.size()) +
             " cells for " + std::to_string(columns.size()) + " columns";
    for (std::size_t c = 0; c < columns.size(); ++c)
      if (!cell_of_type(rows[r].fields[c], types[c]))
        return name + " line " + std::to_string(rows[r].line) + ", column " + columns[c] + ": '" + rows[r].fields[c] +
               "' is not " + types[c];
  }
  return "";
}

}  // namespace contract

// The machine outputs a command line names, each with its schema: (option, value, schema name,
// JSON lines or CSV or JSON). A batch without --out writes its CSV results on standard output.
struct MachineOutput {
  std::string option, target, schema;
  enum Kind { Json, JsonLines, Csv } kind;
};

inline std::vector<MachineOutput> machine_outputs(const std::vector<std::string>& args) {
  std::vector<MachineOutput> out;
  if (args.empty()) return out;
  for (const std::string& a : args)
    if (a == "--help" || a == "-h" || a == "--version") return out;  // help and version write no outputs
  const std::string& command = args[0];
  auto value = [&](const std::string& option) -> std::optional<std::string> {
    std::optional<std::string> v;
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (args[i] == option && i + 1 < args.size()) v = args[i + 1];
      if (args[i].rfind(option + "=", 0) == 0) v = args[i].substr(option.size() + 1);
    }
    return v;
  };
  auto add = [&](const std::string& option, const std::string& schema, MachineOutput::Kind kind) {
    if (std::optional<std::string> v = value(option)) out.push_back({option, *v, schema, kind});
  };
  if (command == "link" || command == "equate" || command == "chain") {
    add("--json", command, MachineOutput::Json);
    add("--csv", command, MachineOutput::Csv);
    if (command == "chain") add("--test-csv", "chain-tests", MachineOutput::Csv);
  } else if (command == "batch") {
    add("--json", "batch", MachineOutput::JsonLines);
    add("--equate-out", "batch-equate", MachineOutput::Csv);
    const std::optional<std::string> results = value("--out");
    if (results) out.push_back({"--out", *results, "batch", MachineOutput::Csv});
    else if (value("--json") != std::optional<std::string>("-"))
      out.push_back({"--out", "-", "batch", MachineOutput::Csv});
  }
  return out;
}

// Every machine output of a finished command line, run in `dir` with `out` on standard output,
// checked against docs/schema/: a test failure for each that breaks it. Outputs not written (the
// run failed) are not checked. With VORDEX_CONTRACT_DUMP set to a folder, each output is copied
// there as well.
inline void check_machine_outputs(const std::vector<std::string>& args, const std::filesystem::path& dir,
                                  const std::string& out, int status) {
  if (status != 0 && status != 1) return;
  for (const MachineOutput& m : machine_outputs(args)) {
    std::string text;
    if (m.target == "-") {
      text = out;
    } else {
      const std::filesystem::path p = std::filesystem::path(m.target).is_absolute() ? std::filesystem::path(m.target) : dir / m.target;
      std::error_code ec;
      if (!std::filesystem::is_regular_file(p, ec)) continue;
      text = contract::slurp(p);
    }
    if (text.empty()) continue;
    if (const char* dump = std::getenv("VORDEX_CONTRACT_DUMP")) {
      static std::atomic<int> n{0};
      const std::string ext = m.kind == MachineOutput::Csv ? ".csv" : m.kind == MachineOutput::Json ? ".json" : ".jsonl";
      std::ofstream(std::filesystem::path(dump) / (m.schema + "-" + std::to_string(::getpid()) + "-" +
                                                  std::to_string(n++) + ext), std::ios::binary) << text;
      continue;
    }
    const std::string problem = m.kind == MachineOutput::Csv ? contract::csv_violation(text, m.schema)
                                                              : contract::json_violation(text, m.schema,
                                                                                         m.kind == MachineOutput::JsonLines);
    if (!problem.empty()) ADD_FAILURE() << args[0] << " " << m.option << " " << m.target << ": " << problem;
  }
}

}  // namespace vordex::test_support
