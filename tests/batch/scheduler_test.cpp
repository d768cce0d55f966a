// The scheduler on its own: rows handed over in order whatever finishes first, progress that only
// grows, a failing hand-over that stops new rows, and workers that cannot be started.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <system_error>

#include "batch/scheduler.h"

namespace vordex::batch {
namespace {

struct Trace {
  std::vector<std::size_t> delivered, progress;
  std::atomic<int> running{0}, most{0};
};

// Later rows finish first (row i sleeps longer the smaller i is), so order is the scheduler's work.
Chunk slow_first(std::size_t i, std::size_t count, Trace& t) {
  const int now = ++t.running;
  for (int m = t.most.load(); now > m && !t.most.compare_exchange_weak(m, now);) {
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(2 * static_cast<int>(count - i)));
  --t.running;
  return Chunk{"csv" + std::to_string(i), "", false, false, {}};
}

TEST(Scheduler, HandsRowsOverInOrderOnAtMostJobsThreads) {
  struct Case {
    std::size_t count;
    int jobs;
  };
  for (const Case c : {Case{0, 4}, Case{1, 4}, Case{7, 1}, Case{7, 3}, Case{12, 12}, Case{5, 40}}) {
    SCOPED_TRACE(std::to_string(c.count) + " rows on " + std::to_string(c.jobs));
    Trace t;
    const Workers w = run_in_order(
        c.count, c.jobs, [&](std::size_t i) { return slow_first(i, c.count, t); },
        [&](std::size_t i, Chunk&& chunk) {
          EXPECT_EQ(chunk.csv, "csv" + std::to_string(i));
          t.delivered.push_back(i);
        },
        [&](std::size_t done) { t.progress.push_back(done); });
    std::vector<std::size_t> all(c.count);
    for (std::size_t i = 0; i < c.count; ++i) all[i] = i;
    EXPECT_EQ(t.delivered, all);
    EXPECT_EQ(w.started, std::min<std::size_t>(static_cast<std::size_t>(c.jobs), std::max<std::size_t>(c.count, 1)));
    EXPECT_LE(t.most.load(), c.jobs);
    EXPECT_TRUE(std::is_sorted(t.progress.begin(), t.progress.end()));
    if (c.count > 0) {
      ASSERT_FALSE(t.progress.empty());
      EXPECT_EQ(t.progress.back(), c.count);
    }
  }
}

TEST(Scheduler, AFailingHandOverStartsNoFurtherRow) {
  // Rows after the first four wait until the hand-over of row 3 has failed, and a while longer, so
  // that the count below does not hang on how fast the machine delivers the first rows: each worker
  // finishes the row it holds, and a scheduler that went on would start row after row.
  std::atomic<std::size_t> started{0};
  std::atomic<bool> failed{false};
  EXPECT_THROW(run_in_order(
                   100, 2,
                   [&](std::size_t i) {
                     ++started;
                     if (i >= 4) {
                       while (!failed.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                       std::this_thread::sleep_for(std::chrono::milliseconds(20));
                     }
                     return Chunk{};
                   },
                   [&](std::size_t i, Chunk&&) {
                     if (i == 3) {
                       failed = true;
                       throw std::runtime_error("disk full");
                     }
                   },
                   [](std::size_t) {}),
               std::runtime_error);
  EXPECT_LT(started.load(), 20u);
}

// A system that lets only some threads start: the rows are all linked, on the ones that did.
TEST(Scheduler, WorkersThatCannotStartLowerTheCount) {
  for (int allowed : {0, 1, 3}) {
    SCOPED_TRACE(allowed);
    int tries = 0;
    const ThreadStarter starter = [&](std::function<void()> f) {
      if (++tries > allowed) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      return std::jthread(std::move(f));
    };
    std::vector<std::size_t> delivered;
    Trace t;
    const Workers w = run_in_order(
        9, 8, [&](std::size_t i) { return slow_first(i, 9, t); },
        [&](std::size_t i, Chunk&&) { delivered.push_back(i); }, [](std::size_t) {}, starter);
    EXPECT_EQ(w.started, static_cast<std::size_t>(allowed));
    EXPECT_FALSE(w.shortfall.empty());
    EXPECT_EQ(delivered.size(), 9u);
    EXPECT_TRUE(std::is_sorted(delivered.begin(), delivered.end()));
    EXPECT_LE(t.most.load(), std::max(allowed, 1));
  }
}

}  // namespace
}  // namespace vordex::batch
