// The settings variables and their rules.

#include "runner/environment_settings.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <string>

#include "os/thread.h"
#include "runner/abort.h"
#include "runner/command_line.h"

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
  return value.has_value() && *value != "0";
}

/// One time-limit variable, or `fallback` when it is unset; aborts on a malformed value.
time_threshold read_time_threshold(std::string_view variable, time_threshold fallback,
                                   const os::variable_lookup& lookup) {
  const std::optional<std::string> text = lookup(variable);
  if (!text) return fallback;
  const std::size_t comma = text->find(',');
  if (comma == std::string::npos) {
    abort_case("Duration variable " + std::string(variable) +
               " expected to have 2 numbers separated by comma, but got " + *text);
  }
  std::array<std::uint64_t, 2> numbers{};
  const std::array<std::string, 2> parts{text->substr(0, comma), text->substr(comma + 1)};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    auto number = parse_unsigned(parts[i]);
    if (std::holds_alternative<std::string>(number)) {
      abort_case("Duration value in variable " + std::string(variable) +
                 " is expected to be a number, but got " + parts[i]);
    }
    numbers[i] = std::get<std::uint64_t>(number);
  }
  if (numbers[0] > numbers[1]) {
    abort_case("Test execution warn time should be less or equal to the critical time");
  }
  // A millisecond count beyond what a duration holds means "never" in practice.
  static constexpr auto longest =
      static_cast<std::uint64_t>(std::chrono::milliseconds::max().count());
  const auto as_duration = [](std::uint64_t count) {
    return std::chrono::milliseconds(
        static_cast<std::chrono::milliseconds::rep>(std::min(count, longest)));
  };
  return time_threshold{as_duration(numbers[0]), as_duration(numbers[1])};
}

}  // namespace

bool unstable_options_allowed(const os::variable_lookup& lookup) {
  return lookup(unstable_variable).has_value();
}

bool no_capture_setting(const os::variable_lookup& lookup) {
  return switch_variable(lookup, no_capture_variable);
}

bool shuffle_setting(const os::variable_lookup& lookup) {
  return switch_variable(lookup, shuffle_variable);
}

std::optional<std::uint64_t> shuffle_seed_setting(const os::variable_lookup& lookup) {
  const std::optional<std::string> text = lookup(shuffle_seed_variable);
  if (!text) return std::nullopt;
  const auto seed = parse_unsigned(*text);
  if (std::holds_alternative<std::string>(seed)) {
    abort_case(std::string(shuffle_seed_variable) + " is `" + *text + "`, should be a number.");
  }
  return std::get<std::uint64_t>(seed);
}

time_limits time_limit_settings(bool fail_on_excess, const os::variable_lookup& lookup) {
  time_limits limits;
  limits.fail_on_excess = fail_on_excess;
  limits.unit_limits = read_time_threshold(unit_time_variable, limits.unit_limits, lookup);
  limits.integration_limits =
      read_time_threshold(integration_time_variable, limits.integration_limits, lookup);
  limits.doc_limits = read_time_threshold(doc_time_variable, limits.doc_limits, lookup);
  return limits;
}

std::size_t default_worker_threads(const os::variable_lookup& lookup) {
  const std::optional<std::string> text = lookup(threads_variable);
  if (!text) {
    const unsigned processors = os::processor_count();
    return processors == 0 ? 1 : processors;
  }
  const auto count = parse_unsigned(*text);
  const std::uint64_t* value = std::get_if<std::uint64_t>(&count);
  if (value == nullptr || *value == 0) {
    abort_case(std::string(threads_variable) + " is `" + *text +
               "`, should be a positive integer.");
  }
  return static_cast<std::size_t>(*value);
}

std::size_t worker_stack_size_from(const os::variable_lookup& lookup) {
  const std::optional<std::string> text = lookup(stack_variable);
  if (!text || text->empty()) return default_stack_size;
  const auto size = parse_unsigned(*text);
  const std::uint64_t* value = std::get_if<std::uint64_t>(&size);
  return value == nullptr ? default_stack_size : static_cast<std::size_t>(*value);
}

std::size_t worker_stack_size() {
  static const std::size_t size = worker_stack_size_from(os::get_variable);
  return size;
}

}  // namespace docket
