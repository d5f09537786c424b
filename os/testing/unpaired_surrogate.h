#pragma once
// For tests on Windows only: a variable whose value no UTF-8 path can carry.

#include <string_view>

namespace os::testing {

/// Sets a variable of the process's own environment to "C:\x" followed by a lone high
/// surrogate, a value that Windows accepts and that converts to no valid text.
void set_unpaired_surrogate_variable(std::string_view name);

}  // namespace os::testing
