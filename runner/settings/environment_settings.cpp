// The settings variables and their rules.

#include "runner/settings/environment_settings.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include "os/thread.h"
#include "runner/settings/parse_unsigned.h"

namespace docket {
namespace {

/// The refusal of a variable, reported at the place that calls this.
parse_error refusal(std::string message, source_location where = source_location::current()) {
  return parse_error{std::move(message), where};
}

/// One time-limit variable, or `fallback` when it is unset; a malformed value is refused.
settings_result<time_threshold> read_time_threshold(const settings_variable& row,
                                                    time_threshold fallback,
                                                    const settings_reader& reader) {
  const std::optional<std::string> text = reader.word(row);
  if (!text) return fallback;
  const std::string variable(row.name);
  // The first comma splits the text, so "500,2000" gives "500" and "2000". Further commas stay in
  // the second part, where they fail as invalid digits.
  const std::size_t comma = text->find(',');
  if (comma == std::string::npos) {
    return refusal("Duration variable " + variable +
                   " expected to have 2 numbers separated by comma, but got " + *text);
  }
  std::array<std::uint64_t, 2> numbers{};
  const std::array<std::string, 2> parts{text->substr(0, comma), text->substr(comma + 1)};
  // The parts are checked from left to right, so when both are bad the warn time is the one
  // reported.
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto number = parse_unsigned(parts[i]);
    if (!number) {
      return refusal("Duration value in variable " + variable +
                     " is expected to be a number, but got " + parts[i]);
    }
    numbers[i] = *number;
  }
  if (numbers[0] > numbers[1]) {
    return refusal("Test execution warn time should be less or equal to the critical time");
  }
  // A millisecond count beyond what a duration holds means "never" in practice.
  static constexpr auto longest =
      static_cast<std::uint64_t>(std::chrono::milliseconds::max().count());
  // The limit is applied while the count is still unsigned. Casting first could turn
  // 18446744073709551615 into a negative duration, below any real running time.
  const auto as_duration = [](std::uint64_t count) {
    return std::chrono::milliseconds(
        static_cast<std::chrono::milliseconds::rep>(std::min(count, longest)));
  };
  return time_threshold{as_duration(numbers[0]), as_duration(numbers[1])};
}

}  // namespace

bool unstable_options_allowed(const settings_reader& reader) {
  return reader.word(variables::unstable).has_value();
}

settings_result<std::optional<std::uint64_t>> shuffle_seed_setting(const settings_reader& reader,
                                                                   bool shuffling) {
  settings_result<std::optional<std::uint64_t>> own = reader.number(variables::shuffle_seed);
  // A failed read is returned first, since `own` has a value to look at only on success. Bazel's
  // seed is consulted only when the runner's own is unset and shuffling is on.
  if (!own || own->has_value() || !shuffling) return own;
  return reader.number(variables::bazel_random_seed);
}

settings_result<time_limits> time_limit_settings(bool fail_on_excess,
                                                 const settings_reader& reader) {
  time_limits limits;
  limits.fail_on_excess = fail_on_excess;
  // Each pair holds pointers into `limits`, so storing through `threshold` fills the result. Until
  // then the target holds its default, which is passed on as the fallback for an unset variable.
  // The order of the pairs is the order of reading, and so decides which bad value is reported.
  for (auto [row, threshold] : {std::pair{&variables::time_unit, &limits.unit_limits},
                                std::pair{&variables::time_integration, &limits.integration_limits},
                                std::pair{&variables::time_doc, &limits.doc_limits}}) {
    settings_result<time_threshold> read = read_time_threshold(*row, *threshold, reader);
    if (!read) return std::move(read.failure());
    *threshold = *read;
  }
  return limits;
}

settings_result<std::size_t> default_worker_threads(const settings_reader& reader) {
  const std::optional<std::string> text = reader.word(variables::threads);
  if (!text) {
    const unsigned processors = os::processor_count();
    return std::size_t{processors == 0 ? 1 : processors};
  }
  const auto count = parse_unsigned(*text);
  // Text that does not parse and a count of zero end in the same refusal, which quotes the text as
  // it was set.
  if (!count || *count == 0) return not_as_it_should_be(variables::threads, *text);
  return static_cast<std::size_t>(*count);
}

std::size_t worker_stack_setting(const settings_reader& reader) {
  const std::optional<std::string> text = reader.word(variables::worker_stack);
  if (!text || text->empty()) return default_worker_stack;
  const auto size = parse_unsigned(*text);
  // Text that is not a number yields the default and no error, but a parsed zero is returned as it
  // is.
  return size ? static_cast<std::size_t>(*size) : default_worker_stack;
}

}  // namespace docket
