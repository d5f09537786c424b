#pragma once
// Turning the process arguments and the environment settings into run options.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "os/environment.h"
#include "runner/parse_error.h"
#include "runner/records/options.h"

namespace docket {

/// The command line asked for help; the caller writes it.
struct help_request {
  std::optional<std::string> invocation;  ///< the invocation name, when the arguments had one
};

using parsed_command_line = std::variant<run_options, help_request, parse_error>;

/// Parses the process arguments, UTF-8 text as os::process_arguments gives them (invocation
/// name first; the list may be empty), reading the settings variables through `lookup`. It
/// writes nothing: a refused settings variable comes back as a parse_error too.
parsed_command_line parse_command_line(const std::vector<std::string>& arguments,
                                       const os::variable_lookup& lookup = os::get_variable);

}  // namespace docket
