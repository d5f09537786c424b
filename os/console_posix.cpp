// The console facility on POSIX: a terminal test; there are no console attributes.

#include <unistd.h>

#include "os/console.h"

namespace os {

const bool colours_through_console_attributes = false;

bool standard_output_is_terminal() { return isatty(STDOUT_FILENO) == 1; }

std::optional<std::uint16_t> standard_output_text_attributes() { return std::nullopt; }

bool set_standard_output_text_attributes(std::uint16_t) { return false; }

}  // namespace os
