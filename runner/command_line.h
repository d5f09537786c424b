#pragma once
// Turning the process arguments and the environment settings into run options.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "os/environment.h"
#include "runner/options.h"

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

/// Reads one time-limit variable; aborts the main thread on a malformed value.
time_threshold read_time_threshold(std::string_view variable, time_threshold fallback,
                                   const os::variable_lookup& lookup = os::get_variable);

/// The worker count when --test-threads is absent: DOCKET_THREADS, else the processor count
/// (1 when it reports none). A bad DOCKET_THREADS aborts the main thread.
std::size_t default_worker_threads(const os::variable_lookup& lookup = os::get_variable);

/// The stack reservation of worker threads: DOCKET_WORKER_STACK, else 2 MiB; fixed at the
/// first call for the rest of the process.
std::size_t worker_stack_size();

/// The stack size the variable asks for, read afresh (worker_stack_size fixes its first result).
std::size_t worker_stack_size_from(const os::variable_lookup& lookup);

/// Writes the help for an invocation name (absent: the process had no arguments).
void print_usage(std::optional<std::string_view> invocation,
                 const std::function<void(std::string_view)>& write_output = {});

/// The help text itself.
std::string usage_text(std::optional<std::string_view> invocation);

}  // namespace docket
