#pragma once
// The runner's settings variables (DOCKET_*) for the worker threads that the reading step reads,
// each through its row of the table. A malformed value that the run cannot do without is
// refused as a parse_error that names the place refusing it.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "runner/records/options.h"
#include "runner/settings/parse_error.h"
#include "runner/settings/settings_variables.h"

namespace docket {

/// The worker count when --test-threads is absent: DOCKET_THREADS, else the processor count
/// (1 when it reports none). A bad DOCKET_THREADS is refused.
settings_result<std::size_t> default_worker_threads(const settings_reader& reader);

/// The stack reservation of worker threads: DOCKET_WORKER_STACK, else (unset, or not a
/// number) the default.
std::size_t worker_stack_setting(const settings_reader& reader);

}  // namespace docket
