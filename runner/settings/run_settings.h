#pragma once
// The one reading step of a process: the command line with every variable the run needs, read
// once, at start, into the run options.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "runner/settings/command_line.h"
#include "runner/settings/settings_variables.h"

namespace docket {

/// The command line (parse_command_line) and then the rest of the environment, in this order,
/// so that of two faults the same one is always reported: a slip of a row's name (a variable
/// set under a name close to a row's, find_name_slip), Bazel's test filter (one more filter,
/// as if it were the last positional argument), the shard, the report files (for a run told
/// apart by the file each leads to, distinct_report_files), the paths of
/// Bazel's shard acknowledgement and premature-exit marker, Bazel's fail-fast switch (`1` turns
/// --fail-fast on without the gate), then for a run the worker count
/// (only without --test-threads), the worker stack, the attempts and the terminal description. Help
/// reads no variable. Every refusal names its variable and comes back as a parse_error.
parsed_command_line read_run_settings(const std::vector<std::string>& arguments,
                                      const settings_reader& reader);

/// The worker count when --test-threads is absent: DOCKET_THREADS, else the processor count
/// (1 when it reports none). A bad DOCKET_THREADS is refused.
settings_result<std::size_t> default_worker_threads(const settings_reader& reader);

/// The stack reservation of worker threads: DOCKET_WORKER_STACK, else (unset, or not a
/// number) the default.
std::size_t worker_stack_setting(const settings_reader& reader);

/// How often each case runs: DOCKET_REPEAT and DOCKET_RETRIES (positive integers, else
/// refused) with DOCKET_FLAKY (`fail` or `pass`, else refused). Absent when neither count is
/// set: each case runs once.
settings_result<std::optional<attempt_policy>> attempt_setting(const settings_reader& reader);

/// DOCKET_BACKTRACE, as text. Read before anything else, apart from the run options, so that
/// every abort report (a refused setting's too) honours it.
std::optional<std::string> backtrace_setting(const settings_reader& reader);

/// TEST_INFRASTRUCTURE_FAILURE_FILE: where to tell Bazel that the suite failed for a reason other
/// than failing cases. Read before anything else, apart from DOCKET_BACKTRACE, and never refused:
/// a value that is no path names no file.
std::optional<std::string> infrastructure_failure_setting(const settings_reader& reader);

}  // namespace docket
