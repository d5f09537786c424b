#pragma once
// The parts of Bazel's test protocol that are not shards or report files: the test filter, the
// shard-status acknowledgement and the premature-exit marker.

#include <optional>
#include <string>

#include "os/environment.h"
#include "runner/records/options.h"
#include "runner/report/report_writer.h"

namespace docket {

/// TESTBRIDGE_TEST_ONLY (Bazel's --test_filter), when set, is one more filter, appended to
/// `options.filters` as if it had been the last positional argument.
void add_bazel_test_filter(run_options& options, const os::variable_lookup& lookup);

/// TEST_SHARD_STATUS_FILE, when set, is created if it does not exist (its contents are left
/// alone), telling Bazel that the shard variables are understood. An I/O error names the file;
/// a value that cannot name a file (Windows: not text) is one too, never taken for unset.
io_status acknowledge_shard_protocol(const os::path_lookup& lookup);

/// TEST_PREMATURE_EXIT_FILE: a marker that exists while the run goes on. It is created when
/// the run starts and removed by end_normally; when the process ends any other way (an abort,
/// a failed report write, an interrupt, a crash) it stays, and Bazel reports the early end.
class premature_exit_marker {
 public:
  /// Creates the file the variable names, when it is set; an I/O error names the file, and a
  /// value that cannot name one is an I/O error as well.
  static io_result<premature_exit_marker> place(const os::path_lookup& lookup);

  /// The run ended as it should (whatever its cases' outcomes): the marker goes.
  void end_normally() const;

 private:
  explicit premature_exit_marker(std::optional<std::string> path) : path_(std::move(path)) {}
  std::optional<std::string> path_;
};

}  // namespace docket
