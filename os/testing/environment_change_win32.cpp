// The environment changed through SetEnvironmentVariableW.

#include <windows.h>

#include <string>

#include "os/testing/environment_change.h"
#include "os/wide_text.h"

namespace intake_testing {

void set_variable(std::string_view name, std::optional<std::string_view> value) {
  const std::wstring key = os::widen_text(name);
  if (value) {
    SetEnvironmentVariableW(key.c_str(), os::widen_text(*value).c_str());
  } else {
    // A null value removes the variable; an empty string, passed through the branch above, would
    // leave it defined but empty.
    SetEnvironmentVariableW(key.c_str(), nullptr);
  }
}

}  // namespace intake_testing
