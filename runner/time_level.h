#pragma once
// How a measured time compares with the limits of its case's kind.

#include <chrono>

#include "runner/records/case_record.h"
#include "runner/records/options.h"
#include "runner/records/outcome.h"

namespace docket {

/// The warn and critical pair for a kind of case (unspecified: fixed 60 s and 120 s).
time_threshold threshold_for(docket::case_kind case_kind, const time_limits& limits);

/// At or above critical is critical; at or above warn is warn; both include equality.
time_level classify_time(docket::case_kind case_kind, std::chrono::nanoseconds measured,
                         const time_limits& limits);

}  // namespace docket
