#pragma once
// The help text of the runner's command line.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace docket {

/// Writes the help for an invocation name (absent: the process had no arguments).
void print_usage(std::optional<std::string_view> invocation,
                 const std::function<void(std::string_view)>& write_output = {});

/// The help text itself.
std::string usage_text(std::optional<std::string_view> invocation);

}  // namespace docket
