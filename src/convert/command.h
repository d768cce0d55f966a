// The `vordex convert` command: a calibration program's item file written as vordex's CSV.
#pragma once

#include <iosfwd>

namespace vordex::convert {

// argv[0] is "convert". Exit status: 0 written, 1 the file does not read, 2 a wrong command line.
int convert_main(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace vordex::convert
