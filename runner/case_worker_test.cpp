/*
 * Checks the timing side of run_case on the calling thread, with no worker thread or real waiting.
 * A clock that advances by a fixed step per reading makes the measured time exact, so each
 * expected level follows from the chosen step alone.
 */
#include "runner/case_worker.h"

#include <gtest/gtest.h>

#include <vector>

namespace docket {
namespace {

using namespace std::chrono_literals;

/// Moves on by one step each time it is read, so a case takes exactly one step.
class stepping_clock final : public run_clock {
 public:
  explicit stepping_clock(std::chrono::nanoseconds step) : step_(step) {}
  // The count goes up before it is used: with a 499ms step the two readings are 499ms and 998ms,
  // which are 499ms apart.
  time_point now() const override { return time_point{} + step_ * ++reads_; }
  void wait_until(std::condition_variable&, std::unique_lock<std::mutex>&,
                  time_point) const override {}

 private:
  std::chrono::nanoseconds step_;
  mutable int reads_ = 0;
};

entry_result passes() { return os::success(); }

planned_case timed_record(docket::case_kind case_kind) {
  planned_case planned;
  planned.record.name = "timed";
  planned.record.case_kind = case_kind;
  planned.record.entry = passes;
  return planned;
}

TEST(run_case, a_timed_case_carries_its_time_and_its_level) {
  struct sample {
    docket::case_kind case_kind;
    std::chrono::nanoseconds takes;
    time_level expected;
  };
  // The integration pair sits on either side of a bound: 499ms is still normal and 500ms already
  // warns, so the bound itself belongs to the higher level.
  const std::vector<sample> samples = {{case_kind::integration, 499ms, time_level::normal},
                                       {case_kind::integration, 500ms, time_level::warn},
                                       {case_kind::unit, 100ms, time_level::critical}};
  for (const sample& s : samples) {
    stepping_clock clock(s.takes);
    const completed_case done =
        run_case(timed_record(s.case_kind), case_run_settings{false, time_limits{}}, clock);
    EXPECT_EQ(done.outcome, case_outcome::passed);
    // Must stop the test on failure, since the next line dereferences the optional.
    ASSERT_TRUE(done.measured_time);
    EXPECT_EQ(*done.measured_time, s.takes);
    EXPECT_EQ(done.measured_level, s.expected) << s.takes.count();
  }
}

TEST(run_case, a_run_without_limits_is_not_timed) {
  stepping_clock clock(1s);
  const completed_case done =
      run_case(timed_record(case_kind::unit), case_run_settings{false, std::nullopt}, clock);
  EXPECT_EQ(done.outcome, case_outcome::passed);
  EXPECT_FALSE(done.measured_time);
}

}  // namespace
}  // namespace docket
