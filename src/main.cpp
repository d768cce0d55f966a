// vordex: places the item parameters of one test onto the ability scale of another.
#include <iostream>
#include <memory>
#include <string_view>
#include <unistd.h>

#include "batch/batch.h"
#include "chain/command.h"
#include "cli/words.h"
#include "convert/command.h"
#include "equate/command.h"
#include "fileio/paths.h"
#include "link/command.h"
#include "run/driver.h"

namespace {

// Printed on standard output with status 0 when help is asked for, and on standard error with
// status 2 after an unknown first argument. The exit statuses it lists are a contract with calling
// scripts, so a changed return value needs a change here too.
constexpr const char* kUsage =
    "vordex places the item parameters of one test (FROM) onto the ability scale of another (TO)\n"
    "through their common anchor items, under item response theory.\n"
    "\n"
    "Usage:\n"
    "  vordex                 the run as a dialog: every question is answered on standard input\n"
    "  vordex < answers.txt   the same run from an answer file, one answer per line\n"
    "  vordex link FROM TO …  every linking method on CSV item files, without a dialog\n"
    "                         (vordex link --help lists its options)\n"
    "  vordex equate FROM TO …  true-score and observed-score equating of FROM scores to TO\n"
    "                         (vordex equate --help lists its options)\n"
    "  vordex batch MANIFEST  many linkings, one per manifest row, on every core\n"
    "                         (vordex batch --help lists its options)\n"
    "  vordex chain PLAN      many forms linked by a plan, each carried onto one base form\n"
    "                         (vordex chain --help lists its options)\n"
    "  vordex convert FILE --from-source PROGRAM   a calibration program's item file as vordex's CSV\n"
    "                         (flexmirt, irtpro, bilog, parscale, icl, winsteps; vordex convert --help)\n"
    "  vordex --help          this text (also vordex help);  vordex --version  the version\n"
    "\n"
    "The dialog run writes its listing to VORDEXNP.OUT in the current folder, and the transformed\n"
    "item (and ability) files to the names given in the dialog.\n"
    "\n"
    "Exit status: 0 done; 1 the work failed (the dialog run stopped on an inconsistency, or\n"
    "vordex link met a data error or a method that did not converge, or a batch row failed or\n"
    "did not converge, or a batch --merge was refused);\n"
    "2 a wrong command line or manifest, or a batch's results file in use by another batch;\n"
    "255 a failed read or write in the dialog run (the report is on standard error).\n"
    "Documentation: README.md and docs/behaviour.md.\n";

// Runs the dialog with the three standard streams bound to one heap-allocated context, which lives
// until run_program returns; that result becomes the exit status.
int dialog_run() {
  auto ctx = std::make_unique<vordex::RunContext>(std::cin, std::cout, std::cerr);
  // Has to be set before run_program: VDXSET compares the output names typed in the dialog with
  // this identity, so that a run under "vordex < answers.txt" refuses to write over answers.txt.
  // Only a regular file counts there; a terminal or pipe leaves nothing to compare.
  ctx->answers = vordex::fileio::descriptor_id(0);
#ifdef VORDEX_PLAIN_RUN
  ctx->plain_exp = true;  // vordex_plain: the criterion on the long double exponential alone
#endif
  return vordex::run_program(*ctx);
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before the first input or output on the standard streams. Afterwards C stdio and
  // these streams no longer share buffering, so mixing printf with std::cout could put output out
  // of order.
  std::ios::sync_with_stdio(false);
  // Also guarantees that argv[1] exists for the line below.
  if (argc < 2) return dialog_run();
  std::string_view first = argv[1];
  // Each subcommand gets the arguments shifted by one, so its own name stands at argv[0]: "vordex
  // link a.csv b.csv" arrives with argc 4 and is passed on as 3, starting at "link".
  if (first == "link") return vordex::link::link_main(argc - 1, argv + 1, std::cout, std::cerr);
  if (first == "equate") return vordex::equate::equate_main(argc - 1, argv + 1, std::cout, std::cerr);
  if (first == "chain") return vordex::chain::chain_main(argc - 1, argv + 1, std::cout, std::cerr);
  // The last argument tells batch_main whether standard error, descriptor 2, is a terminal.
  if (first == "batch") return vordex::batch::batch_main(argc - 1, argv + 1, std::cout, std::cerr, vordex::batch::process_environment,
                                                        ::isatty(2) == 1);
  if (first == "convert") return vordex::convert::convert_main(argc - 1, argv + 1, std::cout, std::cerr);
  // Only the first argument is tested, so "vordex link --help" has already gone to link_main.
  if (first == "--help" || first == "-h" || first == "help") {
    std::cout << kUsage;
    return 0;
  }
  if (first == "--version" || first == "-V") {
    std::cout << vordex::cli::kVersionLine << "\n";
    return 0;
  }
  // Matching is exact and case-sensitive: "Link", an empty argument or a bare file name ends here,
  // with nothing written to standard output.
  std::cerr << "vordex: unknown argument '" << first << "'\n\n" << kUsage;
  return 2;
}
