#pragma once
// Every environment variable the runner reads, one row each, and the reader that reads a row
// the way its row says. Nothing else in the runner reads the environment.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "os/environment.h"
#include "runner/records/options.h"
#include "runner/settings/parse_error.h"

namespace docket {

/// How a variable's value is read, and so which of the reader's calls reads it.
enum class value_reading {
  word,               ///< text; a value that is not valid text counts as absent
  flag,               ///< on for any text but "0"; off when absent or "0"
  bytes,              ///< any value that is set, as it is; never refused
  number,             ///< text by the integer rule; anything else refused
  positive_number,    ///< a number above 0; anything else refused
  number_or_default,  ///< a number; anything else reads as absent, never refused
  milliseconds_pair,  ///< `WARN,CRITICAL` milliseconds, warn not above critical
  path,               ///< a file or folder: a value that is set is used or refused
  bit,                ///< `1` on, `0` or absent off; any other value is refused
  choice,             ///< one of a few words; empty counts as absent; anything else refused
  seconds,            ///< a number of seconds above 0; empty counts as absent; anything else
                      ///< (a value that is not text included) refused
};

/// One variable: its name, how its value is read and, for a reading that refuses, what the
/// value should be, completing "NAME is `VALUE`, should be WHAT.".
struct settings_variable {
  std::string_view name;
  value_reading reading;
  std::string_view should_be;
};

// The runner's table, each variable written once: key, name, reading, what it should be.
// The time limits keep the wording of their own refusals (milliseconds_pair); the
// infrastructure-failure file is where a refusal is told, so it is never refused itself.
// clang-format off
#define DOCKET_RUNNER_VARIABLES(row)                                                               \
  row(threads, "DOCKET_THREADS", positive_number, "a positive integer")                            \
  row(no_capture, "DOCKET_NO_CAPTURE", flag, "")                                                   \
  row(shuffle, "DOCKET_SHUFFLE", flag, "")                                                         \
  row(shuffle_seed, "DOCKET_SHUFFLE_SEED", number, "a number")                                     \
  row(time_unit, "DOCKET_TIME_UNIT", milliseconds_pair, "")                                        \
  row(time_integration, "DOCKET_TIME_INTEGRATION", milliseconds_pair, "")                          \
  row(time_doc, "DOCKET_TIME_DOC", milliseconds_pair, "")                                          \
  row(worker_stack, "DOCKET_WORKER_STACK", number_or_default, "")                                  \
  row(unstable, "DOCKET_UNSTABLE", word, "")                                                       \
  row(backtrace, "DOCKET_BACKTRACE", word, "")                                                     \
  row(junit_file, "DOCKET_JUNIT_FILE", path, "the path of a file to write")                        \
  row(json_file, "DOCKET_JSON_FILE", path, "the path of a file to write")                          \
  row(total_shards, "DOCKET_TOTAL_SHARDS", positive_number, "a positive integer")                  \
  row(shard_index, "DOCKET_SHARD_INDEX", number, "a non-negative integer")                         \
  row(repeat, "DOCKET_REPEAT", positive_number, "a positive integer")                              \
  row(retries, "DOCKET_RETRIES", positive_number, "a positive integer")                            \
  row(flaky, "DOCKET_FLAKY", choice, "fail or pass")                                               \
  row(term, "TERM", word, "")                                                                      \
  row(msyscon, "MSYSCON", word, "")                                                                \
  row(terminfo, "TERMINFO", bytes, "")                                                             \
  row(terminfo_dirs, "TERMINFO_DIRS", bytes, "")                                                   \
  row(home, "HOME", bytes, "")                                                                     \
  row(bazel_total_shards, "TEST_TOTAL_SHARDS", positive_number, "a positive integer")              \
  row(bazel_shard_index, "TEST_SHARD_INDEX", number, "a non-negative integer")                     \
  row(bazel_shard_status_file, "TEST_SHARD_STATUS_FILE", path, "the path of a file to create")     \
  row(bazel_xml_file, "XML_OUTPUT_FILE", path, "the path of a file to write")                      \
  row(bazel_test_filter, "TESTBRIDGE_TEST_ONLY", word, "")                                         \
  row(bazel_premature_exit_file, "TEST_PREMATURE_EXIT_FILE", path, "the path of a file to create") \
  row(bazel_fail_fast, "TESTBRIDGE_TEST_RUNNER_FAIL_FAST", bit, "1 or 0")                          \
  row(bazel_infrastructure_failure_file, "TEST_INFRASTRUCTURE_FAILURE_FILE", bytes, "")            \
  row(bazel_random_seed, "TEST_RANDOM_SEED", number, "a number")
// clang-format on

/// A row of the runner's table, by its key.
enum class runner_variable : std::size_t {
#define DOCKET_ROW_KEY(key, name, reading, should_be) key,
  DOCKET_RUNNER_VARIABLES(DOCKET_ROW_KEY)
#undef DOCKET_ROW_KEY
};

/// The runner's table, in the order of its keys.
inline constexpr std::array runner_variables{
#define DOCKET_ROW(key, name, reading, should_be) \
  settings_variable{name, value_reading::reading, should_be},
    DOCKET_RUNNER_VARIABLES(DOCKET_ROW)
#undef DOCKET_ROW
};

/// The runner's table, for the reader.
constexpr std::span<const settings_variable> table_of(runner_variable) { return runner_variables; }

/// The name of a row of the runner's table.
constexpr std::string_view name_of(runner_variable key) {
  return runner_variables[static_cast<std::size_t>(key)].name;
}

namespace variables {
using enum runner_variable;
}  // namespace variables

/// Lists the variables that are set, as os::variables does, so that tests can stand in for it.
using variable_listing = std::function<std::vector<os::environment_variable>()>;

/// A row named by the key of its table: a value of an enumeration `key` whose table_of(key)
/// is the table, in the order of the enumeration.
struct row_key {
  template <class key>
  requires std::is_enum_v<key> row_key(key k)  // implicit: a key names its row
      : table(table_of(k)), index(static_cast<std::size_t>(k)) {}

  std::span<const settings_variable> table;
  std::size_t index;
};

/// Reads the rows of one table, each the way its row says, from the environment or from a
/// stand-in for it. A call that does not match its row's reading is a fault of the program and
/// throws std::logic_error, so that the first test reading the row shows it.
class settings_reader {
 public:
  /// A reader of `table` (the runner's, unless a suite reads its own).
  explicit settings_reader(os::path_lookup lookup = os::get_path_variable,
                           variable_listing listing = os::variables,
                           std::span<const settings_variable> table = runner_variables)
      : table_(table), lookup_(std::move(lookup)), listing_(std::move(listing)) {}

  /// The row of `key`; a key of another table is a fault (std::logic_error).
  const settings_variable& row(row_key key) const;

  /// The value as text whatever the row's reading, for the checks a pair of rows makes and
  /// the messages they give; absent when unset or not valid text.
  std::optional<std::string> text(row_key key) const;
  /// word: the value as text.
  std::optional<std::string> word(row_key key) const;
  /// flag: on for any text but "0".
  bool flag(row_key key) const;
  /// bytes: the value as it is, absent when unset or (Windows) not text.
  std::optional<std::string> bytes(row_key key) const;
  /// number, positive_number: absent when unset, refused when not as the row says.
  settings_result<std::optional<std::uint64_t>> number(
      row_key key, source_location where = source_location::current()) const;
  /// number_or_default: absent when unset or not a number.
  std::optional<std::uint64_t> number_if_any(row_key key) const;
  /// milliseconds_pair: absent when unset; a malformed value is refused in the words the
  /// time options have always used.
  settings_result<std::optional<time_threshold>> milliseconds(
      row_key key, source_location where = source_location::current()) const;
  /// path: absent when unset; an empty value or one that is not a path is refused.
  settings_result<std::optional<std::string>> path(
      row_key key, source_location where = source_location::current()) const;
  /// bit: `1` on, `0` or unset off.
  settings_result<bool> bit(row_key key, source_location where = source_location::current()) const;
  /// choice: one of `words`, absent when unset or empty.
  settings_result<std::optional<std::string>> choice(
      row_key key, std::span<const std::string_view> words,
      source_location where = source_location::current()) const;
  /// seconds: absent when unset or empty.
  settings_result<std::optional<std::uint64_t>> seconds(
      row_key key, source_location where = source_location::current()) const;
  /// The refusal of a near miss: a variable that is set whose name starts with DOCKET_ or
  /// INTAKE_ (in any letter case) and differs from a row's name in letter case only, so that
  /// the row would be read as unset. Nothing where names ignore letter case (Windows).
  std::optional<parse_error> near_miss(source_location where = source_location::current()) const;
  /// The names of the variables that are set, start with `prefix` and go on past it, for a
  /// message that says what is set.
  std::vector<std::string> names_starting_with(std::string_view prefix) const;

 private:
  const settings_variable& row_read_as(row_key key, value_reading reading) const;

  std::span<const settings_variable> table_;
  os::path_lookup lookup_;
  variable_listing listing_;
};

}  // namespace docket
