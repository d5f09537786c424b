#pragma once
// The help text of the runner's command line.

#include <optional>
#include <string>
#include <string_view>

namespace docket {

/// The help for an invocation name (absent: the process had no arguments).
std::string usage_text(std::optional<std::string_view> invocation);

}  // namespace docket
