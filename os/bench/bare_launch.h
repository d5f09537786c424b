#pragma once
// The bare launches of a child: the least a launch can cost, which the capture is measured
// against.

#include <cstddef>
#include <string>
#include <vector>

#include "os/error.h"
#include "os/process.h"

namespace bench_os {

/// Starts `program` with `arguments` and the inherited environment, its three standard streams
/// on the null device, and waits for it: no pipes, no helper threads.
os::result<os::exit_status> spawn_and_wait(const std::string& program,
                                           const std::vector<std::string>& arguments);

/// How a child drained by spawn_with_two_readers ended, and how much it wrote.
struct drained_run {
  os::exit_status status;
  std::size_t output_bytes = 0;
  std::size_t error_bytes = 0;
};

/// Starts `spec` from the calling thread itself, with its three standard streams on pipes,
/// closes its input, reads both outputs to their end on two plain threads, and waits for it:
/// the least a captured start from any thread can cost. On POSIX it starts through
/// posix_spawn, without the keeper that owns what a child starts on Linux.
os::result<drained_run> spawn_with_two_readers(const os::child_spec& spec);

/// Starts a process that shares the caller's memory and ends at once, and reaps it: the least
/// that one more process in a launch costs, as the keeper that owns what a child starts on
/// Linux is one. Where no keeper is made (elsewhere than on Linux), it does nothing.
os::status start_and_reap_bare_process();

}  // namespace bench_os
