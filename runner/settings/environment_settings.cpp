/*
 * Turns two worker-thread settings into sizes, each with its own fallback; only the count can hand
 * a refusal to its caller.
 */
#include "runner/settings/environment_settings.h"

#include <cstdint>
#include <utility>

#include "os/thread.h"

namespace docket {

// The outer test catches a refusal, the inner one an unset variable; unset with 0 processors
// reported gives 1, with 8 gives 8.
settings_result<std::size_t> default_worker_threads(const settings_reader& reader) {
  settings_result<std::optional<std::uint64_t>> count = reader.number(variables::threads);
  if (!count) return std::move(count.failure());
  if (*count) return static_cast<std::size_t>(**count);
  const unsigned processors = os::processor_count();
  return std::size_t{processors == 0 ? 1 : processors};
}

// Tests presence, not value, so only an empty optional selects the default.
std::size_t worker_stack_setting(const settings_reader& reader) {
  const std::optional<std::uint64_t> size = reader.number_if_any(variables::worker_stack);
  return size ? static_cast<std::size_t>(*size) : default_worker_stack;
}

}  // namespace docket
