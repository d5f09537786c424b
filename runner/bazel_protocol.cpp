// Bazel's shard acknowledgement, premature-exit marker and infrastructure-failure file.

#include "runner/bazel_protocol.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "os/debug_quote.h"
#include "os/file_writer.h"
#include "os/filesystem.h"
#include "runner/run_record/run_record.h"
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

io_result<std::optional<std::string>> place_premature_exit_marker(std::optional<std::string> path) {
  if (!path) return std::optional<std::string>();
  if (const os::status made = os::write_file(*path, ""); !made) {
    return variable_file_error(variables::bazel_premature_exit_file.name, *path, made.failure());
  }
  // Only a marker of the run's own is taken away: a device named here (/dev/null, say) stays.
  if (!os::is_regular_file(*path)) return std::optional<std::string>();
  return std::optional<std::string>(std::move(path));
}

void remove_placed_marker(const std::string& path) {
  const hold_off_early_end held;
  if (held) (void)os::remove_file(path);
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
