// Stop requests as signals.

#include <signal.h>
#include <sys/types.h>

#include "os/testing/stop_requests.h"

namespace intake_testing {

os::status send_stop_request(std::uint64_t process_id, stop_request kind) {
  // The last branch takes whatever the tests before it left, so quit reaches SIGQUIT.
  const int signal_number = kind == stop_request::interrupt   ? SIGINT
                            : kind == stop_request::terminate ? SIGTERM
                            : kind == stop_request::hang_up   ? SIGHUP
                                                              : SIGQUIT;
  // Success means only that the signal was sent; the process may still be running.
  if (kill(static_cast<pid_t>(process_id), signal_number) != 0) return os::last_error();
  return os::success();
}

}  // namespace intake_testing
