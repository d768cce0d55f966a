// Unknown options with the nearest known one, and the other parse errors, for every command.
#include "cli/words.h"

#include <algorithm>

namespace vordex::cli {

namespace {

// Edits (insertions, deletions, substitutions, and a swap of two neighbours) from a to b.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  // d[i][j] is the distance between the first i characters of a and the first j of b. Row 0 and
  // column 0 are pure insertions and deletions; each other cell needs its upper, left and diagonal
  // neighbours, so the rows are filled in order.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // A swap counts as one edit: "weigths" to "weights" costs 1 here, where two substitutions
      // would cost 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

}  // namespace

std::optional<std::string> nearest_option(std::string_view typed, const std::vector<std::string>& known) {
  // Without '=' find gives npos and substr keeps the whole text.
  std::string name(typed.substr(0, typed.find('=')));  // --weigths=normal
  std::optional<std::string> best;
  std::size_t best_distance = 0;
  for (const std::string& k : known) {
    const std::size_t d = edit_distance(name, k);
    // Strictly less, so among equally near options the first in known wins.
    if (!best || d < best_distance) {
      best = k;
      best_distance = d;
    }
  }
  // The two leading dashes are not counted as letters. "--weigths" has 7, and its distance 1
  // passes as 1 * 3 <= 7; a name of two letters gets no suggestion for even one edit, as 3 > 2.
  const std::size_t letters = name.size() > 2 ? name.size() - 2 : name.size();
  if (!best || best_distance > 3 || best_distance * 3 > letters) return std::nullopt;
  return best;
}

std::vector<std::string> long_options(const CLI::App& app) {
  std::vector<std::string> out;
  for (const CLI::Option* o : app.get_options())
    for (const std::string& n : o->get_lnames()) out.push_back("--" + n);
  return out;
}

std::string parse_error_text(const CLI::App& app, const CLI::ParseError& e) {
  return parse_error_text(app, e, long_options(app));
}

std::string parse_error_text(const CLI::App& app, const CLI::ParseError& e, const std::vector<std::string>& known) {
  if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
    // An unknown option's value comes along as an extra argument too: the options alone are named.
    std::string options, others;
    for (const std::string& arg : app.remaining()) {
      // A dash followed by a digit is taken as a negative number and a lone "-" as a plain
      // argument, so neither is reported as an unknown option.
      if (arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9')) {
        options += (options.empty() ? "" : "; ") + arg + " is not an option";
        if (std::optional<std::string> near = nearest_option(arg, known))
          options += "; did you mean " + *near + "?";
      } else {
        others += (others.empty() ? "'" : ", '") + arg + "'";
      }
    }
    // Stray arguments are mentioned only when no unknown option was found. With neither, the
    // library's own message below is used.
    if (!options.empty()) return options;
    if (!others.empty()) return "more arguments than the command takes: " + others;
  }
  return e.what();
}

}  // namespace vordex::cli
