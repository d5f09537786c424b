/*
 * Checks the summary figures on small lists worked out by hand, and that measuring stops at the
 * first failure the routine returns.
 */
#include "runner/benchmark.h"

#include <gtest/gtest.h>

namespace docket {
namespace {

TEST(summarise_samples, median_spread_and_sum) {
  struct sample {
    std::vector<double> samples;
    double median, deviation, sum;
  };
  const sample samples[] = {
      {{}, 0, 0, 0},
      {{7}, 7, 0, 7},
      {{9, 1, 5}, 5, 8, 15},        // unsorted, odd count
      {{4, 1, 3, 10}, 3.5, 9, 18},  // even count: mean of the two middle values
  };
  for (const sample& s : samples) {
    bench_figures figures = summarise_samples(s.samples);
    EXPECT_DOUBLE_EQ(figures.median, s.median);
    EXPECT_DOUBLE_EQ(figures.deviation, s.deviation);
    EXPECT_DOUBLE_EQ(figures.sample_sum, s.sum);
  }
}

int calls = 0;
entry_result fails_on_third_call() {
  if (++calls == 3) return case_failure{"third call failed"};
  return os::success();
}

TEST(measure_benchmark, stops_at_a_returned_failure) {
  calls = 0;
  auto measured = measure_benchmark(fails_on_third_call);
  ASSERT_FALSE(measured);
  EXPECT_EQ(measured.failure().text, "third call failed");
  // A quick first call is followed by a batch of two, whose second call fails; a first call of a
  // millisecond or more leads to samples of one call each. Either way there is no fourth call.
  EXPECT_EQ(calls, 3);
}

}  // namespace
}  // namespace docket
