// Hangs on Windows: ReadFile of an own pipe, a wait on an event nobody sets, and a loop that
// never sleeps.

#include <windows.h>

#include <atomic>
#include <cstdlib>

#include "os/testing/hangs.h"

namespace intake_testing {

void hang_in_read() {
  HANDLE reading = nullptr, writing = nullptr;
  if (!CreatePipe(&reading, &writing, nullptr, 0)) std::abort();
  char byte = 0;
  DWORD count = 0;
  // The write end stays open in this process, so the read never sees an end.
  for (;;) (void)ReadFile(reading, &byte, 1, &count, nullptr);
}

void hang_in_pause() {
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (never == nullptr) std::abort();
  for (;;) (void)WaitForSingleObject(never, INFINITE);
}

// Not inlined, so that a backtrace shows it by name.
[[gnu::noinline]] void hang_in_busy_loop() {
  std::atomic<unsigned long> turns{0};
  for (;;) turns.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace intake_testing
