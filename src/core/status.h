// The stop codes a run ends with, and so the exit statuses of the dialog run.
#pragma once

namespace vordex {

inline constexpr int kStopNormal = 0;        // the run went through to its end
inline constexpr int kStopInconsistent = 1;  // the answers or the item data leave nothing sound to do

}  // namespace vordex
