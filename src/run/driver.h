// The program's fixed sequence of steps, and the clock and calendar stamps.
#pragma once

#include <cstdint>

#include "core/context.h"

namespace vordex {

void GETDAT(int16_t& IYEAR, int16_t& IMONTH, int16_t& IDAY);
void GETTIM(int16_t& IHOUR, int16_t& IMIN, int16_t& ISEC, int16_t& IHUND);

// The run, from the listing's banner to the stop. Always ends by throwing StopRun or
// IoFailure.
void MAIN(RunContext& ctx);

// Runs MAIN and turns its end into the messages and the process exit status.
int run_program(RunContext& ctx);

}  // namespace vordex
