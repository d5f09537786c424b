/*
 * Grades a measured time by first picking the warn and critical pair for the case's kind and then
 * comparing the time with it.
 */
#include "runner/time_level.h"

namespace docket {

time_threshold threshold_for(docket::case_kind case_kind, const time_limits& limits) {
  switch (case_kind) {
    case case_kind::unit:
      return limits.unit_limits;
    case case_kind::integration:
      return limits.integration_limits;
    case case_kind::documentation:
      return limits.doc_limits;
    // Leaves the switch for the fixed pair below, which no setting in `limits` can change.
    case case_kind::unspecified:
      break;
  }
  return time_threshold{std::chrono::milliseconds(60'000), std::chrono::milliseconds(120'000)};
}

time_level classify_time(docket::case_kind case_kind, std::chrono::nanoseconds measured,
                         const time_limits& limits) {
  const time_threshold threshold = threshold_for(case_kind, limits);
  // Critical is tested first, since 1000 ms against limits of 500 and 1000 ms would also pass the
  // warn test.
  if (measured >= threshold.critical_time) return time_level::critical;
  if (measured >= threshold.warn_time) return time_level::warn;
  return time_level::normal;
}

}  // namespace docket
