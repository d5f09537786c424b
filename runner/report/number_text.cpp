/*
 * Turns doubles and durations into text with std::to_chars, so the locale has no influence. One
 * form gives the shortest digits that read back as the same value, never with an exponent; the
 * other gives a fixed number of decimals and also serves durations, once they are converted to
 * seconds.
 */
#include "runner/report/number_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

namespace docket {

std::string shortest_decimal(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (value == 0) return "0";  // -0 too
  // Shortest round-trip digits in scientific form ("d.ddde+XX"), then written out plainly.
  char buffer[64];
  const auto converted = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                       std::chars_format::scientific);
  const std::string_view scientific(buffer, static_cast<std::size_t>(converted.ptr - buffer));
  const std::size_t e_at = scientific.find('e');
  std::string digits(scientific.substr(0, e_at));
  std::erase(digits, '.');
  int exponent = 0;
  const std::string_view exponent_text = scientific.substr(e_at + 1);
  // Skips a plus sign, which from_chars does not accept; a minus sign is read.
  std::from_chars(exponent_text.data() + (exponent_text.front() == '+' ? 1 : 0),
                  exponent_text.data() + exponent_text.size(), exponent);
  // The decimal point stands after digit number exponent + 1.
  const long point = static_cast<long>(exponent) + 1;
  const long count = static_cast<long>(digits.size());
  const std::string sign = value < 0 ? "-" : "";
  // The three cases by example: 0.25 has digits 25 and point 0, giving 0.25; 20 has digit 2 and
  // point 2, so a zero is added; 1234.5 has digits 12345 and point 4, so the point goes inside.
  if (point <= 0) return sign + "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  if (point >= count)
    return sign + digits + std::string(static_cast<std::size_t>(point - count), '0');
  return sign + digits.insert(static_cast<std::size_t>(point), ".");
}

std::string fixed_point_text(double value, int decimals) {
  std::array<char, 400> buffer{};
  const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                     std::chars_format::fixed, decimals);
  // The largest doubles have 309 digits before the point, so the buffer can run out only when very
  // many decimals are asked for.
  if (written.ec != std::errc{}) return "?";
  return std::string(buffer.data(), written.ptr);
}

double seconds_of(std::chrono::nanoseconds duration) {
  // Whole seconds are converted apart from the rest, as a large nanosecond count may not fit a
  // double exactly. 1250 ms gives 1 + 0.25.
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(duration);
  const auto rest = duration - whole;
  return static_cast<double>(whole.count()) + static_cast<double>(rest.count()) / 1e9;
}

std::string seconds_text(std::chrono::nanoseconds duration, int decimals) {
  return fixed_point_text(seconds_of(duration), decimals) + "s";
}

}  // namespace docket
