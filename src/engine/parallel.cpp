// The thread pool: threads started until the system refuses one.
#include "engine/parallel.h"

#include <time.h>

#include <system_error>

namespace vordex::link {

std::chrono::nanoseconds thread_processor_time() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

std::jthread start_thread(std::function<void()> f) { return std::jthread(std::move(f)); }

ThreadPool::ThreadPool(std::size_t wanted, const std::function<void()>& worker, const ThreadStarter& start) {
  threads_.reserve(wanted);
  for (std::size_t t = 0; t < wanted; ++t) {
    try {
      threads_.push_back(start(worker));
    } catch (const std::system_error& e) {
      shortfall_ = e.what();
      break;  // the threads started share the work
    }
  }
}

}  // namespace vordex::link
