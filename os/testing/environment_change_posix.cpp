// The environment changed through setenv and unsetenv.

#include <cstdlib>
#include <string>

#include "os/testing/environment_change.h"

namespace intake_testing {

void set_variable(std::string_view name, std::optional<std::string_view> value) {
  const std::string key(name);
  if (value) {
    setenv(key.c_str(), std::string(*value).c_str(), 1);
  } else {
    unsetenv(key.c_str());
  }
}

}  // namespace intake_testing
