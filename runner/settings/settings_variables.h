#pragma once
// Every environment variable the runner reads, one row each, and the reader that reads a row
// the way its row says. Nothing else reads the environment: the suite's own table
// (support/suite_settings.h) has rows of the same form, read by the same reader.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/environment.h"
#include "runner/records/options.h"
#include "runner/settings/near_miss.h"
#include "runner/settings/parse_error.h"

namespace docket {

/// The words of a row: the variable's name and, for a reading that refuses, what the value
/// should be, completing "NAME is `VALUE`, should be WHAT.".
struct variable_words {
  std::string_view name;
  std::string_view should_be;
};

/// One variable of a table: its words, and its reading as its type (below).
template <class Reading>
struct variable;

/// How a variable's value is read: each reading is a type whose `value` is what a read of its
/// rows yields and whose `read` makes it, for a row of that reading only, from what the
/// environment holds. A row's type names its reading, so a row is read only the way it says,
/// and what it yields has that reading's type.
namespace readings {

/// Text; a value that is not valid text counts as absent.
struct word {
  using value = std::optional<std::string>;
  static value read(const variable<word>& row, os::path_setting set, source_location where);
};
/// On for any text but "0"; off when absent or "0".
struct flag {
  using value = bool;
  static value read(const variable<flag>& row, os::path_setting set, source_location where);
};
/// Any value that is set, as it is; never refused.
struct bytes {
  using value = std::optional<std::string>;
  static value read(const variable<bytes>& row, os::path_setting set, source_location where);
};
/// Text by the integer rule; anything else refused. Absent when unset.
struct number {
  using value = settings_result<std::optional<std::uint64_t>>;
  static value read(const variable<number>& row, os::path_setting set, source_location where);
};
/// A number above 0; anything else refused.
struct positive_number {
  using value = settings_result<std::optional<std::uint64_t>>;
  static value read(const variable<positive_number>& row, os::path_setting set,
                    source_location where);
};
/// A number; anything else reads as absent, never refused.
struct number_or_default {
  using value = std::optional<std::uint64_t>;
  static value read(const variable<number_or_default>& row, os::path_setting set,
                    source_location where);
};
/// `WARN,CRITICAL` milliseconds, warn not above critical; a malformed value is refused in the
/// words the time options have always used.
struct milliseconds_pair {
  using value = settings_result<std::optional<time_threshold>>;
  static value read(const variable<milliseconds_pair>& row, os::path_setting set,
                    source_location where);
};
/// A file or folder: a value that is set is used or refused (empty, or not a path).
struct path {
  using value = settings_result<std::optional<std::string>>;
  static value read(const variable<path>& row, os::path_setting set, source_location where);
};
/// `1` on, `0` or absent off; any other value is refused.
struct bit {
  using value = settings_result<bool>;
  static value read(const variable<bit>& row, os::path_setting set, source_location where);
};
/// A number of seconds above 0; empty counts as absent; anything else (a value that is not
/// text included) refused.
struct seconds {
  using value = settings_result<std::optional<std::uint64_t>>;
  static value read(const variable<seconds>& row, os::path_setting set, source_location where);
};

/// One of `words`, given when unset or empty; anything else refused.
settings_result<std::optional<std::string>> one_of(std::span<const std::string_view> words,
                                                   const variable_words& row, os::path_setting set,
                                                   source_location where);
/// One of the words of `words` (an array with static storage); empty counts as absent.
template <const auto& words>
struct choice {
  using value = settings_result<std::optional<std::string>>;
  static value read(const variable<choice>& row, os::path_setting set, source_location where) {
    return one_of(words, row, std::move(set), where);
  }
};

}  // namespace readings

template <class Reading>
struct variable : variable_words {
  using reading = Reading;
  constexpr variable(std::string_view variable_name, std::string_view value_should_be)
      : variable_words{variable_name, value_should_be} {}
};

/// The words DOCKET_FLAKY takes: whether a case that failed and then passed fails the run.
inline constexpr std::array<std::string_view, 2> flaky_words{"fail", "pass"};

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
  row(flaky, "DOCKET_FLAKY", choice<flaky_words>, "fail or pass")                                  \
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

/// The rows of the runner's table, by their keys.
namespace variables {
#define DOCKET_ROW(key, name, reading, should_be) \
  inline constexpr variable<readings::reading> key{name, should_be};
DOCKET_RUNNER_VARIABLES(DOCKET_ROW)
#undef DOCKET_ROW
}  // namespace variables

/// The names of the runner's table, in its order.
inline constexpr std::array runner_variable_names{
#define DOCKET_ROW(key, name, reading, should_be) std::string_view{name},
    DOCKET_RUNNER_VARIABLES(DOCKET_ROW)
#undef DOCKET_ROW
};

/// Lists the variables that are set, as os::variables does, so that tests can stand in for it.
using variable_listing = std::function<std::vector<os::environment_variable>()>;

/// Reads rows, each the way its row says, from the environment or from a stand-in for it.
class settings_reader {
 public:
  explicit settings_reader(os::path_lookup lookup = os::get_path_variable,
                           variable_listing listing = os::variables)
      : lookup_(std::move(lookup)), listing_(std::move(listing)) {}

  /// The row's value, read by the row's reading; a refusal is reported at `where`.
  template <class Reading>
  typename Reading::value read(const variable<Reading>& row,
                               source_location where = source_location::current()) const {
    return Reading::read(row, lookup_(row.name), where);
  }
  /// The value as text whatever the row's reading, for the checks a pair of rows makes and
  /// the messages they give; absent when unset or not valid text.
  std::optional<std::string> text(const variable_words& row) const;
  /// The refusal of a variable that is set under a slip of a name of `tables`
  /// (find_name_slip): "SET is `VALUE`, should be spelled MEANT, the name that is read.".
  std::optional<parse_error> name_slip(std::span<const table_names> tables,
                                       source_location where = source_location::current()) const;
  /// The names of the variables that are set, start with `prefix` and go on past it, for a
  /// message that says what is set.
  std::vector<std::string> names_starting_with(std::string_view prefix) const;

 private:
  os::path_lookup lookup_;
  variable_listing listing_;
};

}  // namespace docket
