#pragma once
// Every child process the process has started and not yet seen end, so that all of them can be
// ended at once when the process has to stop early.

#include <chrono>
#include <cstdint>

#include "os/error.h"

namespace os {

/// Ends every child started through child_process that is still running,
/// with what the system keeps together with it (on Linux everything it started, which its
/// keeper ends; the child's own process group on other POSIX systems; the job object that holds
/// every child on Windows), and keeps any further child from starting.
/// Waits up to `grace` for them to be gone. Any thread may call it, more than once.
void end_all_children(std::chrono::milliseconds grace);

/// Held while one child is started, so that end_all_children never falls between the start
/// of a child and its recording. False once children may no longer be started.
class child_start_permit {
 public:
  child_start_permit();
  ~child_start_permit();
  child_start_permit(const child_start_permit&) = delete;
  child_start_permit& operator=(const child_start_permit&) = delete;

  explicit operator bool() const { return granted_; }
  /// The error a start reports when the permit was refused.
  static error refusal();
  /// Records a started child (its pid on POSIX, on Linux its keeper's, with the keeper's
  /// control socket; its process handle on Windows, where it joins the job) so that
  /// end_all_children reaches it.
  status record(std::intptr_t native, std::intptr_t control = -1);

 private:
  bool granted_ = false;
};

/// Forgets a child that has ended. On POSIX call it before the child is reaped, so that a
/// recorded pid always names a child of this process.
void forget_child(std::intptr_t native);

/// Ends a recorded child with what the system keeps together with it (as end_all_children
/// does); a child no longer recorded (reaped, or about to be) is left alone, so that a pid is
/// never taken for a stranger's.
void end_recorded_child(std::intptr_t native);

/// The calling process's numeric identifier.
std::uint64_t current_process_id();

/// Whether a process with this identifier is running (an ended process not yet reaped by its
/// parent counts as ended).
bool process_is_running(std::uint64_t process_id);

/// The platform's half, for children.cpp: recording and ending the recorded children.
status record_child(std::intptr_t native, std::intptr_t control);
void end_recorded_children(std::chrono::milliseconds grace);

}  // namespace os
