// The `vordex link` command: its command line, the linking and the files it writes.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace vordex::link {

// argv[0] is "link". Exit status: 0 every method converged, 1 a data error or a method that did
// not converge, 2 a usage error. Nothing is written when the command line or the data are wrong.
// Where one output goes: a file, or standard output for "-".
struct Output {
  std::string option, path, text;
};
// Writes every output or none (the file layer's commit), then the "-" outputs to out; a failed
// write or flush of standard output is an error too. Throws DataError.
void write_all(const std::vector<Output>& outputs, std::ostream& out);

int link_main(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace vordex::link
