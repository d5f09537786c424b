#include "runner/run_clock.h"

namespace docket {

namespace {

/// std::chrono::steady_clock, waited on with the condition variable's own timeout.
class steady_clock_source final : public run_clock {
 public:
  time_point now() const override { return std::chrono::steady_clock::now(); }
  void wait_until(std::condition_variable& signal, std::unique_lock<std::mutex>& lock,
                  time_point deadline) const override {
    signal.wait_until(lock, deadline);
  }
};

}  // namespace

const run_clock& steady_run_clock() {
  static const steady_clock_source clock;
  return clock;
}

}  // namespace docket
