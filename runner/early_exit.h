#pragma once
// What the process does before it ends early (a fail-fast stop, a failed report write, an
// abort of the main thread, an interrupt): it ends every tool process the suite started and
// removes what the cases made outside the process, such as their temporary homes.

#include <functional>

namespace docket {

/// Adds a cleanup step to take before an early end, after every child process has ended.
void add_early_exit_step(std::function<void()> step);

/// Ends every child process and takes the cleanup steps, best effort and within a bounded
/// time; once per process: a second caller waits for the first one's work to end. No child
/// process starts after this has begun.
void leave_nothing_behind();

}  // namespace docket
