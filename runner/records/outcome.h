#pragma once
// What a finished case hands to the reports, and the run's running totals.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runner/records/case_record.h"
#include "runner/records/planned_case.h"

namespace docket {

/// How a case ended, as every report shows it.
enum class case_outcome {
  passed,
  failed,
  failed_with_message,
  ignored,
  measured,
  time_limit_failed
};

/// How a measured time compares with the warn and critical limits of its case's kind.
enum class time_level { normal, warn, critical };

/// Figures of a measured benchmark entry, nanoseconds per iteration.
struct bench_figures {
  double median = 0;
  double deviation = 0;   ///< largest sample minus smallest
  double sample_sum = 0;  ///< sum of all samples
  std::uint64_t mib_per_second = 0;
};

/// A finished entry, as the main thread receives it.
struct completed_case {
  planned_case planned;
  case_outcome outcome = case_outcome::passed;
  std::string failure_message;  ///< only for failed_with_message: the runner's words on why
  std::optional<std::chrono::nanoseconds> measured_time;  ///< present: the run is timed
  time_level measured_level = time_level::normal;         ///< only with measured_time
  std::string captured_output;
  std::optional<bench_figures> bench;  ///< only for measured

  // Set only when cases run in attempts (DOCKET_REPEAT, DOCKET_RETRIES).
  /// Which attempt of the case this is, counting from 1.
  std::optional<std::size_t> attempt;
  /// In the case's result: the attempts before this one that failed, in order.
  std::vector<completed_case> failed_attempts;
  /// In the case's result: an attempt failed and a later one passed. The outcome is then
  /// passed, or failed_with_message when flaky cases do not pass.
  bool flaky = false;
};

/// A case and the output kept for the end-of-run sections.
struct kept_output {
  case_record record;
  std::string captured_output;
  std::optional<std::string> failure_message;  ///< set for a failed_with_message entry
  /// Set when cases run in attempts: the attempt whose output this is. A case's failed
  /// attempts follow one another in the lists, each an entry.
  std::optional<std::size_t> attempt = std::nullopt;
};

/// Counts and lists the reports need at the end of a run.
struct run_summary {
  std::size_t total = 0;
  std::size_t passed_count = 0;
  std::size_t failed_count = 0;
  std::size_t ignored_count = 0;
  std::size_t measured_count = 0;
  std::size_t filtered_out_count = 0;
  /// Selected cases that a stop request kept from starting (0 when no stop came).
  std::size_t never_started_count = 0;
  std::chrono::nanoseconds elapsed{0};
  std::vector<kept_output> failures;
  std::vector<kept_output> time_limit_failures;
  std::vector<kept_output> passes;
  /// The failed attempts of each flaky case that passed, each an entry with its number; a
  /// flaky case that fails has its attempts in the failure lists instead.
  std::vector<kept_output> flaky_passes;
};

}  // namespace docket
