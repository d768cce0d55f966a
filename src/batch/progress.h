// The progress bar of a batch on standard error: rows done of total, rate and time left.
#pragma once

#include <chrono>
#include <cstddef>
#include <iosfwd>
#include <string>

namespace vordex::batch {

enum class ProgressMode { Auto, Always, Never };

// Parses auto, always or never; throws link::UsageError otherwise.
ProgressMode parse_progress(const std::string&);

class Progress {
 public:
  // total: the rows of this run, `kept` of them already done by an earlier run (resume). The bar
  // goes to `out`; `terminal` tells whether that is a terminal (the bar of mode auto).
  Progress(ProgressMode, std::size_t total, std::size_t kept, std::ostream& out, bool terminal);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // `done` rows of this run have finished; redraws at most ten times a second.
  void update(std::size_t done);
  // The last drawing, ended by a line break.
  void finish();

  // The bar's text for the given figures (no carriage return), e.g.
  // "[#####---------------]  25%  250/1000 rows  12.5 rows/s  1:00 left".
  static std::string line(std::size_t done, std::size_t total, double rate, double seconds_left);

 private:
  void draw(std::size_t done);

  bool on_ = false;
  bool drawn_ = false;
  std::size_t total_, kept_, last_ = 0;
  std::size_t width_ = 0;  // the longest line drawn so far
  std::ostream& out_;
  std::chrono::steady_clock::time_point start_, last_draw_;
};

}  // namespace vordex::batch
