// Runs the rows of a batch on several threads and hands their output over in row order.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace vordex::batch {

// The finished output of one row.
struct Chunk {
  std::string csv, json;
  bool failed = false;
  int not_converged = 0;  // results of the row whose minimization did not converge
  std::string messages;   // notes and warnings for standard error, written as the row is delivered
};

// Calls work(i) for every i in 0 … count−1 on `jobs` threads (at least one), and deliver(i, chunk)
// on the calling thread in index order, as soon as every earlier chunk has been delivered.
// progress(done) is called on the calling thread whenever more rows have finished. When deliver
// throws, no further row is started, the running ones are finished and the exception passes on.
// work must not throw.
void run_in_order(std::size_t count, int jobs, const std::function<Chunk(std::size_t)>& work,
                  const std::function<void(std::size_t, Chunk&&)>& deliver,
                  const std::function<void(std::size_t)>& progress);

}  // namespace vordex::batch
