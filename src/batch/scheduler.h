// Runs the rows of a batch on several threads and hands their output over in row order.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <thread>

#include "engine/parallel.h"

namespace vordex::batch {

// The finished output of one row.
struct Chunk {
  std::string csv, json;
  bool failed = false;
  bool not_converged = false;  // a result of the row whose minimization did not converge
  std::string messages;        // notes and warnings for standard error, written as the row is delivered
  std::string equate;  // the row's --equate-out lines (none without an equate cell)
};

// Starts a worker thread (the one thread pool's, engine/parallel.h).
using link::start_thread;
using link::ThreadStarter;

// How the rows were run: the workers started, and why fewer than asked (empty when all started).
struct Workers {
  std::size_t started = 0;
  std::string shortfall;
};

// Calls work(i) for every i in 0 … count−1 on `jobs` threads (at least one, at most count), and
// deliver(i, chunk) on the calling thread in index order, as soon as every earlier chunk has been
// delivered. progress(done) is called on the calling thread whenever more rows have finished.
// A worker that cannot be started lowers the count; with none started the rows run on the
// calling thread. When deliver throws, no further row is started, the running ones are finished
// and the exception passes on. work must not throw.
Workers run_in_order(std::size_t count, int jobs, const std::function<Chunk(std::size_t)>& work,
                     const std::function<void(std::size_t, Chunk&&)>& deliver,
                     const std::function<void(std::size_t)>& progress, const ThreadStarter& start = start_thread);

}  // namespace vordex::batch
