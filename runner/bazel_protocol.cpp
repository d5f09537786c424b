// Bazel's test filter, shard acknowledgement and premature-exit marker.

#include "runner/bazel_protocol.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "os/debug_quote.h"
#include "os/filesystem.h"

namespace docket {

namespace {

constexpr std::string_view test_filter_variable = "TESTBRIDGE_TEST_ONLY";
constexpr std::string_view shard_status_variable = "TEST_SHARD_STATUS_FILE";
constexpr std::string_view premature_exit_variable = "TEST_PREMATURE_EXIT_FILE";

io_error variable_file_error(std::string_view variable, const std::string& path,
                             const os::error& failure) {
  return io_error{std::string(variable) + " " + os::debug_quote(path) + ": " +
                  os::error_text(failure)};
}

/// The file a variable names, when it is set; a value that names no file is an error.
io_result<std::optional<std::string>> file_variable(std::string_view variable,
                                                    const os::path_lookup& lookup) {
  os::path_setting value = lookup(variable);
  if (!value.is_set()) return std::optional<std::string>{};
  if (value.kind == os::path_setting_kind::not_a_path) {
    return io_error{std::string(variable) +
                    " is set to a value that is not valid text and names "
                    "no file"};
  }
  return std::optional<std::string>{std::move(value.path)};
}

}  // namespace

void add_bazel_test_filter(run_options& options, const os::variable_lookup& lookup) {
  if (std::optional<std::string> filter = lookup(test_filter_variable)) {
    options.filters.push_back(std::move(*filter));
  }
}

io_status acknowledge_shard_protocol(const os::path_lookup& lookup) {
  const io_result<std::optional<std::string>> named = file_variable(shard_status_variable, lookup);
  if (!named) return named.failure();
  const std::optional<std::string>& path = *named;
  if (!path || os::is_regular_file(*path)) return os::success();
  if (const os::status made = os::write_file(*path, ""); !made) {
    return variable_file_error(shard_status_variable, *path, made.failure());
  }
  return os::success();
}

io_result<premature_exit_marker> premature_exit_marker::place(const os::path_lookup& lookup) {
  io_result<std::optional<std::string>> named = file_variable(premature_exit_variable, lookup);
  if (!named) return named.failure();
  std::optional<std::string> path = std::move(*named);
  if (!path) return premature_exit_marker(std::nullopt);
  if (const os::status made = os::write_file(*path, ""); !made) {
    return variable_file_error(premature_exit_variable, *path, made.failure());
  }
  // Only a marker of the run's own is taken away: a device named here (/dev/null, say) stays.
  if (!os::is_regular_file(*path)) return premature_exit_marker(std::nullopt);
  return premature_exit_marker(std::move(path));
}

void premature_exit_marker::end_normally() const {
  // A marker that cannot be removed makes Bazel report an early end: a fault worth seeing, and
  // nothing this process could say better.
  if (path_) (void)os::remove_file(*path_);
}

}  // namespace docket
