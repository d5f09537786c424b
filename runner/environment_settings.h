#pragma once
// The runner's settings variables (DOCKET_*), read through a lookup. A malformed value that the
// run cannot do without is refused as a parse_error that names the place refusing it.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "os/environment.h"
#include "runner/parse_error.h"
#include "runner/records/options.h"

namespace docket {

/// Whether DOCKET_UNSTABLE is set, to any value: -Z unstable-options is accepted only then.
bool unstable_options_allowed(const os::variable_lookup& lookup);

/// DOCKET_NO_CAPTURE: whether the cases' output is shown as it comes. Off when absent or
/// exactly "0", on for any other text.
bool no_capture_setting(const os::variable_lookup& lookup);

/// DOCKET_SHUFFLE: whether the cases run in random order; read as DOCKET_NO_CAPTURE is.
bool shuffle_setting(const os::variable_lookup& lookup);

/// DOCKET_SHUFFLE_SEED: the seed when it is set; a value that is not a number is refused.
settings_result<std::optional<std::uint64_t>> shuffle_seed_setting(
    const os::variable_lookup& lookup);

/// The limits of --report-time and --ensure-time: DOCKET_TIME_UNIT, DOCKET_TIME_INTEGRATION and
/// DOCKET_TIME_DOC, read in that order, each "WARN,CRITICAL" in milliseconds; a kind whose
/// variable is unset keeps its default. The first malformed value is refused.
settings_result<time_limits> time_limit_settings(bool fail_on_excess,
                                                 const os::variable_lookup& lookup);

/// The worker count when --test-threads is absent: DOCKET_THREADS, else the processor count
/// (1 when it reports none). A bad DOCKET_THREADS is refused.
settings_result<std::size_t> default_worker_threads(
    const os::variable_lookup& lookup = os::get_variable);

/// The stack reservation of worker threads: DOCKET_WORKER_STACK, else 2 MiB; fixed at the
/// first call for the rest of the process.
std::size_t worker_stack_size();

/// The stack size the variable asks for, read afresh (worker_stack_size fixes its first result).
std::size_t worker_stack_size_from(const os::variable_lookup& lookup);

}  // namespace docket
