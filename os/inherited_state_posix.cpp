// Mending the inherited state on POSIX.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "os/inherited_state.h"

namespace os {

namespace {

// A descriptor open for reading only, so that every write to it fails: the null device, or
// failing that the reading end of a pipe.
int write_refusing_descriptor() {
  const int null_device = open("/dev/null", O_RDONLY);
  if (null_device >= 0) return null_device;
  int ends[2];
  if (pipe(ends) != 0) return -1;
  close(ends[1]);
  return ends[0];
}

}  // namespace

void mend_inherited_state() {
  struct sigaction child_action {};
  if (sigaction(SIGCHLD, nullptr, &child_action) == 0 && child_action.sa_handler == SIG_IGN) {
    child_action.sa_handler = SIG_DFL;
    child_action.sa_flags = 0;
    sigemptyset(&child_action.sa_mask);
    sigaction(SIGCHLD, &child_action, nullptr);
  }
  for (int standard = 0; standard <= 2; ++standard) {
    if (fcntl(standard, F_GETFD) != -1 || errno != EBADF) continue;
    const int taken = write_refusing_descriptor();
    if (taken < 0 || taken == standard) continue;
    // The lowest free number is taken first, so a lower closed one is filled before this.
    dup2(taken, standard);
    close(taken);
  }
}

}  // namespace os
