// The environment a child receives on POSIX: the inherited entries byte for byte.

#include <string_view>

#include "os/child_environment.h"

extern char** environ;

namespace os {

std::vector<environment_variable> environment_of_child(const child_spec& spec) {
  std::vector<environment_variable> received;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view name = text.substr(0, equals);
    if (is_overridden(name, spec.environment_overrides)) continue;
    received.push_back({std::string(name), std::string(text.substr(equals + 1))});
  }
  for (auto& change : overrides_in_effect(spec.environment_overrides)) {
    received.push_back(std::move(change));
  }
  return received;
}

}  // namespace os
