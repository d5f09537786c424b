#pragma once
// Work for the end of the calling thread.

namespace os {

/// Runs `cleanup(argument)` when the calling thread ends. The cleanup is handed its argument
/// instead of reading thread-local storage, because with the Windows toolchain's emulated
/// thread-local storage a thread's storage may be released by then. False when the
/// registration could not be made (out of memory); the cleanup then never runs.
bool run_at_thread_exit(void (*cleanup)(void*), void* argument);

}  // namespace os
