// Bazel's shard acknowledgement, premature-exit marker and infrastructure-failure file.

#include "runner/bazel_protocol.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "os/debug_quote.h"
#include "os/file_writer.h"
#include "os/filesystem.h"
#include "runner/report/run_record.h"
#include "runner/settings/settings_variables.h"

namespace docket {

namespace {

io_error variable_file_error(std::string_view variable, const std::string& path,
                             const os::error& failure) {
  return io_error{std::string(variable) + " " + os::debug_quote(path) + ": " +
                  os::error_text(failure)};
}

}  // namespace

io_status acknowledge_shard_protocol(const std::optional<std::string>& path) {
  if (!path || os::is_regular_file(*path)) return os::success();
  if (const os::status made = os::write_file(*path, ""); !made) {
    return variable_file_error(variables::bazel_shard_status_file.name, *path, made.failure());
  }
  return os::success();
}

io_result<premature_exit_marker> premature_exit_marker::place(std::optional<std::string> path) {
  if (!path) return premature_exit_marker(std::nullopt);
  if (const os::status made = os::write_file(*path, ""); !made) {
    return variable_file_error(variables::bazel_premature_exit_file.name, *path, made.failure());
  }
  // Only a marker of the run's own is taken away: a device named here (/dev/null, say) stays.
  if (!os::is_regular_file(*path)) return premature_exit_marker(std::nullopt);
  return premature_exit_marker(std::move(path));
}

void premature_exit_marker::end_normally() const {
  finish_run(run_end::normal);
  if (!path_) return;
  // A marker that cannot be removed makes Bazel report an early end: a fault worth seeing, and
  // nothing this process could say better. An early end of another kind that has begun keeps
  // it too.
  const hold_off_early_end held;
  if (held) (void)os::remove_file(*path_);
}

void report_infrastructure_failure(const std::optional<std::string>& path, std::string_view why) {
  if (!path) return;
  std::string line(why);
  // One line, whatever the reason holds.
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  // Never waiting: a FIFO that no one reads is passed over like any file that cannot be written.
  os::result<os::file_writer> file = os::file_writer::create_without_waiting(*path);
  if (file) (void)file->write_all(line + "\n");
}

}  // namespace docket
