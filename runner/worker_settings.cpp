// The worker thread count and the worker stack reservation, from their variables.

#include "os/thread.h"
#include "runner/abort.h"
#include "runner/command_line.h"

namespace docket {
namespace {

// Turns two environment variables into a worker thread count and a stack size, each read through a
// lookup the caller hands in. A thread count that is 0 or does not parse ends in abort_case, while
// an empty or unparsable stack size becomes the 2 MiB default.
constexpr std::string_view threads_variable = "DOCKET_THREADS";
constexpr std::string_view stack_variable = "DOCKET_WORKER_STACK";
constexpr std::size_t default_stack_size = std::size_t{2} * 1024 * 1024;

}  // namespace

std::size_t default_worker_threads(const os::variable_lookup& lookup) {
  const std::optional<std::string> text = lookup(threads_variable);
  if (!text) {
    const unsigned processors = os::processor_count();
    // A processor count of 0 becomes 1, so the result is at least one thread.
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
  // Read on the first call and then kept, so a later change of the variable has no effect.
  static const std::size_t size = worker_stack_size_from(os::get_variable);
  return size;
}

}  // namespace docket
