// Stop requests on Windows: a console control handler. The system runs it on a thread of its
// own, so the work it asks for runs as ordinary code.

#include <windows.h>

#include <mutex>
#include <utility>

#include "os/interrupt.h"
#include "os/stop_decision.h"

namespace os {

namespace {

// The work to do before the process ends, set once.
std::function<void()>& pending_work() {
  static std::function<void()> work;
  return work;
}

const char* event_name(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      return "Ctrl-C";
    case CTRL_BREAK_EVENT:
      return "Ctrl-Break";
    default:
      return "the console closing";
  }
}

BOOL WINAPI on_control(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT: {
      // Handled, and nothing done: the process is ending on its own, with its own status.
      if (!begin_stop(event_name(event))) return TRUE;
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

void end_as_the_stop_request_would() { ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT)); }

}  // namespace os
