#pragma once
// Durations as the reports print them.

#include <chrono>
#include <string>

namespace docket {

/// Seconds with a fixed number of decimals and the suffix "s": "0.123s", "1.27s".
/// The duration becomes a double (whole seconds plus nanoseconds / 1e9) rounded to nearest.
std::string seconds_text(std::chrono::nanoseconds duration, int decimals);

/// A case's measured time, three decimals.
inline std::string case_time_text(std::chrono::nanoseconds duration) {
  return seconds_text(duration, 3);
}

/// A run's elapsed time, two decimals.
inline std::string elapsed_time_text(std::chrono::nanoseconds duration) {
  return seconds_text(duration, 2);
}

}  // namespace docket
