#pragma once
// The monotonic clock a run measures with, and waits on. Tests put in a clock they move.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace docket {

/// Reads the time and waits until a deadline on one clock.
class run_clock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~run_clock() = default;
  virtual time_point now() const = 0;
  /// Waits on `signal` (with `lock` held) until it is notified or `deadline` has come on
  /// this clock. May return early; callers check their condition again.
  virtual void wait_until(std::condition_variable& signal, std::unique_lock<std::mutex>& lock,
                          time_point deadline) const = 0;
};

/// The process's monotonic clock (nanosecond resolution where the system offers it).
const run_clock& steady_run_clock();

}  // namespace docket
