// Stop requests on Windows: a console control handler. The system runs it on a thread of its
// own, so the work it asks for runs as ordinary code.

#include <windows.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

#include "os/interrupt.h"

namespace os {

namespace {

// The work to do before the process ends, set once.
std::function<void()>& pending_work() {
  static std::function<void()> work;
  return work;
}

/// Set once a stop request has arrived, before its work starts.
std::atomic<bool> stopping{false};

/// Which came first: a stop request, or the process's decision to end on its own.
struct ending_decision {
  std::mutex lock;
  bool ending_on_its_own = false;
};

ending_decision& decision() {
  static ending_decision shared;
  return shared;
}

/// Whether a request that has just arrived is answered: false once the process ends on its own.
bool begin_stop() {
  std::lock_guard guard(decision().lock);
  if (decision().ending_on_its_own) return false;
  stopping.store(true);
  return true;
}

BOOL WINAPI on_control(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT: {
      // Handled, and nothing done: the process is ending on its own, with its own status.
      if (!begin_stop()) return TRUE;
      static std::once_flag once;
      std::call_once(once, [] {
        if (pending_work()) pending_work()();
      });
      ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
    }
    default:
      return FALSE;
  }
}

}  // namespace

status watch_for_interrupts(std::function<void()> before_ending) {
  pending_work() = std::move(before_ending);
  if (!SetConsoleCtrlHandler(on_control, TRUE)) return last_error();
  return success();
}

void yield_to_stop_request() {
  while (stopping.load()) std::this_thread::sleep_for(std::chrono::hours(1));
}

bool stop_was_requested() { return stopping.load(); }

bool refuse_later_stop_requests() {
  std::lock_guard guard(decision().lock);
  if (stopping.load()) return false;
  decision().ending_on_its_own = true;
  return true;
}

}  // namespace os
