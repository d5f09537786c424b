/*
 * Checks classify_time at and around the limits, first with the defaults for every kind and then
 * with one pair changed.
 */
#include "runner/time_level.h"

#include <gtest/gtest.h>

#include <vector>

namespace docket {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

TEST(classify_time, uses_the_limits_of_the_case_kind_and_includes_each_limit) {
  struct sample {
    docket::case_kind case_kind;
    nanoseconds measured;
    time_level expected;
  };
  // These rows pin the default limits: 500 and 1000 ms for integration, 50 and 100 ms for unit,
  // and a warning at 500 ms for documentation. The row of 999'999'999 ns is one nanosecond short
  // of critical, so rounding the time to the nearest millisecond would break it.
  const std::vector<sample> samples = {
      {case_kind::integration, milliseconds(412), time_level::normal},
      {case_kind::integration, milliseconds(500), time_level::warn},
      {case_kind::integration, nanoseconds(999'999'999), time_level::warn},
      {case_kind::integration, milliseconds(1000), time_level::critical},
      {case_kind::unit, milliseconds(49), time_level::normal},
      {case_kind::unit, milliseconds(50), time_level::warn},
      {case_kind::unit, milliseconds(100), time_level::critical},
      {case_kind::documentation, milliseconds(499), time_level::normal},
      {case_kind::documentation, milliseconds(500), time_level::warn},
      {case_kind::unspecified, milliseconds(59'999), time_level::normal},
      {case_kind::unspecified, milliseconds(60'000), time_level::warn},
      {case_kind::unspecified, milliseconds(120'000), time_level::critical},
  };
  for (const sample& s : samples) {
    EXPECT_EQ(classify_time(s.case_kind, s.measured, time_limits{}), s.expected)
        << static_cast<int>(s.case_kind) << " " << s.measured.count();
  }
}

TEST(classify_time, follows_changed_limits) {
  time_limits limits;
  // The pair is given as warn, then critical, so 5 ms warns and 7 ms is critical.
  limits.doc_limits = {milliseconds(5), milliseconds(7)};
  EXPECT_EQ(classify_time(case_kind::documentation, milliseconds(4), limits), time_level::normal);
  EXPECT_EQ(classify_time(case_kind::documentation, milliseconds(5), limits), time_level::warn);
  EXPECT_EQ(classify_time(case_kind::documentation, milliseconds(7), limits), time_level::critical);
  // 7 ms is critical for documentation but far below the unit warning at 50 ms, which shows that
  // the changed pair does not affect another kind.
  EXPECT_EQ(classify_time(case_kind::unit, milliseconds(7), limits), time_level::normal);
}

}  // namespace
}  // namespace docket
