#pragma once
// Stop requests that tests send to a suite they started, as a user or a system would.

#include <cstdint>

#include "os/error.h"

namespace intake_testing {

/// How a process is asked to stop.
enum class stop_request { interrupt, terminate, hang_up, quit };

/// Sends a stop request: SIGINT, SIGTERM, SIGHUP or SIGQUIT on POSIX. On Windows every kind is a
/// Ctrl-Break to the console process group that `process_id` leads.
os::status send_stop_request(std::uint64_t process_id, stop_request kind);

}  // namespace intake_testing
