// A child program for the stop-request tests: it watches for stop requests, sends one to
// itself and then tries to end on its own while the request's work is still running.
//   interrupt_probe interrupt|terminate|hang_up
// Exit 77 when the request cannot be sent here (a Windows process without a console).

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "os/interrupt.h"
#include "os/standard_streams.h"

namespace {

std::atomic<bool> work_started{false};

bool send_to_self(std::string_view kind) {
#ifdef _WIN32
  (void)kind;  // a console has one request that reaches every process on it: Ctrl-C
  return GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
#else
  const int signal_number = kind == "interrupt" ? SIGINT : kind == "terminate" ? SIGTERM : SIGHUP;
  return kill(getpid(), signal_number) == 0;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  if (!os::watch_for_interrupts([] {
        work_started.store(true);
        // Long enough for the main thread below to reach its own end first.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        (void)os::write_standard_output("cleaned up\n");
      })) {
    return 3;
  }
  if (!send_to_self(argv[1])) return 77;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!work_started.load()) {
    if (std::chrono::steady_clock::now() > deadline) return 4;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The process is on its way out by the request; it must not end here with its own status.
  os::yield_to_stop_request();
  return 5;
}
