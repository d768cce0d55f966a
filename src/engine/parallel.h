// The one thread pool of vordex: work spread over a few threads by index, each index writing only
// its own slot, so a result never depends on the number of threads or on which thread took which
// index; a thread the system cannot start lowers the count instead of ending the run.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vordex::link {

// Starts a thread; throws std::system_error when the system cannot start one.
using ThreadStarter = std::function<std::jthread(std::function<void()>)>;
std::jthread start_thread(std::function<void()>);

// Up to `wanted` threads each running `worker`, joined when the pool ends (or by join). A thread
// that cannot be started stops the starting: the threads started share the work, and shortfall()
// says why there are fewer (empty when all started). With none started, none runs.
class ThreadPool {
 public:
  ThreadPool(std::size_t wanted, const std::function<void()>& worker, const ThreadStarter& start = start_thread);
  std::size_t started() const { return threads_.size(); }
  const std::string& shortfall() const { return shortfall_; }
  void join() { threads_.clear(); }

 private:
  std::vector<std::jthread> threads_;
  std::string shortfall_;
};

// How soon the other threads of for_each_index start: at once, or once the calling thread has
// spent this much processor time on the work and the indices left would take it as long again at
// the pace so far, so that work too small to gain from threads (whose start and memory cost more
// than they save) is done on the calling thread alone. Processor time, not the clock's, so that a
// loaded machine does not start them sooner.
using ShareAfter = std::chrono::nanoseconds;
inline constexpr ShareAfter kShareAtOnce{0};
inline constexpr ShareAfter kShareLongWork = std::chrono::milliseconds(20);

// The processor time the calling thread has used.
std::chrono::nanoseconds thread_processor_time();

// Calls work(i) for every i in 0 .. count-1 on up to `threads` threads, the calling thread one of
// them (so the work is done even when no other thread starts), the others started as `after` says;
// the first exception, by index, is rethrown once every index is done. Returns the threads that
// took part.
template <typename Work>
std::size_t for_each_index(std::size_t count, int threads, const Work& work, const ThreadStarter& start = start_thread,
                           ShareAfter after = kShareAtOnce) {
  std::vector<std::exception_ptr> errors(count);
  std::atomic<std::size_t> next{0};
  auto run = [&](std::size_t i) {
    try {
      work(i);
    } catch (...) {
      errors[i] = std::current_exception();
    }
  };
  auto worker = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < count;) run(i);
  };
  const std::size_t n = std::min<std::size_t>(count, std::size_t(std::max(1, threads)));
  std::size_t took_part = 1;
  {
    std::optional<ThreadPool> pool;
    const ShareAfter begun = after > kShareAtOnce ? thread_processor_time() : ShareAfter{};
    std::size_t done = 0;  // by the calling thread alone, before the others start
    auto share = [&] {
      const std::size_t left = count - std::min(count, next.load());
      if (pool || n < 2 || left == 0) return;
      if (after > kShareAtOnce) {
        const ShareAfter spent = thread_processor_time() - begun;
        if (spent < after || (done > 0 && spent / done * left < after)) return;
      }
      pool.emplace(n - 1, worker, start);
      took_part += pool->started();
    };
    share();
    for (std::size_t i; (i = next.fetch_add(1)) < count;) {
      run(i);
      ++done;
      share();
    }
  }
  for (const std::exception_ptr& e : errors)
    if (e) std::rethrow_exception(e);
  return took_part;
}

}  // namespace vordex::link
