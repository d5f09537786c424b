#pragma once
// The process's own standard output and standard error, written without buffering.

#include <string>
#include <string_view>

#include "os/error.h"

namespace os {

/// Writes all bytes to standard output with the system's write call; nothing is buffered,
/// so a returned success means the bytes have left the process.
status write_standard_output(std::string_view bytes);
/// The same for standard error.
status write_standard_error(std::string_view bytes);

/// Makes a write to a closed pipe fail with broken_pipe instead of ending the process
/// (ignores SIGPIPE on POSIX; nothing to do on Windows).
void ignore_broken_pipe_signal();

/// Ends the process, quietly, as a write to a closed pipe ends a program that keeps the default
/// action: by SIGPIPE on POSIX, whether or not the signal was ignored or blocked; on Windows,
/// which has no such signal, with exit code 141, what a POSIX shell reports for it.
[[noreturn]] void end_as_a_closed_pipe_ends();

/// Reads standard input to its end.
result<std::string> read_standard_input();

}  // namespace os
