// The one thread pool: every index done once whatever the threads that start, the first error by
// index passed on, and a system that refuses threads slowing the work down, never ending it.
#include <gtest/gtest.h>

#include <stdexcept>
#include <system_error>

#include "engine/parallel.h"

namespace vordex::link {
namespace {

// A starter that lets `allowed` threads start and refuses the rest, as a system short of threads.
ThreadStarter allowing(int allowed, int& tries) {
  return [allowed, &tries](std::function<void()> f) {
    if (++tries > allowed) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::jthread(std::move(f));
  };
}

TEST(ThreadPool, EveryIndexIsDoneOnceWhateverTheThreadsThatStart) {
  struct Case {
    int threads, allowed;
    std::size_t took_part;
  } cases[] = {{1, 0, 1}, {4, 0, 1}, {4, 1, 2}, {4, 8, 4}, {64, 8, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.threads << " threads, " << c.allowed << " allowed");
    int tries = 0;
    std::vector<int> done(200, 0);
    const std::size_t took = for_each_index(
        done.size(), c.threads, [&](std::size_t i) { done[i] += int(i) + 1; }, allowing(c.allowed, tries));
    EXPECT_EQ(took, c.took_part);
    for (std::size_t i = 0; i < done.size(); ++i) ASSERT_EQ(done[i], int(i) + 1) << i;
  }
}

TEST(ThreadPool, WorkSharedAfterAWhileStartsItsThreadsOnlyWhenMuchIsLeft) {
  using std::chrono::microseconds;
  auto burn = [](microseconds t) {
    for (const auto until = thread_processor_time() + t; thread_processor_time() < until;) {
    }
  };
  // Waiting 20 ms: short work stays on the calling thread; so does work of 30 ms whose rest, when
  // the wait is over, would take less than the wait; work whose first index outlasts the wait
  // gets the other threads for the rest. Every index is done once either way.
  struct Case {
    const char* what;
    std::size_t burning;      // the first indices, each burning
    microseconds each;        // this much processor time
    std::size_t took_part;
  } cases[] = {{"short work", 0, microseconds(0), 1},
               {"nearly done after the wait", 150, microseconds(200), 1},
               {"a long first index", 1, microseconds(30'000), 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int> done(160, 0);
    const std::size_t took = for_each_index(
        done.size(), 4,
        [&](std::size_t i) {
          if (i < c.burning) burn(c.each);
          done[i] += int(i) + 1;
        },
        start_thread, std::chrono::milliseconds(20));
    EXPECT_EQ(took, c.took_part);
    for (std::size_t i = 0; i < done.size(); ++i) ASSERT_EQ(done[i], int(i) + 1) << i;
  }
}

TEST(ThreadPool, TheFirstErrorByIndexIsPassedOnOnceAllAreDone) {
  std::vector<int> done(50, 0);
  try {
    for_each_index(done.size(), 4, [&](std::size_t i) {
      done[i] = 1;
      if (i == 7 || i == 30) throw std::runtime_error("index " + std::to_string(i));
    });
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "index 7");
  }
  EXPECT_EQ(std::count(done.begin(), done.end(), 1), 50);
}

TEST(ThreadPool, ARefusedThreadStopsTheStartingAndSaysWhy) {
  int tries = 0;
  std::atomic<int> ran{0};
  {
    ThreadPool pool(5, [&] { ++ran; }, allowing(2, tries));
    EXPECT_EQ(pool.started(), 2u);
    EXPECT_FALSE(pool.shortfall().empty());
    EXPECT_EQ(tries, 3);  // no thread tried after the first refusal
  }
  EXPECT_EQ(ran.load(), 2);
  ThreadPool all(3, [] {});
  EXPECT_EQ(all.started(), 3u);
  EXPECT_TRUE(all.shortfall().empty());
}

}  // namespace
}  // namespace vordex::link
