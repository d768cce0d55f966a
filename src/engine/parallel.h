// Work spread over a few threads by index: each index writes only its own slot, so a result never
// depends on the number of threads or on which thread took which index.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace vordex::link {

// Calls work(i) for every i in 0 .. count-1 on up to `threads` threads (the calling thread one of
// them); the first exception, by index, is rethrown once every index is done.
template <typename Work>
void for_each_index(std::size_t count, int threads, const Work& work) {
  std::vector<std::exception_ptr> errors(count);
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < count;) try {
        work(i);
      } catch (...) {
        errors[i] = std::current_exception();
      }
  };
  const std::size_t n = std::min<std::size_t>(count, std::size_t(std::max(1, threads)));
  {
    std::vector<std::jthread> pool;
    for (std::size_t t = 1; t < n; ++t) pool.emplace_back(worker);
    worker();
  }
  for (const std::exception_ptr& e : errors)
    if (e) std::rethrow_exception(e);
}

}  // namespace vordex::link
