/*
 * Pins the exact text of benchmark figures, first a lone number and then the whole line built from
 * it.
 */
#include "runner/report/bench_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace docket {
namespace {

TEST(bench_text, grouped_numbers) {
  struct number_case {
    double value;
    std::string expected;
  };
  // 1002003.5 needs both kinds of zero padding: the middle group 2 becomes "002" and the last
  // group 3.50 is filled to six characters, "003.50".
  const std::vector<number_case> cases = {
      {1234567.891, "1,234,567.89"},
      {999.5, "999.50"},
      {1000, "1,000.00"},
      {0.25, "0.25"},
      {0, "0.00"},
      {1000000, "1,000,000.00"},
      {1002003.5, "1,002,003.50"},
      {12345678901.5, "12,345,678,901.50"},
      // A last group that rounds up carries into the groups before it.
      {999.999, "1,000.00"},
      {1999.999, "2,000.00"},
      {999999999.9999, "1,000,000,000.00"},
  };
  for (const number_case& c : cases) {
    EXPECT_EQ(grouped_number_text(c.value), c.expected) << c.value;
  }
}

// The median's field is 14 wide: "1,234,567.89" has 12 characters and gets two spaces, "0.25" gets
// ten. A throughput of 0 stands for none, so its suffix is left out.
TEST(bench_text, median_is_right_aligned_and_throughput_only_when_known) {
  EXPECT_EQ(bench_text(bench_figures{
                .median = 1234567.891, .deviation = 999.5, .sample_sum = 0, .mib_per_second = 0}),
            "  1,234,567.89 ns/iter (+/- 999.50)");
  EXPECT_EQ(bench_text(bench_figures{
                .median = 0.25, .deviation = 0, .sample_sum = 0, .mib_per_second = 512}),
            "          0.25 ns/iter (+/- 0.00) = 512 MB/s");
  // A median wider than the field is not cut.
  EXPECT_EQ(bench_text(bench_figures{
                .median = 12345678901.5, .deviation = 1000, .sample_sum = 0, .mib_per_second = 0}),
            "12,345,678,901.50 ns/iter (+/- 1,000.00)");
}

}  // namespace
}  // namespace docket
