// The package's face over the engine: runs the vordex commands in this process on string streams,
// turns their JSON into R values and reads the files they write with the engine's CSV scan.
#include <Rcpp.h>

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <climits>
#include <cmath>
#include <fstream>
#include <mutex>
#include <optional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "chain/command.h"
#include "equate/command.h"
#include "cli/method_name.h"
#include "engine/cancel.h"
#include "engine/method.h"
#include "itemio/csv.h"
#include "link/command.h"

namespace {

// Keys in the order the command writes them.
using json = nlohmann::ordered_json;

// A JSON value as an R value: an object becomes a named list; an array of numbers (nulls as NA),
// of booleans or of strings becomes a vector of that type; any other array a list; null is NULL.
SEXP to_r(const json& j);

SEXP array_to_r(const json& a) {
  bool numbers = true, integers = true, booleans = true, strings = true, any = false;
  for (const json& v : a) {
    if (v.is_null()) continue;
    any = true;
    if (!v.is_number()) numbers = integers = false;
    if (v.is_number_float()) integers = false;
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(INT_MAX)) integers = false;
    if (v.is_number_integer() && !v.is_number_unsigned() &&
        (v.get<std::int64_t>() > INT_MAX || v.get<std::int64_t>() <= INT_MIN))
      integers = false;
    if (!v.is_boolean()) booleans = false;
    if (!v.is_string()) strings = false;
  }
  const R_xlen_t n = static_cast<R_xlen_t>(a.size());
  if (!any && n > 0) return Rcpp::LogicalVector(n, NA_LOGICAL);
  if (numbers && integers) {
    Rcpp::IntegerVector out(n);
    for (R_xlen_t i = 0; i < n; ++i) out[i] = a[i].is_null() ? NA_INTEGER : a[i].get<int>();
    return out;
  }
  if (numbers) {
    Rcpp::NumericVector out(n);
    for (R_xlen_t i = 0; i < n; ++i) out[i] = a[i].is_null() ? NA_REAL : a[i].get<double>();
    return out;
  }
  if (booleans) {
    Rcpp::LogicalVector out(n);
    for (R_xlen_t i = 0; i < n; ++i) out[i] = a[i].is_null() ? NA_LOGICAL : int(a[i].get<bool>());
    return out;
  }
  if (strings) {
    Rcpp::CharacterVector out(n);
    for (R_xlen_t i = 0; i < n; ++i)
      out[i] = a[i].is_null() ? Rcpp::String(NA_STRING) : Rcpp::String(a[i].get<std::string>(), CE_UTF8);
    return out;
  }
  Rcpp::List out(n);
  for (R_xlen_t i = 0; i < n; ++i) out[i] = to_r(a[i]);
  return out;
}

SEXP to_r(const json& j) {
  switch (j.type()) {
    case json::value_t::null: return R_NilValue;
    case json::value_t::boolean: return Rcpp::wrap(j.get<bool>());
    case json::value_t::string: return Rcpp::wrap(Rcpp::String(j.get<std::string>(), CE_UTF8));
    case json::value_t::array: return array_to_r(j);
    case json::value_t::object: {
      Rcpp::List out(j.size());
      Rcpp::CharacterVector names(j.size());
      R_xlen_t i = 0;
      for (auto it = j.begin(); it != j.end(); ++it, ++i) {
        out[i] = to_r(it.value());
        names[i] = Rcpp::String(it.key(), CE_UTF8);
      }
      out.attr("names") = names;
      return out;
    }
    default: {
      json one = json::array({j});
      return array_to_r(one);
    }
  }
}

using Main = int (*)(int, char**, std::ostream&, std::ostream&, const vordex::link::Cancel*);

// R's interrupt flag, looked at without leaving this frame: R_CheckUserInterrupt jumps out on an
// interrupt, so it runs under R_ToplevelExec, which reports the jump as FALSE instead.
void check_interrupt(void*) { R_CheckUserInterrupt(); }
bool interrupt_pending() { return R_ToplevelExec(check_interrupt, nullptr) == FALSE; }

// Runs the command `name` (argv[0]) with args in this process. Returns the exit status, what the
// command wrote to standard output and standard error, and whether an R interrupt stopped it. The
// command runs on a thread of its own while this one, R's, looks at R's interrupt flag every 20 ms:
// an interrupt asks the engine to stop (it does before its next sample or link) and the command
// returns soon after. The engine catches its own errors; anything that still escapes becomes status
// 1 with its text, never an R longjmp across C++ frames.
Rcpp::List run_main(Main main, const std::string& name, Rcpp::CharacterVector args) {
  std::vector<std::string> words{name};
  for (R_xlen_t i = 0; i < args.size(); ++i) {
    if (Rcpp::CharacterVector::is_na(args[i])) Rcpp::stop("argument %d is NA", int(i) + 1);
    words.push_back(Rcpp::as<std::string>(args[i]));
  }
  std::ostringstream out, err;
  int status = 1;
  vordex::link::Cancel cancel;
  std::mutex m;
  std::condition_variable finished;
  bool done = false;
  std::thread command([&] {
    try {
      std::vector<char*> argv;
      for (std::string& w : words) argv.push_back(w.data());
      argv.push_back(nullptr);
      status = main(static_cast<int>(words.size()), argv.data(), out, err, &cancel);
    } catch (const std::exception& e) {
      err << "vordex " << name << ": internal error: " << e.what() << "\n";
      status = 1;
    } catch (...) {
      err << "vordex " << name << ": internal error\n";
      status = 1;
    }
    std::lock_guard<std::mutex> lock(m);
    done = true;
    finished.notify_one();
  });
  {
    std::unique_lock<std::mutex> lock(m);
    while (!finished.wait_for(lock, std::chrono::milliseconds(20), [&] { return done; })) {
      if (cancel.requested()) continue;
      lock.unlock();
      if (interrupt_pending()) cancel.request();
      lock.lock();
    }
  }
  command.join();
  return Rcpp::List::create(Rcpp::Named("status") = status,
                            Rcpp::Named("out") = Rcpp::String(out.str(), CE_UTF8),
                            Rcpp::Named("err") = Rcpp::String(err.str(), CE_UTF8),
                            Rcpp::Named("interrupted") = cancel.requested());
}

}  // namespace

// `vordex link` with args (without the leading "link"); see run_main.
// [[Rcpp::export(name = ".link_main", rng = false)]]
Rcpp::List link_main_r(Rcpp::CharacterVector args) { return run_main(vordex::link::link_main, "link", args); }

// `vordex equate` with args (without the leading "equate"); see run_main.
// [[Rcpp::export(name = ".equate_main", rng = false)]]
Rcpp::List equate_main_r(Rcpp::CharacterVector args) { return run_main(vordex::equate::equate_main, "equate", args); }

// `vordex chain` with args (without the leading "chain"); see run_main.
// [[Rcpp::export(name = ".chain_main", rng = false)]]
Rcpp::List chain_main_r(Rcpp::CharacterVector args) { return run_main(vordex::chain::chain_main, "chain", args); }

// The engine's linking methods, one row each in the table's order: the word --method takes, the code
// the tables print, whether it is a moment method, whether it has a symmetric variant, and its rank
// for the method --out applies when none is named (the highest computed).
// [[Rcpp::export(name = ".method_table", rng = false)]]
Rcpp::DataFrame method_table_r() {
  Rcpp::CharacterVector token, code;
  Rcpp::LogicalVector moment, symmetric;
  Rcpp::IntegerVector out_rank;
  for (const vordex::link::MethodRow& row : vordex::link::method_rows()) {
    token.push_back(std::string(row.token));
    code.push_back(std::string(row.code));
    moment.push_back(row.moment);
    symmetric.push_back(row.symmetric);
    out_rank.push_back(row.out_rank);
  }
  return Rcpp::DataFrame::create(Rcpp::Named("method") = token, Rcpp::Named("code") = code,
                                 Rcpp::Named("moment") = moment, Rcpp::Named("symmetric") = symmetric,
                                 Rcpp::Named("out_rank") = out_rank, Rcpp::Named("stringsAsFactors") = false);
}

// Method names read by the commands' one reader: for each text its method's word ("hb") and
// whether the symmetric variant is meant ("HB-Sym" -> "hb", TRUE); NA for a text it refuses.
// [[Rcpp::export(name = ".method_names", rng = false)]]
Rcpp::DataFrame method_names_r(Rcpp::CharacterVector texts) {
  const R_xlen_t n = texts.size();
  Rcpp::CharacterVector method(n);
  Rcpp::LogicalVector symmetric(n);
  for (R_xlen_t i = 0; i < n; ++i) {
    std::optional<vordex::cli::MethodName> m;
    if (!Rcpp::CharacterVector::is_na(texts[i])) m = vordex::cli::parse_method_name(Rcpp::as<std::string>(texts[i]));
    method[i] = m ? Rcpp::String(std::string(vordex::link::method_row(m->method).token)) : Rcpp::String(NA_STRING);
    symmetric[i] = m ? int(m->symmetric) : NA_LOGICAL;
  }
  return Rcpp::DataFrame::create(Rcpp::Named("method") = method, Rcpp::Named("symmetric") = symmetric,
                                 Rcpp::Named("stringsAsFactors") = false);
}

// A JSON document as R values (see to_r); a malformed document is an R error.
// [[Rcpp::export(name = ".parse_json", rng = false)]]
SEXP parse_json_r(std::string text) {
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded()) Rcpp::stop("malformed JSON");
  return to_r(j);
}

// A CSV file as a list of columns named by its header row: a column whose every non-empty cell
// reads whole as a double becomes numeric (empty cells NA), any other stays character. The numbers
// are read as the engine reads them (std::from_chars), so each is the double the file's text names.
// [[Rcpp::export(name = ".read_csv_columns", rng = false)]]
Rcpp::List read_csv_columns_r(std::string path, Rcpp::CharacterVector text_columns) {
  std::ifstream f(path, std::ios::binary);
  if (!f) Rcpp::stop("%s: cannot be read", path);
  std::stringstream buf;
  buf << f.rdbuf();
  std::vector<vordex::link::CsvRecord> records;
  try {
    records = vordex::link::parse_csv(buf.str());
  } catch (const std::exception& e) {
    Rcpp::stop("%s: %s", path, e.what());
  }
  if (records.empty()) Rcpp::stop("%s: no header row", path);
  const std::vector<std::string>& header = records.front().fields;
  const std::size_t rows = records.size() - 1;
  Rcpp::List out(header.size());
  Rcpp::CharacterVector names(header.size());
  for (std::size_t c = 0; c < header.size(); ++c) {
    names[c] = Rcpp::String(header[c], CE_UTF8);
    auto cell = [&](std::size_t r) -> std::string {
      const std::vector<std::string>& fields = records[r + 1].fields;
      return c < fields.size() ? fields[c] : std::string();
    };
    bool text = false;
    for (R_xlen_t k = 0; k < text_columns.size(); ++k)
      if (Rcpp::as<std::string>(text_columns[k]) == header[c]) text = true;
    std::vector<double> values(rows, NA_REAL);
    for (std::size_t r = 0; r < rows && !text; ++r) {
      std::string s = cell(r);
      if (s.empty()) continue;
      double x = 0;
      auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), x);
      if (ec != std::errc() || p != s.data() + s.size()) text = true;
      values[r] = x;
    }
    if (text) {
      Rcpp::CharacterVector col(rows);
      for (std::size_t r = 0; r < rows; ++r) col[r] = Rcpp::String(cell(r), CE_UTF8);
      out[c] = col;
    } else {
      out[c] = Rcpp::NumericVector(values.begin(), values.end());
    }
  }
  out.attr("names") = names;
  return out;
}
