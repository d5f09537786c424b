#include "runner/settings/environment_settings.h"

#include <cstdint>
#include <utility>

#include "os/thread.h"

namespace docket {

bool unstable_options_allowed(const settings_reader& reader) {
  return reader.word(variables::unstable).has_value();
}

settings_result<std::optional<std::uint64_t>> shuffle_seed_setting(const settings_reader& reader,
                                                                   bool shuffling) {
  settings_result<std::optional<std::uint64_t>> own = reader.number(variables::shuffle_seed);
  if (!own || own->has_value() || !shuffling) return own;
  return reader.number(variables::bazel_random_seed);
}

settings_result<time_limits> time_limit_settings(bool fail_on_excess,
                                                 const settings_reader& reader) {
  time_limits limits;
  limits.fail_on_excess = fail_on_excess;
  for (auto [row, threshold] : {std::pair{variables::time_unit, &limits.unit_limits},
                                std::pair{variables::time_integration, &limits.integration_limits},
                                std::pair{variables::time_doc, &limits.doc_limits}}) {
    settings_result<std::optional<time_threshold>> read = reader.milliseconds(row);
    if (!read) return std::move(read.failure());
    if (*read) *threshold = **read;
  }
  return limits;
}

settings_result<std::size_t> default_worker_threads(const settings_reader& reader) {
  settings_result<std::optional<std::uint64_t>> count = reader.number(variables::threads);
  if (!count) return std::move(count.failure());
  if (*count) return static_cast<std::size_t>(**count);
  const unsigned processors = os::processor_count();
  return std::size_t{processors == 0 ? 1 : processors};
}

std::size_t worker_stack_setting(const settings_reader& reader) {
  const std::optional<std::uint64_t> size = reader.number_if_any(variables::worker_stack);
  return size ? static_cast<std::size_t>(*size) : default_worker_stack;
}

}  // namespace docket
