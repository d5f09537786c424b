#pragma once
// The runner's settings variables (DOCKET_*), read through a lookup. A malformed value that the
// run cannot do without aborts the calling (main) thread through docket::abort_case.

#include <cstddef>
#include <string_view>

#include "os/environment.h"
#include "runner/options.h"

namespace docket {

/// Reads one time-limit variable; aborts the main thread on a malformed value.
time_threshold read_time_threshold(std::string_view variable, time_threshold fallback,
                                   const os::variable_lookup& lookup = os::get_variable);

/// The worker count when --test-threads is absent: DOCKET_THREADS, else the processor count
/// (1 when it reports none). A bad DOCKET_THREADS aborts the main thread.
std::size_t default_worker_threads(const os::variable_lookup& lookup = os::get_variable);

/// The stack reservation of worker threads: DOCKET_WORKER_STACK, else 2 MiB; fixed at the
/// first call for the rest of the process.
std::size_t worker_stack_size();

/// The stack size the variable asks for, read afresh (worker_stack_size fixes its first result).
std::size_t worker_stack_size_from(const os::variable_lookup& lookup);

}  // namespace docket
