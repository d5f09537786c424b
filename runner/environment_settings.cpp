// The settings variables and their rules.

#include "runner/environment_settings.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include "os/thread.h"
#include "runner/parse_unsigned.h"

namespace docket {
namespace {

constexpr std::string_view unstable_variable = "DOCKET_UNSTABLE";
constexpr std::string_view no_capture_variable = "DOCKET_NO_CAPTURE";
constexpr std::string_view shuffle_variable = "DOCKET_SHUFFLE";
constexpr std::string_view shuffle_seed_variable = "DOCKET_SHUFFLE_SEED";
constexpr std::string_view unit_time_variable = "DOCKET_TIME_UNIT";
constexpr std::string_view integration_time_variable = "DOCKET_TIME_INTEGRATION";
constexpr std::string_view doc_time_variable = "DOCKET_TIME_DOC";
constexpr std::string_view threads_variable = "DOCKET_THREADS";
constexpr std::string_view stack_variable = "DOCKET_WORKER_STACK";
constexpr std::size_t default_stack_size = std::size_t{2} * 1024 * 1024;

/// A switch variable: off when absent or exactly "0", on for any other text.
bool switch_variable(const os::variable_lookup& lookup, std::string_view name) {
  const std::optional<std::string> value = lookup(name);
  // A variable that is set but empty counts as on, and so do "false" and "00", because only the
  // exact text "0" is compared.
  return value.has_value() && *value != "0";
}

/// The refusal of a variable, reported at the place that calls this.
parse_error refusal(std::string message, source_location where = source_location::current()) {
  return parse_error{std::move(message), where};
}

/// One time-limit variable, or `fallback` when it is unset; a malformed value is refused.
settings_result<time_threshold> read_time_threshold(std::string_view variable,
                                                    time_threshold fallback,
                                                    const os::variable_lookup& lookup) {
  const std::optional<std::string> text = lookup(variable);
  if (!text) return fallback;
  // The split is at the first comma: "100,200" gives "100" and "200". In "1,2,3" the second part
  // is "2,3", which goes to parse_unsigned as a whole.
  const std::size_t comma = text->find(',');
  if (comma == std::string::npos) {
    return refusal("Duration variable " + std::string(variable) +
                   " expected to have 2 numbers separated by comma, but got " + *text);
  }
  std::array<std::uint64_t, 2> numbers{};
  const std::array<std::string, 2> parts{text->substr(0, comma), text->substr(comma + 1)};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto number = parse_unsigned(parts[i]);
    if (!number) {
      return refusal("Duration value in variable " + std::string(variable) +
                     " is expected to be a number, but got " + parts[i]);
    }
    numbers[i] = *number;
  }
  // Equal numbers pass, so "500,500" is accepted while "500,100" is refused. The raw counts are
  // compared before they are clamped, so the order also holds for values too large for a duration.
  if (numbers[0] > numbers[1]) {
    return refusal("Test execution warn time should be less or equal to the critical time");
  }
  // A millisecond count beyond what a duration holds means "never" in practice.
  static constexpr auto longest =
      static_cast<std::uint64_t>(std::chrono::milliseconds::max().count());
  // The clamp has to come before the cast: a larger count does not fit the signed type and could
  // come out as a negative limit.
  const auto as_duration = [](std::uint64_t count) {
    return std::chrono::milliseconds(
        static_cast<std::chrono::milliseconds::rep>(std::min(count, longest)));
  };
  return time_threshold{as_duration(numbers[0]), as_duration(numbers[1])};
}

}  // namespace

// Presence alone decides here, unlike for the switch variables: "0" and an empty text allow the
// unstable options too.
bool unstable_options_allowed(const os::variable_lookup& lookup) {
  return lookup(unstable_variable).has_value();
}

bool no_capture_setting(const os::variable_lookup& lookup) {
  return switch_variable(lookup, no_capture_variable);
}

bool shuffle_setting(const os::variable_lookup& lookup) {
  return switch_variable(lookup, shuffle_variable);
}

settings_result<std::optional<std::uint64_t>> shuffle_seed_setting(
    const os::variable_lookup& lookup) {
  const std::optional<std::string> text = lookup(shuffle_seed_variable);
  // An unset variable is a success that holds no seed, which the caller can tell apart from the
  // refusal of a malformed one.
  if (!text) return std::optional<std::uint64_t>();
  const auto seed = parse_unsigned(*text);
  if (!seed) {
    return refusal(std::string(shuffle_seed_variable) + " is `" + *text + "`, should be a number.");
  }
  return std::optional<std::uint64_t>(*seed);
}

// Starts from the default limits and replaces those whose variable is set. The first refused
// variable ends the reading, and its error is returned in place of any limits.
settings_result<time_limits> time_limit_settings(bool fail_on_excess,
                                                 const os::variable_lookup& lookup) {
  time_limits limits;
  limits.fail_on_excess = fail_on_excess;
  // Each pointer leads into limits, so the default is read through it as the fallback and the
  // result is then stored in the value that is returned.
  for (auto [variable, threshold] :
       {std::pair{unit_time_variable, &limits.unit_limits},
        std::pair{integration_time_variable, &limits.integration_limits},
        std::pair{doc_time_variable, &limits.doc_limits}}) {
    settings_result<time_threshold> read = read_time_threshold(variable, *threshold, lookup);
    if (!read) return std::move(read.failure());
    *threshold = *read;
  }
  return limits;
}

settings_result<std::size_t> default_worker_threads(const os::variable_lookup& lookup) {
  const std::optional<std::string> text = lookup(threads_variable);
  if (!text) {
    const unsigned processors = os::processor_count();
    // A processor count of zero becomes one, so that a run without the setting still has a worker.
    return std::size_t{processors == 0 ? 1 : processors};
  }
  const auto count = parse_unsigned(*text);
  // Zero parses as a number but is refused with the same message as text that does not parse.
  if (!count || *count == 0) {
    return refusal(std::string(threads_variable) + " is `" + *text +
                   "`, should be a positive integer.");
  }
  return static_cast<std::size_t>(*count);
}

// Unlike the thread count, a malformed value is not refused: unset, empty and unreadable text all
// give the default of 2 * 1024 * 1024 = 2097152.
std::size_t worker_stack_size_from(const os::variable_lookup& lookup) {
  const std::optional<std::string> text = lookup(stack_variable);
  if (!text || text->empty()) return default_stack_size;
  const auto size = parse_unsigned(*text);
  return size ? static_cast<std::size_t>(*size) : default_stack_size;
}

std::size_t worker_stack_size() {
  // The environment is read at the first call only, and later changes to the variable have no
  // effect. The language makes this initialisation safe when several threads call at once.
  static const std::size_t size = worker_stack_size_from(os::get_variable);
  return size;
}

}  // namespace docket
