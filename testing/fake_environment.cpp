// The stand-in environment's lookup.

#include "testing/fake_environment.h"

#include <utility>

namespace intake_testing {

// The returned lookup owns the moved map, so it stays usable after the caller's variables are
// gone; calls only read it.
os::path_lookup lookup_in(fake_environment variables) {
  return [variables = std::move(variables)](std::string_view name) -> os::path_setting {
    const auto found = variables.find(name);
    if (found == variables.end()) return {};
    return {os::path_setting_kind::path, found->second};
  };
}

}  // namespace intake_testing
