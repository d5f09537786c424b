// Hangs on POSIX: read(2) of an own pipe, pause(2), and a loop that never sleeps.

#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "os/testing/hangs.h"

namespace intake_testing {

void hang_in_read() {
  int ends[2];
  if (pipe(ends) != 0) std::abort();
  char byte = 0;
  // The write end stays open in this process, so the read never sees an end.
  for (;;) (void)read(ends[0], &byte, 1);
}

void hang_in_pause() {
  for (;;) pause();
}

// Not inlined, so that a backtrace shows it by name.
[[gnu::noinline]] void hang_in_busy_loop() {
  std::atomic<unsigned long> turns{0};
  for (;;) turns.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace intake_testing
