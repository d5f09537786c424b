// A child program for the stop-request tests: it watches for stop requests, sends one to
// itself and then tries to end on its own while the request's work is still running.
//   interrupt_probe interrupt|terminate|hang_up|quit
// Exit 77 when the request cannot be sent here (a Windows process without a console).
// For the tests of a process killed outright, it also starts a child of its own and stays:
//   interrupt_probe start_and_stay   starts "stay" from a thread that then ends, writes the
//                                    child's process id and a newline, and stays
//   interrupt_probe stay             stays for 30 seconds, then exits

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "os/interrupt.h"
#include "os/process.h"
#include "os/standard_streams.h"

namespace {

std::atomic<bool> work_started{false};

bool send_to_self(std::string_view kind) {
#ifdef _WIN32
  (void)kind;  // a console has one request that reaches every process on it: Ctrl-C
  return GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
#else
  const int signal_number = kind == "interrupt"   ? SIGINT
                            : kind == "terminate" ? SIGTERM
                            : kind == "quit"      ? SIGQUIT
                                                  : SIGHUP;
  // SIGQUIT ends the process with a core dump, which a test has no use for.
  const rlimit no_core{0, 0};
  (void)setrlimit(RLIMIT_CORE, &no_core);
  return kill(getpid(), signal_number) == 0;
#endif
}

[[noreturn]] void stay(std::chrono::seconds how_long) {
  std::this_thread::sleep_for(how_long);
  std::exit(0);
}

// Starts this program as "stay" from a thread that ends before the child does, and stays.
int start_and_stay(const char* self) {
  std::optional<os::child_process> child;
  std::thread starter([&] {
    auto started = os::child_process::start({self, {"stay"}, {}});
    if (started) child.emplace(std::move(*started));
  });
  starter.join();
  if (!child) return 6;
  if (!os::write_standard_output(std::to_string(child->id()) + "\n")) return 7;
  stay(std::chrono::seconds(30));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string_view mode = argv[1];
  if (mode == "stay") stay(std::chrono::seconds(30));
  if (mode == "start_and_stay") return start_and_stay(argv[0]);
  if (!os::watch_for_interrupts([] {
        work_started.store(true);
        // Long enough for the main thread below to reach its own end first.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The work can tell that it runs for a stop request.
        (void)os::write_standard_output(os::stop_was_requested() ? "cleaned up\n"
                                                                 : "cleaned up, unaware\n");
      })) {
    return 3;
  }
  if (os::stop_was_requested()) return 8;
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
