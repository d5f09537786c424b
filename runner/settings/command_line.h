#pragma once
// Turning the process arguments and the environment settings into run options.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "runner/records/options.h"
#include "runner/settings/parse_error.h"
#include "runner/settings/settings_variables.h"

namespace docket {

/// The command line asked for help; the caller writes it.
struct help_request {
  std::optional<std::string> invocation;  ///< the invocation name, when the arguments had one
};

using parsed_command_line = std::variant<run_options, help_request, parse_error>;

/// Parses the process arguments, UTF-8 text as os::process_arguments gives them (invocation
/// name first; the list may be empty), with the settings variables its options leave open
/// (read through `reader`, only where an option's rule consults them). It writes nothing: a
/// refused settings variable comes back as a parse_error too. The rest of the environment is
/// read_run_settings's.
parsed_command_line parse_command_line(const std::vector<std::string>& arguments,
                                       const settings_reader& reader);

}  // namespace docket
