// Stop requests as console control events.

#include <windows.h>

#include "os/testing/stop_requests.h"

namespace intake_testing {

os::status send_stop_request(std::uint64_t process_id, stop_request) {
  if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, static_cast<DWORD>(process_id))) {
    return os::last_error();
  }
  return os::success();
}

}  // namespace intake_testing
