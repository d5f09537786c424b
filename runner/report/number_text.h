#pragma once
// Numbers and durations as the reports write them, independent of the locale.

#include <chrono>
#include <string>

namespace docket {

/// The shortest decimal that reads back as the same double, never with an exponent and
/// without a fraction part when the value is whole: 0.5, 2, 0.000123, 1000000.
/// Values that are not finite read "NaN", "inf" and "-inf".
std::string shortest_decimal(double value);

/// `value` rounded to nearest with exactly `decimals` digits after the point ("0.250").
std::string fixed_point_text(double value, int decimals);

/// A duration as a double number of seconds: whole seconds plus nanoseconds / 10^9, so that
/// a long duration keeps its nanoseconds.
double seconds_of(std::chrono::nanoseconds duration);

/// Seconds with a fixed number of decimals and the suffix "s": "0.123s", "1.27s".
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
