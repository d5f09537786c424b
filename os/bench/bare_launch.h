#pragma once
// The bare launch of a child: the least a launch can cost, which the capture is measured
// against.

#include <string>
#include <vector>

#include "os/error.h"
#include "os/process.h"

namespace bench_os {

/// Starts `program` with `arguments` and the inherited environment, its three standard streams
/// on the null device, and waits for it: no pipes, no helper threads. The child stays in the
/// process's own process group (POSIX) or console (Windows), so a Ctrl-C that stops a
/// benchmark stops the child too.
os::result<os::exit_status> spawn_and_wait(const std::string& program,
                                           const std::vector<std::string>& arguments);

}  // namespace bench_os
