#pragma once
// Every environment variable the runner reads, one row each, and the reader that reads a row
// the way its row says. Nothing else in the runner reads the environment.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "os/environment.h"
#include "runner/settings/parse_error.h"

namespace docket {

/// How a variable's value is read.
enum class value_reading {
  word,    ///< text; a value that is not valid text counts as absent
  number,  ///< text by the integer rule
  flag,    ///< on for any text but "0"; off when absent or "0"
  path,    ///< a file or folder: a value that is set is used or refused
  bit,     ///< `1` on, `0` or absent off; any other value is refused
};

/// One variable the runner reads: its name, the setting of the run it fills, how its value is
/// read and what refuses it.
struct settings_variable {
  std::string_view name;
  std::string_view sets;
  value_reading reading;
  /// For a number or a path: what the value should be, completing "NAME is `VALUE`, should be
  /// ...". Empty when no value is refused.
  std::string_view should_be;
};

namespace variables {

// The runner's own settings.
inline constexpr settings_variable threads{"DOCKET_THREADS",
                                           "worker_threads (a run without "
                                           "--test-threads)",
                                           value_reading::number, "a positive integer"};
inline constexpr settings_variable no_capture{"DOCKET_NO_CAPTURE", "no_capture",
                                              value_reading::flag, ""};
inline constexpr settings_variable shuffle{"DOCKET_SHUFFLE", "shuffle (gate open)",
                                           value_reading::flag, ""};
inline constexpr settings_variable shuffle_seed{"DOCKET_SHUFFLE_SEED", "shuffle_seed (gate open)",
                                                value_reading::number, "a number"};
inline constexpr settings_variable time_unit{"DOCKET_TIME_UNIT", "limits.unit_limits",
                                             value_reading::word, "WARN,CRITICAL milliseconds"};
inline constexpr settings_variable time_integration{
    "DOCKET_TIME_INTEGRATION", "limits.integration_limits", value_reading::word,
    "WARN,CRITICAL milliseconds"};
inline constexpr settings_variable time_doc{"DOCKET_TIME_DOC", "limits.doc_limits",
                                            value_reading::word, "WARN,CRITICAL milliseconds"};
/// Never refused: a value that is not a number falls back to the default size.
inline constexpr settings_variable worker_stack{"DOCKET_WORKER_STACK", "worker_stack",
                                                value_reading::number, ""};
/// Set to any text: -Z unstable-options is accepted.
inline constexpr settings_variable unstable{"DOCKET_UNSTABLE", "the -Z gate", value_reading::word,
                                            ""};
inline constexpr settings_variable backtrace{"DOCKET_BACKTRACE", "abort reports (read first)",
                                             value_reading::word, ""};
inline constexpr settings_variable junit_file{"DOCKET_JUNIT_FILE", "report_files (junit)",
                                              value_reading::path, "the path of a file to write"};
inline constexpr settings_variable json_file{"DOCKET_JSON_FILE", "report_files (json)",
                                             value_reading::path, "the path of a file to write"};
inline constexpr settings_variable total_shards{"DOCKET_TOTAL_SHARDS", "part.count",
                                                value_reading::number, "a positive integer"};
inline constexpr settings_variable shard_index{"DOCKET_SHARD_INDEX", "part.index",
                                               value_reading::number, "a non-negative integer"};

// What the terminal is, for the colour painter. A folder variable that names no folder is
// passed over as a folder without the description is.
inline constexpr settings_variable term{"TERM", "terminal", value_reading::word, ""};
inline constexpr settings_variable msyscon{"MSYSCON", "terminal", value_reading::word, ""};
inline constexpr settings_variable terminfo{"TERMINFO", "terminal", value_reading::path, ""};
inline constexpr settings_variable terminfo_dirs{"TERMINFO_DIRS", "terminal", value_reading::path,
                                                 ""};
inline constexpr settings_variable home{"HOME", "terminal", value_reading::path, ""};

// Bazel's test protocol (the test encyclopedia's environment): the shard pair, read when the
// runner's own pair is not set at all; the shard acknowledgement; the XML report; the test
// filter; the premature-exit marker; fail-fast; the infrastructure-failure file; the random
// seed. (Its scratch folder, TEST_TMPDIR, and its undeclared-outputs folder are the homes',
// read where they are made.)
inline constexpr settings_variable bazel_total_shards{"TEST_TOTAL_SHARDS", "part.count",
                                                      value_reading::number, "a positive integer"};
inline constexpr settings_variable bazel_shard_index{
    "TEST_SHARD_INDEX", "part.index", value_reading::number, "a non-negative integer"};
inline constexpr settings_variable bazel_shard_status_file{"TEST_SHARD_STATUS_FILE",
                                                           "shard_status_path", value_reading::path,
                                                           "the path of a file to create"};
inline constexpr settings_variable bazel_xml_file{
    "XML_OUTPUT_FILE", "report_files (junit)", value_reading::path, "the path of a file to write"};
inline constexpr settings_variable bazel_test_filter{"TESTBRIDGE_TEST_ONLY", "filters (the last)",
                                                     value_reading::word, ""};
inline constexpr settings_variable bazel_premature_exit_file{
    "TEST_PREMATURE_EXIT_FILE", "premature_exit_path", value_reading::path,
    "the path of a file to create"};
/// `bazel test --test_runner_fail_fast`: the same as --fail-fast, without the -Z gate.
inline constexpr settings_variable bazel_fail_fast{
    "TESTBRIDGE_TEST_RUNNER_FAIL_FAST", "fail_fast (no gate)", value_reading::bit, "1 or 0"};
/// Read before anything else, apart from the command line, and never refused: it is where a
/// refusal is told.
inline constexpr settings_variable bazel_infrastructure_failure_file{
    "TEST_INFRASTRUCTURE_FAILURE_FILE", "the infrastructure-failure file (read first)",
    value_reading::path, ""};
/// Set by `bazel test --runs_per_test`; used only while shuffling, when no other seed is given.
inline constexpr settings_variable bazel_random_seed{"TEST_RANDOM_SEED", "shuffle_seed (the last)",
                                                     value_reading::number, "a number"};

}  // namespace variables

/// The table: every variable the runner reads.
std::span<const settings_variable> settings_variables();

/// Reads variables as their rows say, from the environment or from a stand-in for it.
class settings_reader {
 public:
  explicit settings_reader(os::path_lookup lookup = os::get_path_variable)
      : lookup_(std::move(lookup)) {}

  /// The value as text; absent when unset or not valid text.
  std::optional<std::string> word(const settings_variable& row) const;

  /// On for any text but "0".
  bool flag(const settings_variable& row) const;

  /// The number by the integer rule, absent when unset; any other value is refused with
  /// "NAME is `VALUE`, should be ...", reported at `where`.
  settings_result<std::optional<std::uint64_t>> number(
      const settings_variable& row, source_location where = source_location::current()) const;

  /// The path, absent when unset; an empty value or one that is not a path is refused.
  settings_result<std::optional<std::string>> path(
      const settings_variable& row, source_location where = source_location::current()) const;

  /// `1` is on; `0` or unset is off; any other value is refused with "NAME is `VALUE`, should
  /// be ...", reported at `where`.
  settings_result<bool> bit(const settings_variable& row,
                            source_location where = source_location::current()) const;

  /// The path, absent when unset or not a path; never refused.
  std::optional<std::string> path_if_any(const settings_variable& row) const;

 private:
  os::path_lookup lookup_;
};

/// The refusal of a row's value, "NAME is `VALUE`, should be ...", reported at `where`.
parse_error not_as_it_should_be(const settings_variable& row, std::string_view value,
                                source_location where = source_location::current());

}  // namespace docket
