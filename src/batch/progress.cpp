// Drawing the batch progress bar with carriage returns on standard error.
#include "batch/progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

#include "link/request.h"

namespace vordex::batch {

// Decides whether progress is shown and redraws one line in place on the given stream. Each update
// records the number of rows done but draws only when 100 ms have passed since the last drawing,
// while finish draws the last recorded count regardless and ends the line. The bar includes the
// rows kept from before, whereas the rate counts only the rows done since construction.
ProgressMode parse_progress(const std::string& s) {
  if (s == "auto") return ProgressMode::Auto;
  if (s == "always") return ProgressMode::Always;
  if (s == "never") return ProgressMode::Never;
  throw link::UsageError("--progress: '" + s + "' is not auto, always or never");
}

Progress::Progress(ProgressMode mode, std::size_t total, std::size_t kept, std::ostream& out, bool terminal)
    : total_(total), kept_(kept), out_(out), start_(std::chrono::steady_clock::now()) {
  on_ = mode == ProgressMode::Always || (mode == ProgressMode::Auto && terminal);
  last_draw_ = start_;
}

// drawn_ is still set only if finish did not end the line, so later output starts on a fresh line
// and no second line feed is written.
Progress::~Progress() {
  if (drawn_) out_ << '\n' << std::flush;
}

std::string Progress::line(std::size_t done, std::size_t total, double rate, double seconds_left) {
  constexpr int kWidth = 20;
  const double share = total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total);
  // Truncation keeps the bar from looking full early: 199 of 200 rows gives 19 marks and 99%.
  const int filled = static_cast<int>(share * kWidth);
  std::string bar = "[" + std::string(static_cast<std::size_t>(filled), '#') +
                    std::string(static_cast<std::size_t>(kWidth - filled), '-') + "]";
  char buf[160];
  std::snprintf(buf, sizeof buf, "%s %3d%%  %zu/%zu rows  %.1f rows/s", bar.c_str(),
                static_cast<int>(share * 100), done, total, rate);
  std::string s = buf;
  if (done < total && std::isfinite(seconds_left) && seconds_left >= 0) {
    // 3725 seconds reads 1:02:05, and 125 reads 2:05.
    const long t = std::lround(seconds_left);
    if (t >= 3600)
      std::snprintf(buf, sizeof buf, "  %ld:%02ld:%02ld left", t / 3600, t / 60 % 60, t % 60);
    else
      std::snprintf(buf, sizeof buf, "  %ld:%02ld left", t / 60, t % 60);
    s += buf;
  }
  return s;
}

void Progress::draw(std::size_t done) {
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const double rate = elapsed > 0 ? static_cast<double>(done) / elapsed : 0.0;
  const std::size_t all_done = kept_ + done;
  // With 100 rows, 40 kept and 20 done in 10 seconds, the rate is 2 and the time left 40 / 2 = 20
  // seconds. Without a rate, NAN makes line() omit the time.
  const double left = rate > 0 ? static_cast<double>(total_ - std::min(all_done, total_)) / rate : NAN;
  // Spaces after the text wipe the end of a longer earlier line.
  std::string text = line(all_done, total_, rate, left);
  const std::size_t shown = text.size();
  if (shown < width_) text += std::string(width_ - shown, ' ');
  width_ = std::max(width_, shown);
  out_ << '\r' << text << std::flush;
  drawn_ = true;
}

void Progress::update(std::size_t done) {
  last_ = done;
  if (!on_) return;
  const auto now = std::chrono::steady_clock::now();
  if (drawn_ && now - last_draw_ < std::chrono::milliseconds(100)) return;
  last_draw_ = now;
  draw(done);
}

void Progress::finish() {
  if (!on_) return;
  draw(last_);
  out_ << '\n' << std::flush;
  drawn_ = false;
}

}  // namespace vordex::batch
