#include "runner/run_clock.h"

#include <algorithm>

namespace docket {

namespace {

// The longest single timed wait. A long wait is taken in short slices and the caller checks its
// condition after each one, so a notification that a threads runtime fails to deliver can delay
// the runner by one slice at most, never for the whole wait.
constexpr std::chrono::milliseconds longest_slice{50};

/// std::chrono::steady_clock, waited on with the condition variable's own timeout.
class steady_clock_source final : public run_clock {
 public:
  time_point now() const override { return std::chrono::steady_clock::now(); }
  void wait_until(std::condition_variable& signal, std::unique_lock<std::mutex>& lock,
                  time_point deadline) const override {
    signal.wait_until(lock, std::min(deadline, now() + longest_slice));
  }
};

}  // namespace

const run_clock& steady_run_clock() {
  static const steady_clock_source clock;
  return clock;
}

}  // namespace docket
