// The report page: inputs, options, tables, pictures, warnings and notes in one HTML file.
#include "link/page.h"

#include <filesystem>

#include "fileio/bounded_read.h"
#include "fileio/sha256.h"
#include "itemio/cells.h"
#include "cli/words.h"
#include "link/svg.h"

namespace vordex::link {

namespace {

// The page's look: readable on screen and on paper, tables with numbers right-aligned.
constexpr const char* kStyle =
    "body{font-family:sans-serif;max-width:64em;margin:2em auto;padding:0 1em;color:#111;line-height:1.4}"
    "h1{font-size:1.5em}h2{font-size:1.2em;margin-top:1.6em;border-bottom:1px solid #ccc}"
    "table{border-collapse:collapse;margin:0.5em 0;font-size:0.9em}"
    "th,td{border:1px solid #ccc;padding:0.2em 0.5em}th{background:#f3f3f3;text-align:left}"
    "td.n{text-align:right;font-variant-numeric:tabular-nums}"
    "pre{background:#f7f7f7;padding:0.6em;overflow-x:auto;font-size:0.85em}"
    ".wide{overflow-x:auto}code{word-break:break-all}.warn{color:#8a3b00}figure{margin:1em 0}figure svg{max-width:100%;height:auto}"
    "@media print{figure{break-inside:avoid}}";

std::string esc(std::string_view s) { return xml_escape(s); }

// Only steers alignment: the cell's text is printed as it came whether or not cell_number finds a
// value in it.
bool numeric(const std::string& cell) { return cell_number(cell).has_value(); }

// Turns CSV text into one table row per line. Lines are cut at the line feed before split_cells
// sees them, so a row has to sit on a single line of the text.
std::string csv_table(const std::string& csv) {
  std::string out = "<div class=\"wide\"><table>\n";
  std::size_t at = 0;
  bool header = true;
  while (at < csv.size()) {
    std::size_t end = csv.find('\n', at);
    // A last line with no line feed runs to the end of the text; the next start then lies past the
    // end and stops the loop.
    if (end == std::string::npos) end = csv.size();
    std::string_view line(csv.data() + at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Blank lines give no row and leave the header flag set, so the first line with text becomes
    // the header even after leading blank ones.
    if (line.empty()) continue;
    std::string error;
    const std::vector<std::string> cells = split_cells(line, ',', &error);
    out += "<tr>";
    for (const std::string& c : cells)
      out += header ? "<th>" + esc(c) + "</th>" : (numeric(c) ? "<td class=\"n\">" : "<td>") + esc(c) + "</td>";
    out += "</tr>\n";
    header = false;
  }
  return out + "</table></div>\n";
}

// An SVG document as an element of the page: without its XML declaration.
std::string inline_svg(const std::string& svg) {
  // Everything before the root element is cut, since an XML declaration may not stand inside HTML.
  // Text with no such element gives an empty figure.
  const std::size_t at = svg.find("<svg");
  return at == std::string::npos ? std::string() : svg.substr(at);
}

}  // namespace

// Standard input ("-"), a pipe, a device or a missing file comes back with its role and path only,
// the digest left empty. Opening a pipe again could block or find nothing, so these are not tried.
// The error_code form keeps the file check itself from throwing.
PageInput page_input(std::string role, const std::string& path) {
  PageInput in{std::move(role), path};
  std::error_code ec;
  if (path == "-" || !std::filesystem::is_regular_file(path, ec)) return in;
  try {
    // Size and digest are taken from the same bytes in memory, so they describe one state of the
    // file even if it changes meanwhile.
    const std::string bytes = fileio::read_bounded(path);
    in.bytes = bytes.size();
    in.sha256 = fileio::sha256_hex(bytes);
  } catch (const std::exception&) {
    // Read already by the run; a file that went away since is named without a digest.
  }
  return in;
}

// Starts at argv[1], because the given command stands in for argv[0].
std::string shell_line(std::string_view command, int argc, char** argv) {
  std::string out = "vordex " + std::string(command);
  for (int i = 1; i < argc; ++i) {
    // An argument goes unquoted only if each of its characters is in this list. An empty one is
    // not plain either: it is written as '' so that it still counts as an argument.
    const std::string a = argv[i];
    const bool plain = !a.empty() && a.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                         "0123456789-_=.,:/+@%") == std::string::npos;
    if (plain) {
      out += " " + a;
      continue;
    }
    std::string q = "'";
    // Nothing can be escaped inside single quotes, so a quote in the text closes the string, adds
    // an escaped quote and opens it again: it's becomes 'it'\''s'.
    for (char c : a) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    out += " " + q + "'";
  }
  return out;
}

// Builds the page front to back in one string. Text from the Page goes through esc on its way in;
// the digests and the pictures do not, the pictures because they are markup themselves. A new
// field holding free text needs esc as well.
std::string render_page(const Page& p) {
  std::string h = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + esc(p.title) +
                  "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n<h1>" + esc(p.title) + "</h1>\n";
  h += "<p>Made by " + esc(cli::kVersionLine) + " with</p>\n<pre><code>" + esc(p.command_line) + "</code></pre>\n";
  h += "<h2>Inputs</h2>\n<table>\n<tr><th>role</th><th>file</th><th>bytes</th><th>SHA-256</th></tr>\n";
  // The empty digest, not a size of zero, marks an input that was not read. An empty file
  // therefore shows 0 bytes and its digest, while standard input shows a blank size.
  for (const PageInput& in : p.inputs)
    h += "<tr><td>" + esc(in.role) + "</td><td><code>" + esc(in.path) + "</code></td><td class=\"n\">" +
         (in.sha256.empty() ? "" : std::to_string(in.bytes)) + "</td><td><code>" +
         (in.sha256.empty() ? "not read again" : in.sha256) + "</code></td></tr>\n";
  h += "</table>\n";
  // Sections with nothing in them are dropped together with their heading.
  if (!p.settings.empty()) {
    h += "<h2>Settings</h2>\n<table>\n";
    for (const auto& [name, value] : p.settings) h += "<tr><th>" + esc(name) + "</th><td>" + esc(value) + "</td></tr>\n";
    h += "</table>\n";
  }
  if (!p.warnings.empty() || !p.notes.empty()) {
    h += "<h2>Warnings and notes</h2>\n<ul>\n";
    for (const std::string& w : p.warnings) h += "<li class=\"warn\">warning: " + esc(w) + "</li>\n";
    for (const std::string& n : p.notes) h += "<li>note: " + esc(n) + "</li>\n";
    h += "</ul>\n";
  }
  for (const auto& [heading, csv] : p.tables) h += "<h2>" + esc(heading) + "</h2>\n" + csv_table(csv);
  for (const auto& [heading, svg] : p.pictures)
    h += "<h2>" + esc(heading) + "</h2>\n<figure>\n" + inline_svg(svg) + "</figure>\n";
  for (const auto& [heading, text] : p.texts) h += "<h2>" + esc(heading) + "</h2>\n<pre>" + esc(text) + "</pre>\n";
  return h + "</body>\n</html>\n";
}

}  // namespace vordex::link
