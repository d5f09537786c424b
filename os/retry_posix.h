#pragma once
// The POSIX files' one way to retry a call that a signal interrupted.

#include <cerrno>

namespace os {

/// Calls `call` again for as long as it fails with EINTR, and returns what it last returned.
/// For calls that report a failure as -1 with errno set. Never for close(2), which has let go
/// of its descriptor even when interrupted.
template <class Call>
auto retry_on_interrupt(Call call) {
  for (;;) {
    auto outcome = call();
    if (!(outcome == -1 && errno == EINTR)) return outcome;
  }
}

}  // namespace os
