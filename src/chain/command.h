// The `vordex chain` command: its command line, the chain and the files it writes.
#pragma once

#include <iosfwd>

namespace vordex::link {
class Cancel;
}

namespace vordex::chain {

// argv[0] is "chain". Exit status: 0 every link converged, 1 a data error or a method that did not
// converge (after every output is written), 2 a wrong command line or plan. A stop asked through
// `cancel` ends the links or the resampling early: status 1, "interrupted", nothing written.
int chain_main(int argc, char** argv, std::ostream& out, std::ostream& err, const link::Cancel* cancel = nullptr);

}  // namespace vordex::chain
