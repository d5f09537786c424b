#pragma once
// Whether standard output is a terminal, and the text attributes of the Windows console.

#include <cstdint>
#include <optional>
#include <string_view>

namespace os {

/// Whether colours reach this platform's console through its text attributes rather than
/// through escape sequences in the output (true on Windows).
extern const bool colours_through_console_attributes;

/// Whether standard output is an interactive terminal: a terminal device on POSIX; on
/// Windows a console, or a pipe that is the pseudo-terminal of a Unix-like shell.
bool standard_output_is_terminal();

/// Whether the last component of a pipe's name marks it as the pseudo-terminal of a
/// Unix-like shell on Windows: it begins with "msys-" or "cygwin-" and contains "-pty".
bool is_pseudo_terminal_pipe_name(std::string_view name);

/// The console text attributes of standard output (foreground in the low four bits,
/// background in the next four); nothing when standard output is no console (always on POSIX).
std::optional<std::uint16_t> standard_output_text_attributes();

/// Sets the console text attributes of standard output; false when that failed.
bool set_standard_output_text_attributes(std::uint16_t attributes);

}  // namespace os
