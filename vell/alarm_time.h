#pragma once
// When an alarm is due: parsing the time argument and writing due times as text.

#include <chrono>
#include <string>
#include <string_view>

#include "vell/rejection.h"

namespace vell {

/// A point in time to the second, in UTC.
using utc_seconds = std::chrono::sys_seconds;

/// Reads a time argument: a relative offset from `now` ("+1h30m"; units d, h, m, s, each at
/// most once and largest first) or an absolute RFC 3339 time ("2030-05-01T08:00:00+02:00").
/// The result is in UTC; fractions of a second are dropped. Else says why the text is refused.
checked<utc_seconds> parse_due_time(std::string_view text, utc_seconds now);

/// The due time as RFC 3339 text in UTC: 2030-05-01T06:00:00Z.
std::string format_utc(utc_seconds when);

}  // namespace vell
