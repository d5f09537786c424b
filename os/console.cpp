// The platform-independent half of the console facility.

#include "os/console.h"

namespace os {

bool is_pseudo_terminal_pipe_name(std::string_view name) {
  const std::size_t slash = name.find_last_of("\\/");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  const bool shell_prefix = name.starts_with("msys-") || name.starts_with("cygwin-");
  return shell_prefix && name.find("-pty") != std::string_view::npos;
}

}  // namespace os
