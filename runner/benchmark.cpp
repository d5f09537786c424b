/*
 * Times a routine in two phases. Batches first double in size until one is long enough to time or
 * the iteration cap is reached; batches of that size are then timed as samples, whose
 * per-iteration times are summarised. A failure returned by the routine ends either phase at once,
 * and no figures are given.
 */
#include "runner/benchmark.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <numeric>

namespace docket {

namespace {

using std::chrono::nanoseconds;
using std::chrono::steady_clock;

// A batch is long enough to time well once it takes a millisecond; the whole measurement
// aims at about a second, with at least a few batches however slow the routine is.
constexpr nanoseconds batch_target = std::chrono::milliseconds(1);
constexpr nanoseconds measuring_budget = std::chrono::seconds(1);
constexpr std::size_t most_samples = 50;
constexpr std::size_t fewest_samples = 5;
constexpr std::size_t most_iterations = std::size_t{1} << 24;

/// Runs one batch; its length, or the failure that ended it.
os::basic_result<nanoseconds, case_failure> time_batch(entry_routine routine,
                                                       std::size_t iterations) {
  const steady_clock::time_point begin = steady_clock::now();
  for (std::size_t i = 0; i < iterations; ++i) {
    if (entry_result returned = routine(); !returned) return std::move(returned.failure());
  }
  return std::chrono::duration_cast<nanoseconds>(steady_clock::now() - begin);
}

}  // namespace

bench_figures summarise_samples(std::vector<double> samples) {
  bench_figures figures;
  if (samples.empty()) return figures;
  std::sort(samples.begin(), samples.end());
  // With four samples 1, 2, 3, 4 the middle is 2, so the median is (2 + 3) / 2 = 2.5; the sort
  // above also puts the extremes at the ends.
  const std::size_t middle = samples.size() / 2;
  figures.median =
      samples.size() % 2 == 1 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2;
  figures.deviation = samples.back() - samples.front();
  figures.sample_sum = std::accumulate(samples.begin(), samples.end(), 0.0);
  return figures;
}

os::basic_result<bench_figures, case_failure> measure_benchmark(entry_routine routine) {
  std::size_t iterations = 1;
  nanoseconds batch{0};
  for (;;) {
    auto timed = time_batch(routine, iterations);
    if (!timed) return std::move(timed.failure());
    batch = *timed;
    // A 300 ns routine stops at 4096 iterations, about 1.2 ms. The cap ends the doubling for a
    // routine too quick to reach the target.
    if (batch >= batch_target || iterations >= most_iterations) break;
    iterations *= 2;
  }
  std::size_t sample_count = most_samples;
  // A batch measured as zero would divide by zero, so it keeps the largest sample count.
  if (batch.count() > 0) {
    // A 40 ms batch gives 25 samples; one of 300 ms gives 3, raised to 5, so slow routines overrun
    // the budget.
    const auto affordable = static_cast<std::size_t>(measuring_budget / batch);
    sample_count = std::clamp(affordable, fewest_samples, most_samples);
  }
  std::vector<double> samples;
  samples.reserve(sample_count);
  for (std::size_t s = 0; s < sample_count; ++s) {
    auto timed = time_batch(routine, iterations);
    if (!timed) return std::move(timed.failure());
    samples.push_back(static_cast<double>(timed->count()) / static_cast<double>(iterations));
  }
  return summarise_samples(std::move(samples));
}

}  // namespace docket
