#pragma once
// Requests from outside to stop the process: SIGINT, SIGTERM, SIGHUP and SIGQUIT on POSIX; Ctrl-C,
// Ctrl-Break and the closing of the console on Windows.

#include <chrono>
#include <functional>
#include <string_view>

#include "os/error.h"

namespace os {

/// From now on a request to stop runs `before_ending` once, on a thread of its own (never
/// inside a signal handler), and then, unless `before_ending` ended it itself
/// (end_as_the_stop_request_would), ends the process as the request would have ended it
/// untouched: on POSIX the signal is raised again with its default action, on Windows the
/// process ends with STATUS_CONTROL_C_EXIT. A POSIX signal that was ignored when the process
/// started stays ignored. Call once, early, before the process starts any other thread: on
/// POSIX every later thread inherits the blocking of these signals.
status watch_for_interrupts(std::function<void()> before_ending);

/// Returns at once unless a stop request has arrived; then it never returns, because the
/// request's own thread ends the process once its work is done. Call it on the way out of the
/// process, so that a run whose tools the request ended does not end with the run's status.
void yield_to_stop_request();

/// Whether a stop request has arrived: true from before the request's work begins, so that
/// the work can tell a stop from another early end of the process.
bool stop_was_requested();

/// The stop request that arrived, as a person names it: SIGINT, SIGTERM, SIGHUP or SIGQUIT on
/// POSIX; Ctrl-C, Ctrl-Break or the console closing on Windows. Empty before one arrives.
std::string_view stop_request_name();

/// For a stop request's work, once it is done: ends the process at once as the request that
/// arrived would have ended it untouched (see watch_for_interrupts). Only after a request has
/// begun (stop_was_requested).
[[noreturn]] void end_as_the_stop_request_would();

/// For a stop request's work: waits until the process has reached yield_to_stop_request (its
/// own way out, after its last words), or until `limit` has passed; true when it has.
bool wait_for_the_process_to_yield(std::chrono::milliseconds limit);

/// The process has decided to end on its own, with a status of its own: from now on a stop
/// request is left unanswered (no work, no ending by the request) and the process ends as its
/// caller ends it. Returns false, and changes nothing, when a stop request has begun already;
/// the caller must then yield to it (yield_to_stop_request). Exactly one of the two wins, by
/// one lock: a request that arrives at the same moment either began before, or is refused.
bool refuse_later_stop_requests();

}  // namespace os
