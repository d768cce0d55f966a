// A pool of std::thread workers taking rows in turn, and an in-order hand-over of their output.
#include "batch/scheduler.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

namespace vordex::batch {

Workers run_in_order(std::size_t count, int jobs, const std::function<Chunk(std::size_t)>& work,
                     const std::function<void(std::size_t, Chunk&&)>& deliver,
                     const std::function<void(std::size_t)>& progress, const ThreadStarter& start) {
  std::vector<std::optional<Chunk>> slots(count);
  std::mutex mutex;
  std::condition_variable finished;
  std::size_t done = 0;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};

  auto worker = [&] {
    for (;;) {
      if (stop.load()) return;
      const std::size_t i = next.fetch_add(1);
      if (i >= count) return;
      Chunk c = work(i);
      {
        std::lock_guard lock(mutex);
        slots[i] = std::move(c);
        ++done;
      }
      finished.notify_one();
    }
  };
  const std::size_t threads =
      std::min<std::size_t>(static_cast<std::size_t>(std::max(jobs, 1)), std::max<std::size_t>(count, 1));
  // A worker that cannot be started lowers the count: the workers started share the rows.
  link::ThreadPool pool(threads, worker, start);
  Workers workers{pool.started(), pool.shortfall()};
  if (pool.started() == 0) {
    // Not one thread: the rows run here, one after the other.
    for (std::size_t i = 0; i < count; ++i) {
      deliver(i, work(i));
      progress(i + 1);
    }
    return workers;
  }

  try {
    std::size_t reported = 0;
    for (std::size_t i = 0; i < count; ++i) {
      Chunk c;
      std::size_t now_done;
      {
        std::unique_lock lock(mutex);
        finished.wait(lock, [&] { return slots[i].has_value() || done != reported; });
        while (!slots[i].has_value()) {
          now_done = done;
          lock.unlock();
          progress(now_done);
          reported = now_done;
          lock.lock();
          finished.wait(lock, [&] { return slots[i].has_value() || done != reported; });
        }
        c = std::move(*slots[i]);
        slots[i].reset();
        now_done = done;
      }
      deliver(i, std::move(c));
      if (now_done != reported) {
        progress(now_done);
        reported = now_done;
      }
    }
  } catch (...) {
    stop.store(true);
    pool.join();  // the rows being linked finish, no new one starts
    throw;
  }
  return workers;
}

}  // namespace vordex::batch
