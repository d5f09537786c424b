/*
 * Checks number and duration texts against literal expectations, with values picked at the edges:
 * very small and very large exponents, a rounding carry, and a run long enough to strain a
 * double's precision.
 */
#include "runner/report/number_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace docket {
namespace {

using namespace std::chrono_literals;

TEST(shortest_decimal, is_plain_and_reads_back) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.5, "0.5"},
      {1.25, "1.25"},
      {2.0, "2"},
      {0.000123, "0.000123"},
      {0.843117, "0.843117"},
      {0.0, "0"},
      {1e21, "1000000000000000000000"},
      {1e-7, "0.0000001"},
      {123456789012.5, "123456789012.5"},
      {0.1 + 0.2, "0.30000000000000004"},
      {-1.5, "-1.5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shortest_decimal(c.value), c.text);
    // Reading the text back must give the identical double, so the comparison is exact; 0.1 + 0.2
    // needs all 17 digits for that.
    EXPECT_EQ(std::stod(shortest_decimal(c.value)), c.value) << c.text;
  }
}

TEST(seconds_of, adds_whole_seconds_and_nanoseconds) {
  EXPECT_EQ(shortest_decimal(seconds_of(2s)), "2");
  EXPECT_EQ(shortest_decimal(seconds_of(843117000ns)), "0.843117");
  EXPECT_EQ(shortest_decimal(seconds_of(3s + 1ns)), "3.000000001");
}

TEST(seconds_text, rounds_to_the_decimals_asked_for) {
  EXPECT_EQ(case_time_text(123456789ns), "0.123s");
  EXPECT_EQ(case_time_text(1999600000ns), "2.000s");  // rounds up across the second
  // 1.265000001 lies just above the midpoint between 1.26 and 1.27, so it rounds up.
  EXPECT_EQ(elapsed_time_text(1265000001ns), "1.27s");
  EXPECT_EQ(elapsed_time_text(0ns), "0.00s");
  // Whole seconds keep their nanoseconds however long the run.
  EXPECT_EQ(case_time_text(std::chrono::hours(100000) + 1600000ns), "360000000.002s");
}

}  // namespace
}  // namespace docket
