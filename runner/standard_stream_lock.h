#pragma once
// Shared between the printing facility and abort reports: who may write to the process's
// standard streams, and how a thread gives up capturing for good.

#include <mutex>

namespace docket {

/// Taken around every write to the process's standard output or standard error, so that
/// an abort that cannot unwind can keep both streams to itself until the process ends.
std::mutex& standard_streams_lock();

/// Clears the calling thread's capture target without restoring an earlier one.
void stop_capturing_on_this_thread();

}  // namespace docket
