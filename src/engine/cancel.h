// A request from outside a run to stop it early (the R package's interrupt): the resampling and
// the chain's links look at it before every sample and every link, and the run then ends with
// Cancelled. The engine knows nothing of who asks.
#pragma once

#include <atomic>

#include "engine/errors.h"

namespace vordex::link {

// Ends a run that was asked to stop (exit status 1, "interrupted").
struct Cancelled : DataError {
  Cancelled() : DataError("interrupted") {}
};

// Set from any thread, read from every worker.
class Cancel {
 public:
  void request() { requested_.store(true, std::memory_order_relaxed); }
  bool requested() const { return requested_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> requested_{false};
};

// Throws Cancelled once `cancel` (if any) has been requested.
inline void stop_if_asked(const Cancel* cancel) {
  if (cancel && cancel->requested()) throw Cancelled();
}

}  // namespace vordex::link
