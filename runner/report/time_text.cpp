/*
 * Formats a nanosecond duration as decimal seconds.
 */
#include "runner/report/time_text.h"

#include "runner/report/fixed_point.h"

namespace docket {

std::string seconds_text(std::chrono::nanoseconds duration, int decimals) {
  // The cast truncates toward zero: 1274000000 ns splits into 1 and 274000000, which add up to
  // 1.274.
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(duration);
  const auto rest = duration - whole;
  const double seconds =
      static_cast<double>(whole.count()) + static_cast<double>(rest.count()) / 1e9;
  return fixed_point_text(seconds, decimals) + "s";
}

}  // namespace docket
