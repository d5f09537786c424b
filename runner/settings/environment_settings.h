#pragma once
// The runner's settings variables (DOCKET_*) that the command line's groups and the run read,
// each through its row of the table. A malformed value that the run cannot do without is
// refused as a parse_error that names the place refusing it.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "runner/records/options.h"
#include "runner/settings/parse_error.h"
#include "runner/settings/settings_variables.h"

namespace docket {

/// Whether DOCKET_UNSTABLE is set, to any text: -Z unstable-options is accepted only then.
bool unstable_options_allowed(const settings_reader& reader);

/// The seed when --shuffle-seed is not given: DOCKET_SHUFFLE_SEED, else, while `shuffling`,
/// Bazel's TEST_RANDOM_SEED (which never turns shuffling on by itself). A value that is not a
/// number is refused.
settings_result<std::optional<std::uint64_t>> shuffle_seed_setting(const settings_reader& reader,
                                                                   bool shuffling);

/// The limits of --report-time and --ensure-time: DOCKET_TIME_UNIT, DOCKET_TIME_INTEGRATION and
/// DOCKET_TIME_DOC, read in that order, each "WARN,CRITICAL" in milliseconds; a kind whose
/// variable is unset keeps its default. The first malformed value is refused.
settings_result<time_limits> time_limit_settings(bool fail_on_excess,
                                                 const settings_reader& reader);

/// The worker count when --test-threads is absent: DOCKET_THREADS, else the processor count
/// (1 when it reports none). A bad DOCKET_THREADS is refused.
settings_result<std::size_t> default_worker_threads(const settings_reader& reader);

/// The stack reservation of worker threads: DOCKET_WORKER_STACK, else (unset, or not a
/// number) the default.
std::size_t worker_stack_setting(const settings_reader& reader);

}  // namespace docket
