// The environment a child receives on Windows: the inherited variables that are text.

#include "os/child_environment.h"

namespace os {

std::vector<environment_variable> environment_of_child(const child_spec& spec) {
  std::vector<environment_variable> received;
  for (auto& variable : variables()) {
    // The hidden per-drive variables ("=C:") are the system's, no variable of the launch.
    if (variable.name.starts_with('=')) continue;
    if (!is_overridden(variable.name, spec.environment_overrides)) {
      received.push_back(std::move(variable));
    }
  }
  for (auto& change : overrides_in_effect(spec.environment_overrides)) {
    received.push_back(std::move(change));
  }
  return received;
}

}  // namespace os
