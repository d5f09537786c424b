// A variable set to UTF-16 that holds an unpaired surrogate.

#include <windows.h>

#include <string>

#include "os/testing/unpaired_surrogate.h"
#include "os/wide_text.h"

namespace os::testing {

void set_unpaired_surrogate_variable(std::string_view name) {
  const std::wstring value = std::wstring(L"C:\\x") + static_cast<wchar_t>(0xD800);
  SetEnvironmentVariableW(widen_text(name).c_str(), value.c_str());
}

}  // namespace os::testing
