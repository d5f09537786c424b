#pragma once
// The POSIX files' one reading of a wait status.

#include <sys/wait.h>

#include <cstdint>

#include "os/process.h"

namespace os {

/// How a child ended, from the status waitpid gave.
inline exit_status decoded_wait_status(int raw) {
  exit_status ended;
  if (WIFEXITED(raw)) {
    ended.code = static_cast<std::uint32_t>(WEXITSTATUS(raw));
  } else if (WIFSIGNALED(raw)) {
    ended.signal = WTERMSIG(raw);
  }
  return ended;
}

}  // namespace os
