#pragma once
// The text of a measured benchmark entry, shared by the console report and the result log.

#include <string>

#include "runner/records/outcome.h"

namespace docket {

/// A non-negative number of nanoseconds in groups of three digits with two decimals:
/// 1234567.891 gives "1,234,567.89", 0.25 gives "0.25".
std::string grouped_number_text(double value);

/// "{median:>14} ns/iter (+/- {deviation})", then " = {} MB/s" when the throughput is not 0.
std::string bench_text(const bench_figures& figures);

}  // namespace docket
