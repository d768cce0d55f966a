// The `vordex equate` command: its command line, the equating and the files it writes.
#pragma once

#include <iosfwd>

namespace vordex::link {
class Cancel;
}

namespace vordex::equate {

// argv[0] is "equate". Exit status: 0 done, 1 a data error, a link or a true score that did not
// converge, 2 a usage error. Nothing is written when the command line or the data are wrong.
// A stop asked through `cancel` ends the linking or its bootstrap early: status 1, "interrupted".
int equate_main(int argc, char** argv, std::ostream& out, std::ostream& err, const link::Cancel* cancel = nullptr);

}  // namespace vordex::equate
