// A report page: one self-contained HTML file with a run's inputs (and their digests), options,
// tables, pictures, warnings and notes, the page a testing program files with its decision.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vordex::link {

struct PageInput {
  std::string role, path;  // "FROM items", "from.csv"
  std::uintmax_t bytes = 0;
  std::string sha256;      // empty: not read (standard input, a device)
};

// An input as the page names it: its size and SHA-256 read from the file.
PageInput page_input(std::string role, const std::string& path);

struct Page {
  std::string title;
  std::string command_line;  // the arguments, each quoted where a shell would need it
  std::vector<PageInput> inputs;
  std::vector<std::pair<std::string, std::string>> settings;  // what the run used: name, value
  std::vector<std::pair<std::string, std::string>> tables;    // heading, CSV text (the first line its header)
  std::vector<std::pair<std::string, std::string>> texts;     // heading, preformatted text
  std::vector<std::pair<std::string, std::string>> pictures;  // heading, SVG document
  std::vector<std::string> warnings, notes;
};

// The page, with its style inside and no script: it opens the same with no network.
std::string render_page(const Page&);

// The command line as a shell would take it back ("vordex link ..."; argv[0] the command's name):
// arguments with blanks, quotes or other special characters quoted.
std::string shell_line(std::string_view command, int argc, char** argv);

}  // namespace vordex::link
