#pragma once
// Turning the process arguments and the environment settings into run options.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "os/environment.h"
#include "runner/records/options.h"

namespace docket {

/// The command line asked for help; the help has been written.
struct help_request {};

/// A command-line error: the message without the "error: " prefix.
struct parse_error {
  std::string message;
};

using parse_outcome = std::variant<run_options, help_request, parse_error>;

/// Where the parse reads the environment and writes to standard output (the help and the
/// --logfile warning). The defaults are the process's own; tests replace them.
struct parse_context {
  os::variable_lookup lookup = os::get_variable;
  std::function<void(std::string_view)> write_output;  ///< empty: the process's standard output
};

/// Parses the process arguments, UTF-8 text as os::process_arguments gives them (invocation
/// name first; the list may be empty).
/// Stops that the settings call for (a bad seed or time-limit variable) abort the main
/// thread through docket::abort_case.
parse_outcome parse_command_line(const std::vector<std::string>& arguments,
                                 const parse_context& context = {});

/// The integer rule: optional "+", one or more digits, fits in 64 bits.
/// Returns the value or the rule's error text.
std::variant<std::uint64_t, std::string> parse_unsigned(std::string_view text);

}  // namespace docket
