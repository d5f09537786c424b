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

/// TEST_PREMATURE_EXIT_FILE: a marker that exists while the run goes on. It is created when
/// the run starts and removed by end_normally; when the process ends any other way (an abort,
/// a failed report write, an interrupt, a crash) it stays, and Bazel reports the early end.
class premature_exit_marker {
 public:
  /// Creates the file at `path`, when one is named; an I/O error names the variable and the
  /// file.
  static io_result<premature_exit_marker> place(std::optional<std::string> path);

  /// The run ended as it should (whatever its cases' outcomes): the marker goes, and a stop
  /// request that arrives later changes nothing (run_end::normal, runner/report/run_record.h).
  /// When a stop request came first this never returns and the marker stays.
  void end_normally() const;

 private:
  explicit premature_exit_marker(std::optional<std::string> path) : path_(std::move(path)) {}
  std::optional<std::string> path_;
};

/// TEST_INFRASTRUCTURE_FAILURE_FILE, when one is named: writes `why` there as one line, telling
/// Bazel that the suite failed for a reason other than failing cases (a refused setting, a
/// report that cannot be written, an abort of the main thread). A file that cannot be written
/// is passed over: the suite is ending with a failure of its own, already reported.
void report_infrastructure_failure(const std::optional<std::string>& path, std::string_view why);

}  // namespace docket
