// The `vordex link` command: its command line, the linking and the files it writes.
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace CLI {
class App;
}

namespace vordex::link {

class Cancel;

// argv[0] is "link". Exit status: 0 every method converged, 1 a data error or a method that did
// not converge, 2 a usage error. Nothing is written when the command line or the data are wrong.
// A stop asked through `cancel` ends the resampling early: status 1, "interrupted", nothing written.
int link_main(int argc, char** argv, std::ostream& out, std::ostream& err, const Cancel* cancel = nullptr);

}  // namespace vordex::link
