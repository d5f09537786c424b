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
  return ++calls == 3 ? entry_result("third call failed") : std::nullopt;
}

TEST(measure_benchmark, stops_at_a_returned_failure) {
  calls = 0;
  auto measured = measure_benchmark(fails_on_third_call);
  ASSERT_TRUE(std::holds_alternative<std::string>(measured));
  EXPECT_EQ(std::get<std::string>(measured), "third call failed");
  EXPECT_EQ(calls, 3);
}

}  // namespace
}  // namespace docket
