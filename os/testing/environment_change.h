#pragma once
// Changes to the process's own environment, which only tests make: the suite itself never
// changes its environment.

#include <optional>
#include <string_view>

namespace intake_testing {

/// Sets (or with no value removes) a variable of the process's own environment.
void set_variable(std::string_view name, std::optional<std::string_view> value);

}  // namespace intake_testing
