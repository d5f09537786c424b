/*
 * Formats a double through std::to_chars in a stack buffer.
 */
#include "runner/report/fixed_point.h"

#include <array>
#include <charconv>

namespace docket {

std::string fixed_point_text(double value, int decimals) {
  // The largest double has 309 digits before the point, which leaves room for a sign, the point
  // and 89 decimals.
  std::array<char, 400> buffer{};
  const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                     std::chars_format::fixed, decimals);
  // Set when the text does not fit the buffer; the caller then gets a question mark instead of cut
  // digits.
  if (written.ec != std::errc{}) return "?";
  return std::string(buffer.data(), written.ptr);
}

}  // namespace docket
