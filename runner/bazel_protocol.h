#pragma once
// What the runner does for Bazel's test protocol beyond shards, report files, the test filter,
// fail-fast and the seed: the shard-status acknowledgement, the premature-exit marker and the
// infrastructure-failure file. Their paths are read with the other settings (runner/settings/).

#include <optional>
#include <string>
#include <string_view>

#include "runner/report/report_writer.h"

namespace docket {

/// Creates the shard-status file (TEST_SHARD_STATUS_FILE), when one is named, if it does not
/// exist (its contents are left alone), telling Bazel that the shard variables are understood.
/// An I/O error names the variable and the file.
io_status acknowledge_shard_protocol(const std::optional<std::string>& path);

/// TEST_PREMATURE_EXIT_FILE: a marker that exists while the run goes on. Creates the file at
/// `path`, when one is named, and returns the marker the run placed there: the path, or nothing
/// when no path is named or the path is no regular file of the run's own (a device such as
/// /dev/null stays). The run's end removes it when the run got to its end (runner/run_end.h);
/// when the process ends any other way (an abort, a failed report write, an interrupt, a crash)
/// it stays, and Bazel reports the early end. An I/O error names the variable and the file.
io_result<std::optional<std::string>> place_premature_exit_marker(std::optional<std::string> path);

/// Removes a marker that place_premature_exit_marker placed, unless an early end has begun
/// (hold_off_early_end, runner/run_record/run_record.h), which keeps it. A marker that cannot be
/// removed makes Bazel report an early end: a fault worth seeing, and nothing this process could
/// say better.
void remove_placed_marker(const std::string& path);

/// TEST_INFRASTRUCTURE_FAILURE_FILE, when one is named: writes `why` there as one line, telling
/// Bazel that the suite failed for a reason other than failing cases (a refused setting, a
/// report that cannot be written, an abort of the main thread). A file that cannot be written
/// is passed over: the suite is ending with a failure of its own, already reported.
void report_infrastructure_failure(const std::optional<std::string>& path, std::string_view why);

}  // namespace docket
